#pragma once

#include "dto/day_records.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

// The daily sales chart of the financial summary: five series over the days
// of a month, drawn by ourselves. The geometry lives in pure functions so
// that what a pointer touches and what the tooltip says can be checked
// without a screen.
namespace LineChart {

// An amount with exactly two decimals, rounded to cents halves away from
// zero; zero is "0.00", never "-0.00".
QString twoDecimals(double amount);

struct Series {
    QString label; // "Dental: "
    QColor color;
    QList<QPointF> points; // x the day, y the amount
};

// The five series in the order they are held and drawn (later over earlier).
QList<Series> dailySeries(const QList<RawSales> &dental, const QList<RawSales> &optical,
                          const QList<ExpensesRecords> &expenses, const QList<RawSales> &totals,
                          const QList<RawSales> &revenue);

// Where the data meets the plot: x from 1 to lastDay, y from 0 to
// highestSale (down to it when it is negative). Points outside the range
// lie outside the plot; nothing is clipped.
struct Frame {
    QRectF plot;
    int lastDay = 31;
    double highestSale = 0;
};
// The plot inside a chart of `size`: the label band below, room for the
// dots and their lines on the other sides.
QRectF plotArea(const QSizeF &size);
QPointF toPixel(const Frame &frame, QPointF point);

inline constexpr double touchDistance = 10; // pixels, horizontally

struct Touched {
    int series = 0;
    int point = 0;
    double distance = 0;
};
// Per series the point nearest to `pointerX` in horizontal distance, when
// it lies within touchDistance; nearest first.
QList<Touched> touchedPoints(const Frame &frame, const QList<Series> &series, double pointerX);

struct TooltipLine {
    QString text;
    QColor color;
};
// One line per touched point, always in the order Dental, Optical, Sales,
// Expenses, Revenue.
QList<TooltipLine> tooltipLines(const QList<Series> &series, const QList<Touched> &touched);

// The day a tap opens: the nearest touched point's day in the month of
// `monthText` ("MMMM yyyy"), at local midnight. None without a touched point
// or a readable month.
std::optional<QDateTime> tappedDay(const QList<Series> &series, const QList<Touched> &touched,
                                   const QString &monthText);

// The labels under the axis: one per whole day, 1 to lastDay.
QList<int> dayLabels(int lastDay);

} // namespace LineChart

// The chart itself, given everything at construction. A tap near a point
// asks for the patients of the branch on that day; whoever shows the chart
// opens them.
class BLLineChart final : public QWidget {
    Q_OBJECT
public:
    BLLineChart(QList<RawSales> dentalSales, QList<RawSales> opticalSales, QList<RawSales> totalSales,
                QList<RawSales> revenue, QList<ExpensesRecords> expenseRecords, double highestSale, int lastDay,
                QString branch, QString monthText, QWidget *parent = nullptr);

    const QList<LineChart::Series> &series() const { return m_series; }
    LineChart::Frame frame() const;
    // What the tooltip shows now; empty when it is hidden.
    QList<LineChart::TooltipLine> tooltip() const;

Q_SIGNALS:
    void dayTapped(const QString &branch, const QDateTime &day);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void touchAt(QPointF position);

    const QList<LineChart::Series> m_series;
    const double m_highestSale;
    const int m_lastDay;
    const QString m_branch;
    const QString m_monthText;
    QList<LineChart::Touched> m_touched;
    QPointF m_pointer;
    std::optional<QPointF> m_pressedAt;
};
