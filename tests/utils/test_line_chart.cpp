#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/line_chart.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

// The daily sales chart: where data meets pixels (empty and negative ranges
// included), which points a pointer touches, what the tooltip says, and what
// a tap opens as against a drag.
class TestLineChart final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Fonts::loadAll(); }
    void touchedWithinTenPixelsNearestFirst();
    void tooltipKeepsItsOrderAndColours();
    void emptyAndNegativeRanges_data();
    void emptyAndNegativeRanges();
    void dayLabels_data();
    void dayLabels();
    void tapOpensTheDayADragDoesNot();
};

namespace {

// 20 pixels a day: 9 pixels from one day is 11 from the next.
const LineChart::Frame kFrame{QRectF(0, 0, 600, 100), 31, 1500};

double xOf(int day)
{
    return LineChart::toPixel(kFrame, QPointF(day, 0)).x();
}

QList<LineChart::Series> dayFive()
{
    return LineChart::dailySeries({{5, 1500}}, {{5, -150}}, {{5, 300}}, {{5, 1350}}, {{5, 1050}});
}

} // namespace

void TestLineChart::touchedWithinTenPixelsNearestFirst()
{
    const QList<LineChart::Series> series =
        LineChart::dailySeries({{11, 1}, {12, 2}, {13, 3}}, {{12, 4}}, {{14, 5}}, {}, {});
    auto daysOf = [&series](const QList<LineChart::Touched> &touched) {
        QList<std::pair<int, double>> days; // series, day
        for (const LineChart::Touched &t : touched)
            days << std::pair{t.series, series.at(t.series).points.at(t.point).x()};
        return days;
    };

    // Day 12 lies 9 pixels away, day 13 eleven: day 12 alone, once per series.
    QCOMPARE(daysOf(LineChart::touchedPoints(kFrame, series, xOf(12) + 9)),
             (QList<std::pair<int, double>>{{0, 12.0}, {1, 12.0}}));
    // 11 pixels past day 12 is 9 before day 13: the dental day 13 alone.
    QCOMPARE(daysOf(LineChart::touchedPoints(kFrame, series, xOf(12) + 11)),
             (QList<std::pair<int, double>>{{0, 13.0}}));
    // Halfway between days 14 and 15 with nothing on day 15: 10 pixels is
    // still in, a pixel more is out.
    QCOMPARE(daysOf(LineChart::touchedPoints(kFrame, series, xOf(14) + 10)),
             (QList<std::pair<int, double>>{{2, 14.0}}));
    QVERIFY(LineChart::touchedPoints(kFrame, series, xOf(14) + 11).isEmpty());

    // Nearest first across series: the optical point 2 pixels away before
    // the dental one 8 pixels away.
    QList<LineChart::Series> near = LineChart::dailySeries({{12, 1}}, {{12, 2}}, {}, {}, {});
    near[1].points[0].setX(12.3); // 6 pixels right of day 12
    const QList<LineChart::Touched> touched = LineChart::touchedPoints(kFrame, near, xOf(12) + 8);
    QCOMPARE(touched.size(), 2);
    QCOMPARE(touched.at(0).series, 1);
    QCOMPARE(touched.at(1).series, 0);
}

void TestLineChart::tooltipKeepsItsOrderAndColours()
{
    const QList<LineChart::Series> series = dayFive();
    // Touched in a shuffled order: revenue, expenses, dental, sales, optical.
    const QList<LineChart::Touched> touched{{4, 0, 0}, {2, 0, 1}, {0, 0, 2}, {3, 0, 3}, {1, 0, 4}};
    const QList<LineChart::TooltipLine> lines = LineChart::tooltipLines(series, touched);
    QStringList texts;
    QList<QColor> colours;
    for (const LineChart::TooltipLine &line : lines) {
        texts << line.text;
        colours << line.color;
    }
    QCOMPARE(texts, (QStringList{"Dental: 1500.00", "Optical: -150.00", "Sales: 1350.00", "Expenses: 300.00",
                                 "Revenue: 1050.00"}));
    QCOMPARE(colours, (QList<QColor>{AppColors::dentalColor, AppColors::opticalColor, AppColors::totalSalesColor,
                                     AppColors::expensesColor, AppColors::revenueColor}));

    // A day with expenses only: one red line.
    const QList<LineChart::TooltipLine> expenses =
        LineChart::tooltipLines(LineChart::dailySeries({}, {}, {{7, 300}}, {}, {}), {{2, 0, 0}});
    QCOMPARE(expenses.size(), 1);
    QCOMPARE(expenses.first().text, QStringLiteral("Expenses: 300.00"));
    QCOMPARE(expenses.first().color, AppColors::expensesColor);

    // Cents halves away from zero, and never a negative zero.
    QCOMPARE(LineChart::twoDecimals(0.30 - (0.10 + 0.20)), QStringLiteral("0.00"));
    QCOMPARE(LineChart::twoDecimals(-0.004), QStringLiteral("0.00"));
    QCOMPARE(LineChart::twoDecimals(1.005), QStringLiteral("1.01"));
    QCOMPARE(LineChart::twoDecimals(-2.675), QStringLiteral("-2.68"));
}

void TestLineChart::emptyAndNegativeRanges_data()
{
    QTest::addColumn<double>("highestSale");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("expectedY"); // in the 100-pixel plot from 0 to 100
    QTest::newRow("top of the range") << 1500.0 << 1500.0 << 0.0;
    QTest::newRow("zero at the bottom") << 1500.0 << 0.0 << 100.0;
    QTest::newRow("an expense above the top, not clipped") << 1500.0 << 3000.0 << -100.0;
    QTest::newRow("a revenue below zero, not clipped") << 1500.0 << -150.0 << 110.0;
    QTest::newRow("empty range: on the bottom edge") << 0.0 << 300.0 << 100.0;
    QTest::newRow("empty range, a negative revenue: on the bottom edge") << 0.0 << -300.0 << 100.0;
    QTest::newRow("negative range: zero at the top") << -150.0 << 0.0 << 0.0;
    QTest::newRow("negative range: its low end at the bottom") << -150.0 << -150.0 << 100.0;
}

void TestLineChart::emptyAndNegativeRanges()
{
    QFETCH(double, highestSale);
    QFETCH(double, amount);
    QFETCH(double, expectedY);
    const LineChart::Frame frame{QRectF(0, 0, 600, 100), 30, highestSale};
    const QPointF at = LineChart::toPixel(frame, QPointF(1, amount));
    QVERIFY(std::isfinite(at.y()));
    QCOMPARE(at.y(), expectedY);
    QCOMPARE(at.x(), 0.0);
    QCOMPARE(LineChart::toPixel(frame, QPointF(30, amount)).x(), 600.0);

    // And the chart renders offscreen with that range.
    BLLineChart chart({{1, amount}}, {}, {{1, amount}}, {{1, amount}}, {{2, 300}}, highestSale, 30, "A",
                      "March 2025");
    chart.resize(640, 280);
    const QImage image = chart.grab().toImage();
    QVERIFY(!image.isNull());
}

void TestLineChart::dayLabels_data()
{
    QTest::addColumn<int>("lastDay");
    for (int days : {28, 29, 30, 31})
        QTest::addRow("%d days", days) << days;
}

void TestLineChart::dayLabels()
{
    QFETCH(int, lastDay);
    const QList<int> labels = LineChart::dayLabels(lastDay);
    QCOMPARE(labels.size(), lastDay);
    QCOMPARE(labels.first(), 1);
    QCOMPARE(labels.last(), lastDay);
    // The first and the last stand at the plot's ends.
    const LineChart::Frame frame{QRectF(16, 16, 600, 200), lastDay, 0};
    QCOMPARE(LineChart::toPixel(frame, QPointF(1, 0)).x(), 16.0);
    QCOMPARE(LineChart::toPixel(frame, QPointF(lastDay, 0)).x(), 616.0);
}

void TestLineChart::tapOpensTheDayADragDoesNot()
{
    BLLineChart chart({{12, 500}}, {{12, 200}}, {{12, 700}}, {{12, 700}}, {}, 700, 31, "A", "March 2025");
    chart.resize(640, 280);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QSignalSpy tapped(&chart, &BLLineChart::dayTapped);
    const QPointF dental = LineChart::toPixel(chart.frame(), QPointF(12, 500));
    const QPoint near = (dental + QPointF(6, 20)).toPoint();

    QTest::mouseMove(&chart, near);
    QCOMPARE(chart.tooltip().size(), 4); // dental, optical, sales, revenue

    // A drag moves the tooltip only.
    const int drag = QApplication::startDragDistance() + 4;
    QTest::mousePress(&chart, Qt::LeftButton, {}, near);
    QTest::mouseMove(&chart, near + QPoint(drag, 0));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, near + QPoint(drag, 0));
    QCOMPARE(tapped.size(), 0);

    // A tap: the branch and local midnight of 12 March 2025; the tooltip goes.
    QTest::mousePress(&chart, Qt::LeftButton, {}, near);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, near);
    QCOMPARE(tapped.size(), 1);
    QCOMPARE(tapped.first().at(0).toString(), QStringLiteral("A"));
    QCOMPARE(tapped.first().at(1).toDateTime(), QDateTime(QDate(2025, 3, 12), QTime(0, 0)));
    QVERIFY(chart.tooltip().isEmpty());

    // A tap with no point within ten pixels opens nothing.
    const QPoint far = LineChart::toPixel(chart.frame(), QPointF(20, 0)).toPoint();
    QTest::mousePress(&chart, Qt::LeftButton, {}, far);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, far);
    QCOMPARE(tapped.size(), 1);
}

QTEST_MAIN(TestLineChart)
#include "test_line_chart.moc"
