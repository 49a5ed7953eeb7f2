#include "utils/data_table.h"
#include "utils/fonts.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The kit's table: rows from result rows, one fixed height, the two widths,
// and a tap told apart from a long press.
class TestDataTable final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Fonts::loadAll(); }
    void rowsOfAResult();
    void fixedRowsAndWidths();
    void tapAndLongPress();
    void inertLastRow();

private:
    std::unique_ptr<DataTable> makeTable(DataTable::Width width, int rows);
};

namespace {

const QList<DataTable::Column> kColumns{{"name", "Name", Qt::AlignLeft}, {"note", "Note"}, {"quantity", "Quantity"}};

QPoint centreOf(DataTable *table, int row)
{
    return table->visualRect(table->model()->index(row, 0)).center();
}

} // namespace

std::unique_ptr<DataTable> TestDataTable::makeTable(DataTable::Width width, int rows)
{
    auto table = std::make_unique<DataTable>(kColumns, width, 70);
    QList<DataTable::Row> list;
    for (int i = 0; i < rows; ++i)
        list.append({{"name", QStringLiteral("Item %1").arg(i)}, {"quantity", QString::number(i)}});
    table->setRows(list);
    table->resize(400, 300);
    table->show();
    if (!QTest::qWaitForWindowExposed(table.get()))
        qFatal("the table was never shown");
    return table;
}

void TestDataTable::rowsOfAResult()
{
    ResultSet result;
    result.columns = {"name", "note"};
    auto columns = std::make_shared<const QStringList>(result.columns);
    result.rows.append(ResultRow(columns, {QString("Gauze"), std::nullopt}));
    result.rows.append(ResultRow(columns, {QString(), QString("null")}));
    const QList<DataTable::Row> rows = DataTable::rowsOf(result);
    QCOMPARE(rows.size(), 2);
    QVERIFY(!rows[0].contains("note")); // no value: left out, shown empty
    QCOMPARE(rows[1].value("name"), QString(""));
    QCOMPARE(rows[1].value("note"), QString("null")); // the text "null" is a text like any other

    DataTable table(kColumns, DataTable::Width::Fill, 48);
    table.setRows(rows);
    QCOMPARE(table.cellText(0, 1), QString());
    QCOMPARE(table.cellText(0, 0), QString("Gauze"));
}

void TestDataTable::fixedRowsAndWidths()
{
    auto fill = makeTable(DataTable::Width::Fill, 30);
    QCOMPARE(fill->rowHeight(0), 70);
    QCOMPARE(fill->rowHeight(29), 70);
    QTRY_COMPARE(fill->horizontalHeader()->length(), fill->viewport()->width());

    // A long text: its column grows and the others keep what they need; the
    // table scrolls sideways instead of cutting it.
    for (auto width : {DataTable::Width::Fill, DataTable::Width::AtLeastView}) {
        auto table = makeTable(width, 3);
        QTRY_VERIFY(table->horizontalHeader()->length() >= table->viewport()->width());
        table->setRows({{{"name", QString(300, QLatin1Char('W'))}, {"note", QString("short")}}});
        QTRY_VERIFY(table->horizontalHeader()->length() > table->viewport()->width());
        QVERIFY(table->columnWidth(0) > table->viewport()->width());
        QVERIFY(table->columnWidth(1) >= QFontMetrics(table->font()).horizontalAdvance("short"));
        QTRY_VERIFY(table->horizontalScrollBar()->maximum() > 0);
    }
}

void TestDataTable::tapAndLongPress()
{
    auto table = makeTable(DataTable::Width::Fill, 5);
    QSignalSpy taps(table.get(), &DataTable::tapped);
    QSignalSpy presses(table.get(), &DataTable::longPressed);
    QWidget *viewport = table->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(table.get(), 2));
    QCOMPARE(taps.size(), 1);
    QCOMPARE(taps.first().first().toInt(), 2);
    QCOMPARE(presses.size(), 0);

    // Held past half a second: a long press, and the release is no tap.
    QTest::mousePress(viewport, Qt::LeftButton, {}, centreOf(table.get(), 3));
    QTRY_COMPARE_WITH_TIMEOUT(presses.size(), 1, 10000);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centreOf(table.get(), 3));
    QCOMPARE(presses.first().first().toInt(), 3);
    QCOMPARE(taps.size(), 1);

    // Released on another row: neither.
    QTest::mousePress(viewport, Qt::LeftButton, {}, centreOf(table.get(), 0));
    QTest::mouseMove(viewport, centreOf(table.get(), 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centreOf(table.get(), 1));
    QTest::qWait(DataTable::longPressMs + 100);
    QCOMPARE(taps.size(), 1);
    QCOMPARE(presses.size(), 1);
}

void TestDataTable::inertLastRow()
{
    auto table = makeTable(DataTable::Width::Fill, 3);
    table->setInertLastRow(true);
    QSignalSpy taps(table.get(), &DataTable::tapped);
    QSignalSpy presses(table.get(), &DataTable::longPressed);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centreOf(table.get(), 2));
    table->longPress(2);
    table->tap(7);
    QCOMPARE(taps.size(), 0);
    QCOMPARE(presses.size(), 0);
    table->tap(1);
    QCOMPARE(taps.size(), 1);
}

QTEST_MAIN(TestDataTable)
#include "test_data_table.moc"
