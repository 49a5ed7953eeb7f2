/*
 * Draws daily amounts as coloured lines with dots, shows a tooltip for the points near the pointer
 * and reports a tapped day. The free functions hold the geometry and the selection rules; the
 * widget keeps the series, the touched points and the pointer position. Mouse events refresh the
 * touched points and ask for a repaint, and painting derives its pixels anew from the current
 * size. Painting, hovering and tapping share toPixel(), so what is picked matches what is drawn.
 */
#include "utils/line_chart.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/format.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace LineChart {

namespace {

// Height kept free under the plot for the day numbers, which start kLabelGap below its bottom
// edge.
constexpr double kLabelBand = 32;
constexpr double kLabelGap = 10;
constexpr double kSideRoom = 16; // half a line and a dot, and the last label
constexpr double kLineWidth = 3.5;
constexpr double kDotRadius = 4;

// The fixed order of the tooltip's lines, by series label.
const QStringList kTooltipOrder{QStringLiteral("Dental: "), QStringLiteral("Optical: "), QStringLiteral("Sales: "),
                                QStringLiteral("Expenses: "), QStringLiteral("Revenue: ")};

// Serves both record types, as it needs only an optional `day` and `amount`. A missing value
// becomes 0, and day 0 lies left of the plot, since days count from 1.
template <typename Record>
QList<QPointF> pointsOf(const QList<Record> &records)
{
    QList<QPointF> points;
    for (const Record &record : records)
        points << QPointF(record.day.value_or(0), record.amount.value_or(0));
    return points;
}

} // namespace

QString twoDecimals(double amount)
{
    const double cents = Format::roundMoney(amount);
    // Rounding -0.004 gives negative zero, which would print as "-0.00"; comparing with 0 catches
    // it and prints "0.00".
    return QString::number(cents == 0 ? 0.0 : cents, 'f', 2);
}

// The list order is the drawing order, so later series cover earlier ones. The labels double as
// keys for the tooltip and must equal the entries of kTooltipOrder, colon and blank included.
QList<Series> dailySeries(const QList<RawSales> &dental, const QList<RawSales> &optical,
                          const QList<ExpensesRecords> &expenses, const QList<RawSales> &totals,
                          const QList<RawSales> &revenue)
{
    return {{QStringLiteral("Dental: "), AppColors::dentalColor, pointsOf(dental)},
            {QStringLiteral("Optical: "), AppColors::opticalColor, pointsOf(optical)},
            {QStringLiteral("Expenses: "), AppColors::expensesColor, pointsOf(expenses)},
            {QStringLiteral("Sales: "), AppColors::totalSalesColor, pointsOf(totals)},
            {QStringLiteral("Revenue: "), AppColors::revenueColor, pointsOf(revenue)}};
}

// A size of 332 x 248 gives a plot of 300 x 200 at (16, 16). The lower limit of 0 keeps a very
// small widget from yielding a negative size.
QRectF plotArea(const QSizeF &size)
{
    return QRectF(kSideRoom, kSideRoom, std::max(0.0, size.width() - 2 * kSideRoom),
                  std::max(0.0, size.height() - kSideRoom - kLabelBand));
}

// Day 1 falls on the left edge and `lastDay` on the right. With a plot from x = 16, 300 wide, and
// 31 days, day 16 lands at 16 + 15 / 30 * 300 = 166. Values are not clamped, so a point beyond the
// range lies outside the plot.
QPointF toPixel(const Frame &frame, QPointF point)
{
    const QRectF &plot = frame.plot;
    // A single day would otherwise divide by zero.
    const double days = std::max(1, frame.lastDay - 1);
    const double x = plot.left() + (point.x() - 1) / days * plot.width();
    // The range runs from 0 to highestSale, whichever way; an empty one puts
    // every point on the bottom edge.
    const double low = std::min(0.0, frame.highestSale);
    // With a highest sale of 200 the bottom edge is 0 and an amount of 50 sits a quarter of the
    // way up. With -200 the bottom edge is -200 and 0 is at the top.
    const double span = std::abs(frame.highestSale);
    const double y = span > 0 ? plot.bottom() - (point.y() - low) / span * plot.height() : plot.bottom();
    return {x, y};
}

// Picks at most one point per series, by horizontal distance alone, so the pointer's height does
// not matter. The result runs from nearest to farthest, and tappedDay() relies on that.
QList<Touched> touchedPoints(const Frame &frame, const QList<Series> &series, double pointerX)
{
    QList<Touched> touched;
    for (int s = 0; s < series.size(); ++s) {
        std::optional<Touched> nearest;
        for (int p = 0; p < series.at(s).points.size(); ++p) {
            const double distance = std::abs(toPixel(frame, series.at(s).points.at(p)).x() - pointerX);
            // The strict comparison keeps the earlier point when two are equally near.
            if (distance <= touchDistance && (!nearest || distance < nearest->distance))
                nearest = Touched{s, p, distance};
        }
        if (nearest)
            touched << *nearest;
    }
    // Stable, so series at the same distance keep their list order and the tapped day does not
    // vary between equal candidates.
    std::stable_sort(touched.begin(), touched.end(),
                     [](const Touched &a, const Touched &b) { return a.distance < b.distance; });
    return touched;
}

// Walks the fixed label order instead of the distances, so lines do not change places as the
// pointer moves. A series whose label is not in that order gets no line.
QList<TooltipLine> tooltipLines(const QList<Series> &series, const QList<Touched> &touched)
{
    QList<TooltipLine> lines;
    for (const QString &label : kTooltipOrder) {
        for (const Touched &t : touched) {
            const Series &s = series.at(t.series);
            if (s.label == label)
                lines << TooltipLine{s.label + twoDecimals(s.points.at(t.point).y()), s.color};
        }
    }
    return lines;
}

std::optional<QDateTime> tappedDay(const QList<Series> &series, const QList<Touched> &touched,
                                   const QString &monthText)
{
    if (touched.isEmpty())
        return std::nullopt;
    const std::optional<QDate> month = Format::parseDate(monthText, QStringLiteral("MMMM yyyy"));
    if (!month)
        return std::nullopt;
    // The nearest touched point decides the day, whatever the others say. A record without a day
    // carries 0 here, which makes the date below invalid and gives no day, as does 31 in a 30-day
    // month.
    const int day = int(series.at(touched.first().series).points.at(touched.first().point).x());
    const QDate date(month->year(), month->month(), day);
    if (!date.isValid())
        return std::nullopt;
    return date.startOfDay();
}

QList<int> dayLabels(int lastDay)
{
    QList<int> labels;
    for (int day = 1; day <= lastDay; ++day)
        labels << day;
    return labels;
}

} // namespace LineChart

using namespace LineChart;

BLLineChart::BLLineChart(QList<RawSales> dentalSales, QList<RawSales> opticalSales, QList<RawSales> totalSales,
                         QList<RawSales> revenue, QList<ExpensesRecords> expenseRecords, double highestSale,
                         int lastDay, QString branch, QString monthText, QWidget *parent)
    : QWidget(parent),
      m_series(dailySeries(dentalSales, opticalSales, expenseRecords, totalSales, revenue)),
      m_highestSale(highestSale), m_lastDay(lastDay), m_branch(std::move(branch)), m_monthText(std::move(monthText))
{
    setObjectName(QStringLiteral("lineChart"));
    // Without tracking, moves arrive only while a button is held, and the tooltip would not follow
    // a hovering pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

// Computed on each call, not stored, so resizing needs no handling of its own.
Frame BLLineChart::frame() const
{
    return {plotArea(size()), m_lastDay, m_highestSale};
}

QList<TooltipLine> BLLineChart::tooltip() const
{
    return tooltipLines(m_series, m_touched);
}

void BLLineChart::touchAt(QPointF position)
{
    m_pointer = position;
    m_touched = touchedPoints(frame(), m_series, position.x());
    update();
}

void BLLineChart::mouseMoveEvent(QMouseEvent *event)
{
    touchAt(event->position());
}

void BLLineChart::mousePressEvent(QMouseEvent *event)
{
    // Only the left button can begin a tap, while a press of any button moves the tooltip.
    if (event->button() == Qt::LeftButton)
        m_pressedAt = event->position();
    touchAt(event->position());
}

void BLLineChart::mouseReleaseEvent(QMouseEvent *event)
{
    // An empty `m_pressedAt` means the press did not start here or the pointer has since left, so
    // the release is no tap.
    if (event->button() != Qt::LeftButton || !m_pressedAt)
        return;
    // A drag only moves the tooltip; a tap ends it and may open a day.
    const bool tap = (event->position() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance();
    m_pressedAt.reset();
    if (!tap)
        return;
    // Taken afresh at the release position and kept in a local, because the member is cleared
    // before the signal goes out.
    const QList<Touched> touched = touchedPoints(frame(), m_series, event->position().x());
    m_touched.clear();
    update();
    if (const std::optional<QDateTime> day = tappedDay(m_series, touched, m_monthText))
        Q_EMIT dayTapped(m_branch, *day);
}

void BLLineChart::leaveEvent(QEvent *)
{
    m_touched.clear();
    m_pressedAt.reset();
    update();
}

void BLLineChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Frame f = frame();

    QColor edge = AppColors::mainColorFix;
    edge.setAlphaF(0.25);
    painter.setPen(QPen(edge, 4, Qt::SolidLine, Qt::FlatCap));
    // The pen is 4 px wide and centred 2 px below the plot, so its upper edge just touches the
    // bottom of the plot.
    painter.drawLine(QPointF(0, f.plot.bottom() + 2), QPointF(width(), f.plot.bottom() + 2));

    painter.setFont(Fonts::poppins(12, QFont::Light));
    painter.setPen(AppColors::defaultTextColor);
    const QFontMetricsF metrics(painter.font());
    for (int day : dayLabels(m_lastDay)) {
        const QString text = QString::number(day);
        // Only x is used, so the amount passed along is arbitrary; the number is then centred
        // under its day.
        const double x = toPixel(f, QPointF(day, 0)).x();
        const double w = metrics.horizontalAdvance(text);
        painter.drawText(QRectF(x - w / 2, f.plot.bottom() + kLabelGap, w, metrics.height()), Qt::AlignCenter, text);
    }

    for (const Series &s : m_series) {
        QPainterPath line;
        for (int i = 0; i < s.points.size(); ++i) {
            const QPointF at = toPixel(f, s.points.at(i));
            i == 0 ? line.moveTo(at) : line.lineTo(at);
        }
        // The dots of the previous series leave a brush set, which would fill the area enclosed by
        // this path.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(s.color, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(line);
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.color);
        // Drawn after the line so the dots lie on top; a series with a single point still shows
        // its dot.
        for (const QPointF &point : s.points)
            painter.drawEllipse(toPixel(f, point), kDotRadius, kDotRadius);
    }

    // The tooltip comes last so that it covers the lines and dots.
    const QList<TooltipLine> lines = tooltip();
    if (lines.isEmpty())
        return;
    QFont font = Fonts::poppins(13, QFont::Bold);
    painter.setFont(font);
    const QFontMetricsF tipMetrics(font);
    double boxWidth = 0;
    for (const TooltipLine &line : lines)
        boxWidth = std::max(boxWidth, tipMetrics.horizontalAdvance(line.text));
    // Leaves 12 px at each side of the longest line; the 16 added to the height leave 8 above and
    // below.
    boxWidth += 24;
    const double boxHeight = lines.size() * tipMetrics.height() + 16;
    // Centred on the pointer but kept inside: in a 400 px widget a 120 px box at pointer 390 would
    // start at 330 and is moved to 280. The inner max keeps the upper limit from dropping below 0,
    // which std::clamp does not allow, so a box wider than the widget starts at 0.
    const double x = std::clamp(m_pointer.x() - boxWidth / 2, 0.0, std::max(0.0, width() - boxWidth));
    // Sits 12 px above the pointer; near the top edge it stops at 0 and may then cover the
    // pointer.
    const double y = std::clamp(m_pointer.y() - boxHeight - 12, 0.0, std::max(0.0, height() - boxHeight));
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::grey800);
    painter.drawRoundedRect(QRectF(x, y, boxWidth, boxHeight), 4, 4);
    for (int i = 0; i < lines.size(); ++i) {
        painter.setPen(lines.at(i).color);
        painter.drawText(QRectF(x, y + 8 + i * tipMetrics.height(), boxWidth, tipMetrics.height()), Qt::AlignCenter,
                         lines.at(i).text);
    }
}
