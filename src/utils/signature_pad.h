#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

// The on-screen pad a patient or a dentist signs on with the mouse or a pen.
// It keeps its strokes as a model of points (position and width), draws them
// in black on a light grey ground, thinner the faster the hand moves, and
// renders that model, not the widget, when the signature is captured.
class SignaturePad final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padWidth = 250;
    static constexpr int padHeight = 100;
    static constexpr qreal slowWidth = 5.0;
    static constexpr qreal fastWidth = 0.8;
    static inline const QColor background = QColor::fromRgba(0xFFEEEEEEu);

    explicit SignaturePad(QWidget *parent = nullptr);

    // At least one stroke that moved: a press that never moved (a dot) is no
    // signature.
    bool holdsStroke() const;
    int strokeCount() const { return int(m_strokes.size()); }
    void clear();
    // The whole pad at a pixel ratio of 1, ground included, as PNG bytes
    // (250 x 100 pixels).
    QByteArray capturePng() const;

Q_SIGNALS:
    void strokesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    struct Point {
        QPointF position;
        qreal width;
    };
    using Stroke = QList<Point>;

    void begin(const QPointF &position, quint64 timestamp);
    void extend(const QPointF &position, quint64 timestamp);
    void end();
    // Every change of the strokes: the capture made for them is stale.
    void changed();
    QByteArray renderPng() const;
    static void paintStrokes(QPainter &painter, const QList<Stroke> &strokes);

    QList<Stroke> m_strokes;
    bool m_drawing = false;
    quint64 m_lastTimestamp = 0;
    qreal m_speed = 0; // pixels per millisecond, smoothed
    // The capture of the strokes as they stand, made while the pad is idle
    // after the pen lifts: the save that follows does not wait for it.
    mutable QByteArray m_capture;
    QTimer m_idleCapture;
};
