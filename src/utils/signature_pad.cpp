/*
 * Records mouse and pen movement as strokes of points with widths, and draws them both on screen
 * and into a PNG. A press calls begin(), moves call extend() and the release calls end(); changes
 * to the strokes pass through changed(), which drops the cached PNG. Once the hand lifts, a
 * zero-interval timer renders a new one, and capturePng() renders on the spot if asked earlier.
 */
#include "utils/signature_pad.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>

namespace {

// How much of a new speed reading enters the smoothed speed: a hand does
// not change pace from one point to the next, a mouse report may.
constexpr qreal kSpeedSmoothing = 0.3;
// The speed (pixels per millisecond) at which the line is half its slow width.
constexpr qreal kHalfWidthSpeed = 1.0;

} // namespace

SignaturePad::SignaturePad(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signaturePad"));
    setFixedSize(padWidth, padHeight);
    // Qt no longer clears the widget before painting, so paintEvent() must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    m_idleCapture.setSingleShot(true);
    // A zero interval fires when the event loop has dealt with the waiting events, so the
    // rendering does not hold up the release.
    m_idleCapture.setInterval(0);
    connect(&m_idleCapture, &QTimer::timeout, this, [this] { m_capture = renderPng(); });
}

// Compares each point with the first of its stroke: a press at (10, 10) dragged to (12, 10)
// counts, a lone point does not.
bool SignaturePad::holdsStroke() const
{
    return std::any_of(m_strokes.cbegin(), m_strokes.cend(), [](const Stroke &stroke) {
        return std::any_of(stroke.cbegin(), stroke.cend(),
                           [&stroke](const Point &p) { return p.position != stroke.first().position; });
    });
}

// Drawing is switched off too, so a button still held adds nothing until the next press.
void SignaturePad::clear()
{
    m_strokes.clear();
    m_drawing = false;
    changed();
}

// The signal goes out last, so a listener that captures at once gets the new strokes and not the
// old PNG.
void SignaturePad::changed()
{
    m_capture.clear();
    m_idleCapture.stop();
    update();
    Q_EMIT strokesChanged();
}

QByteArray SignaturePad::capturePng() const
{
    if (m_capture.isEmpty())
        m_capture = renderPng();
    return m_capture;
}

QByteArray SignaturePad::renderPng() const
{
    QImage image(padWidth, padHeight, QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    image.fill(background);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        paintStrokes(painter, m_strokes);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void SignaturePad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
    paintStrokes(painter, m_strokes);
}

// Shared by the screen and the capture, so both show the same line.
void SignaturePad::paintStrokes(QPainter &painter, const QList<Stroke> &strokes)
{
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stroke &stroke : strokes) {
        // A lone point has no segment to draw and becomes a dot, 5 pixels across at slowWidth.
        if (stroke.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            const qreal r = stroke.first().width / 2;
            painter.drawEllipse(stroke.first().position, r, r);
            continue;
        }
        for (qsizetype i = 1; i < stroke.size(); ++i) {
            const Point &a = stroke[i - 1];
            const Point &b = stroke[i];
            // Each segment takes the mean of its end widths, 5.0 and 2.5 giving 3.75; the round
            // caps close the joints.
            painter.setPen(QPen(Qt::black, (a.width + b.width) / 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(a.position, b.position);
        }
    }
}

void SignaturePad::begin(const QPointF &position, quint64 timestamp)
{
    m_drawing = true;
    m_speed = 0;
    m_lastTimestamp = timestamp;
    m_strokes.append(Stroke{{position, slowWidth}});
    changed();
}

void SignaturePad::extend(const QPointF &position, quint64 timestamp)
{
    if (!m_drawing || m_strokes.isEmpty())
        return;
    Stroke &stroke = m_strokes.last();
    const QPointF last = stroke.last().position;
    // A repeated position leaves the timestamp alone, so a pause counts into the time of the next
    // real move and lowers its speed.
    if (position == last)
        return;
    // The timestamps are unsigned: an older one would wrap round and an equal one would divide by
    // zero, so both count as 1 ms.
    const qreal elapsed = timestamp > m_lastTimestamp ? qreal(timestamp - m_lastTimestamp) : 1.0;
    m_lastTimestamp = timestamp;
    const QPointF d = position - last;
    const qreal instant = std::hypot(d.x(), d.y()) / elapsed;
    // From rest, 10 pixels in 5 ms read as 2.0, smoothed to 0.6, which gives a width of 5 / 1.6 =
    // 3.125. The lower limit of 0.8 is reached at a speed of 5.25.
    m_speed = kSpeedSmoothing * instant + (1 - kSpeedSmoothing) * m_speed;
    const qreal width = std::clamp(slowWidth / (1 + m_speed / kHalfWidthSpeed), fastWidth, slowWidth);
    stroke.append({position, width});
    changed();
}

void SignaturePad::end()
{
    m_drawing = false;
    m_idleCapture.start();
}

void SignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    begin(event->position(), event->timestamp());
}

void SignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        extend(event->position(), event->timestamp());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The release point still belongs to the stroke, so it is added before end() stops the
        // drawing.
        extend(event->position(), event->timestamp());
        end();
    }
}

void SignaturePad::tabletEvent(QTabletEvent *event)
{
    // A pen's own events: taken here so no mouse events are made from them.
    switch (event->type()) {
    case QEvent::TabletPress:
        begin(event->position(), event->timestamp());
        break;
    case QEvent::TabletMove:
        // A pen hovering over the pad also sends moves; the left button stands for the tip
        // touching.
        if (event->buttons() & Qt::LeftButton)
            extend(event->position(), event->timestamp());
        break;
    case QEvent::TabletRelease:
        end();
        break;
    default:
        break;
    }
    event->accept();
}
