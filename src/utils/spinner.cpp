/*
 * Draws two rings of the same geometry: a busy arc driven by a looping animation, and a progress
 * ring that repaints only when its value changes. The animation feeds m_phase from 0 to 1, and
 * paintEvent() derives the arc's length and position from that alone. Showing and hiding the
 * spinner start and stop the animation.
 */
#include "utils/spinner.h"

#include "utils/app_colors.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kStroke = 4;

// A pen draws half its width on each side of the path, so the square is one stroke smaller:
// diameter 36 gives a 32 pixel square at (2, 2), and the ring just touches the edges.
QRectF ringRect(const QWidget *w, int diameter)
{
    const qreal d = diameter - kStroke;
    const QPointF c = QRectF(w->rect()).center();
    return {c.x() - d / 2, c.y() - d / 2, d, d};
}
} // namespace

Spinner::Spinner(QWidget *parent, QColor color, int diameter)
    : QWidget(parent), m_color(color.isValid() ? color : AppColors::mainColor), m_diameter(diameter)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1400);
    // Loops without end; only hideEvent() stops it.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toReal();
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::showEvent(QShowEvent *event)
{
    m_animation->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_animation->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, kStroke, Qt::SolidLine, Qt::FlatCap));
    // The arc grows and shrinks (between 20 and 270 degrees) while the whole
    // turns, like the usual indeterminate ring.
    const qreal span = 20 + 250 * (0.5 - 0.5 * std::cos(2 * M_PI * (m_phase + 0.25)));
    // Two full turns per loop, so phases 1 and 0 meet without a jump. The span is 145 degrees at
    // phase 0, 270 at 0.25 and 20 at 0.75.
    const qreal start = -360 * 2 * m_phase;
    // drawArc() counts in sixteenths of a degree, and negative angles run clockwise.
    p.drawArc(ringRect(this, m_diameter), int(start * 16), int(-span * 16));
}

ProgressRing::ProgressRing(QWidget *parent, QColor track, QColor fill, int diameter)
    : QWidget(parent),
      m_track(track.isValid() ? track : AppColors::grey),
      m_fill(fill.isValid() ? fill : AppColors::orange),
      m_diameter(diameter)
{
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(diameter, diameter);
}

void ProgressRing::setValue(double value)
{
    // NaN would pass through std::clamp, so anything not finite becomes 0, infinity included.
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

QSize ProgressRing::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = ringRect(this, m_diameter);
    p.setPen(QPen(m_track, kStroke));
    p.drawEllipse(r);
    // At zero only the track is drawn. A value of 0.25 gives -1440 sixteenths, a quarter turn.
    if (m_value > 0) {
        p.setPen(QPen(m_fill, kStroke, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(r, 90 * 16, int(-360 * 16 * m_value)); // clockwise from the top
    }
}
