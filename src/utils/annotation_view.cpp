/*
 * Turns left-button drags into shapes over a picture and paints them both on screen and into a
 * PNG. A press appends a shape to the list, moves change that last entry, and the release keeps or
 * drops it; m_drawing is true only between the two ends. Mouse points are converted to picture
 * pixels on the way in, and the painter is scaled the other way on the way out, so one painting
 * routine serves the widget and the export.
 */
#include "utils/annotation_view.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

AnnotationView::AnnotationView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("annotationView"));
    setCursor(Qt::CrossCursor);
    setMinimumSize(100, 100);
}

// Replaces the picture alone; shapes already drawn stay in the list until clear() is called.
void AnnotationView::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void AnnotationView::undo()
{
    if (m_shapes.isEmpty())
        return;
    m_shapes.removeLast();
    // Ends a drag in progress, or the next move would change the shape before this one, or call
    // last() on an empty list.
    m_drawing = false;
    update();
    Q_EMIT shapesChanged();
}

void AnnotationView::clear()
{
    if (m_shapes.isEmpty())
        return;
    m_shapes.clear();
    m_drawing = false;
    update();
    Q_EMIT shapesChanged();
}

QRectF AnnotationView::pictureRect() const
{
    if (m_picture.isNull())
        return {};
    // A 200 x 100 picture in a 400 x 400 widget is shown 400 x 200, starting at (0, 100).
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QPointF AnnotationView::toPicture(const QPointF &widgetPoint) const
{
    const QRectF shown = pictureRect();
    if (shown.isEmpty())
        return {};
    // The aspect ratio is kept, so one factor serves both axes: 200 / 400 = 0.5 takes widget point
    // (100, 150) to (50, 25) when the picture starts at (0, 100).
    const qreal scale = m_picture.width() / shown.width();
    return (widgetPoint - shown.topLeft()) * scale;
}

// Holds a drag that leaves the picture at its nearest edge, so shapes keep their points within the
// picture.
QPointF AnnotationView::clampedToPicture(const QPointF &widgetPoint) const
{
    const QPointF p = toPicture(widgetPoint);
    return QPointF(qBound(0.0, p.x(), qreal(m_picture.width())), qBound(0.0, p.y(), qreal(m_picture.height())));
}

QByteArray AnnotationView::renderPng() const
{
    if (m_picture.isNull())
        return {};
    // RGB32 can be painted on whatever the source format, an indexed one included; it carries no
    // alpha, so the PNG has no transparency.
    QImage out = m_picture.convertToFormat(QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        paintShapes(painter, m_shapes);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG"))
        return {};
    return bytes;
}

void AnnotationView::paintShapes(QPainter &painter, const QList<Shape> &shapes)
{
    for (const Shape &shape : shapes) {
        painter.setPen(QPen(shape.color, shape.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(shape.fill ? QBrush(shape.color) : QBrush(Qt::NoBrush));
        const QPointF start = shape.points.value(0);
        // normalized() lets a drag go any way: from (50, 40) to (10, 20) gives the box at (10,
        // 20), 40 wide and 20 high.
        const QRectF box = QRectF(start, shape.points.value(shape.points.size() - 1)).normalized();
        switch (shape.mode) {
        case Mode::FreeHand: {
            if (shape.points.size() == 1) {
                painter.drawPoint(start); // a tap leaves a dot
                break;
            }
            QPainterPath path(start);
            for (qsizetype i = 1; i < shape.points.size(); ++i)
                path.lineTo(shape.points.at(i));
            // A stroke is never filled, even when the fill setting was on at the press.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
            break;
        }
        case Mode::Line:
            painter.drawLine(start, shape.points.value(1));
            break;
        case Mode::Rectangle:
            painter.drawRect(box);
            break;
        case Mode::Oval:
            painter.drawEllipse(box);
            break;
        }
    }
}

void AnnotationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF shown = pictureRect();
    if (shown.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shown, m_picture);
    // Set before the translate and scale, as the rectangle is in widget coordinates. It cuts wide
    // strokes at the picture's edge, as the export does.
    painter.setClipRect(shown);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(shown.topLeft());
    painter.scale(shown.width() / m_picture.width(), shown.height() / m_picture.height());
    paintShapes(painter, m_shapes);
}

void AnnotationView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pictureRect().contains(event->position()))
        return;
    const QPointF at = clampedToPicture(event->position());
    // The shape copies the settings at the press, so changing them later affects only the next
    // shapes.
    Shape shape{m_mode, m_color, m_width, m_fill, {at}};
    // The other modes need their second point from the start: moves overwrite points[1] and the
    // release compares it with the first.
    if (m_mode != Mode::FreeHand)
        shape.points << at;
    m_shapes << shape;
    m_drawing = true;
    update();
}

void AnnotationView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drawing || !(event->buttons() & Qt::LeftButton))
        return;
    Shape &shape = m_shapes.last();
    const QPointF at = clampedToPicture(event->position());
    if (shape.mode == Mode::FreeHand)
        shape.points << at;
    else
        shape.points[1] = at;
    update();
}

void AnnotationView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drawing || event->button() != Qt::LeftButton)
        return;
    m_drawing = false;
    const Shape &shape = m_shapes.last();
    // A line, rectangle or oval of no size draws nothing: drop it.
    if (shape.mode != Mode::FreeHand && shape.points.at(0) == shape.points.at(1)) {
        m_shapes.removeLast();
        update();
        return;
    }
    // Sent once per finished shape, not at the press or during moves.
    Q_EMIT shapesChanged();
}
