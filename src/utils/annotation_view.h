#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

class QPainter;

// A picture the user draws over: free-hand strokes, lines, rectangles and
// ovals in a colour and width, rectangles and ovals filled or not. The view
// shows the picture scaled to fit, centred; shapes are kept in the picture's
// own pixels, so they land under the pointer at any scale and render at the
// picture's full size.
class AnnotationView final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { FreeHand, Line, Rectangle, Oval };
    struct Shape {
        Mode mode;
        QColor color;
        qreal width; // in picture pixels
        bool fill;
        QList<QPointF> points; // picture pixels; two (start, end) but for free-hand
    };

    explicit AnnotationView(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    bool hasPicture() const { return !m_picture.isNull(); }
    QSize pictureSize() const { return m_picture.size(); }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    qreal strokeWidth() const { return m_width; }
    void setStrokeWidth(qreal width) { m_width = width; }
    bool fill() const { return m_fill; }
    void setFill(bool fill) { m_fill = fill; }

    QList<Shape> shapes() const { return m_shapes; }
    // Takes back the last shape.
    void undo();
    void clear();

    // Where the picture stands in the widget, and a widget point in picture
    // pixels.
    QRectF pictureRect() const;
    QPointF toPicture(const QPointF &widgetPoint) const;

    // The picture with its shapes at the picture's own size, as PNG bytes;
    // empty without a picture or when the encoding fails.
    QByteArray renderPng() const;

Q_SIGNALS:
    void shapesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static void paintShapes(QPainter &painter, const QList<Shape> &shapes);
    QPointF clampedToPicture(const QPointF &widgetPoint) const;

    QImage m_picture;
    Mode m_mode = Mode::FreeHand;
    QColor m_color = Qt::red;
    qreal m_width = 4;
    bool m_fill = false;
    QList<Shape> m_shapes;
    bool m_drawing = false; // the last shape is being drawn
};
