#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The busy indicator of the pages: an arc of the given colour (mainColor by
// default) turning round. It only animates while it is visible. Put it in a
// layout with Qt::AlignCenter for the page's centred spinner.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr, QColor color = {}, int diameter = 36);
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_diameter;
    qreal m_phase = 0; // 0..1 over one turn
    QVariantAnimation *m_animation;
};

// A determinate ring: `value` from 0 to 1 of the circle filled in the fill
// colour over a track (the update dialog: grey track, orange fill).
class ProgressRing final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget *parent = nullptr, QColor track = {}, QColor fill = {},
                          int diameter = 36);
    void setValue(double value); // clamped to 0..1
    double value() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_track;
    QColor m_fill;
    int m_diameter;
    double m_value = 0;
};
