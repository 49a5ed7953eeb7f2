#pragma once

#include <QWidget>

class QPainter;

// The line between list rows: 0.6 pixels in grey 800.
class Divider final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal thickness = 0.6;

    explicit Divider(QWidget *parent = nullptr);
    // For item delegates: the same line along the bottom edge of `rowRect`.
    static void paintBelow(QPainter *painter, const QRect &rowRect);

protected:
    void paintEvent(QPaintEvent *event) override;
};
