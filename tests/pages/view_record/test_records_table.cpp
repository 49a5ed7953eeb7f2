#include "pages/view_record/records_table.h"
#include "pages/view_record/speed_dial.h"
#include "utils/fonts.h"
#include "utils/page_background.h"

#include "support/heap_use.h"
#include "support/program_palette.h"
#include "support/task_runner.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// The records table in a page with the speed dial in its corner, as the
// viewer lays them out.
class TestRecordsTable final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Fonts::loadAll(); }
    void lastRowClearsTheSpeedDial_data();
    void lastRowClearsTheSpeedDial();
    void aClosedTableLeavesNoMemory();
};

namespace {

QList<PatientRecord> someRecords(int count)
{
    QList<PatientRecord> rows;
    for (int i = 0; i < count; ++i)
        rows.append({{QStringLiteral("treatmentdate"), QStringLiteral("2025-01-05 00:00:00")},
                     {QStringLiteral("proce"), QStringLiteral("Cleaning %1").arg(i)},
                     {QStringLiteral("amountcharged"), QStringLiteral("100")},
                     {QStringLiteral("amountpaid"), QStringLiteral("0")},
                     {QStringLiteral("dentist"), QStringLiteral("Dr. Cruz")},
                     {QStringLiteral("branch"), QStringLiteral("Main")}});
    return rows;
}

} // namespace

void TestRecordsTable::lastRowClearsTheSpeedDial_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("a long list") << 40;
    QTest::newRow("rows just filling the page") << 6; // 6 x 80 under a 48-pixel header
    QTest::newRow("one row") << 1;
}

void TestRecordsTable::lastRowClearsTheSpeedDial()
{
    QFETCH(int, records);
    QWidget page;
    page.resize(900, 560);
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *table = new RecordsTable(&page);
    column->addWidget(table);
    auto *dial = new SpeedDial({{QStringLiteral("Add Record"), QIcon(), {}}}, &page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    table->setRecords(someRecords(records), true);
    spinFor(20); // laid out and measured
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    spinFor(20);

    const QRect last = table->visualRect(table->model()->index(records - 1, 0));
    const QRect lastOnPage(table->viewport()->mapTo(&page, last.topLeft()), QSize(page.width(), last.height()));
    const QRect button(dial->mainButton()->mapTo(&page, QPoint(0, 0)), dial->mainButton()->size());
    QVERIFY2(!lastOnPage.intersects(button),
             qPrintable(QStringLiteral("last row %1..%2, button from %3")
                            .arg(lastOnPage.top()).arg(lastOnPage.bottom()).arg(button.top())));
    QVERIFY(lastOnPage.bottom() < table->viewport()->mapTo(&page, QPoint(0, table->viewport()->height())).y());
}

// A white page with the table, shown, drawn and closed, as a viewer opened
// and closed: once the first pages have filled the toolkit's caches (glyphs,
// the style's own pictures), closing one leaves next to nothing behind. The
// pictures of a closed table's scroll bars stayed in the picture cache, under
// keys no later table asked for: about 2.5 kB per page, for good. Under the
// program's own application palette (the accent on selections), as at start,
// which gives every widget's palette an identity of its own.
void TestRecordsTable::aClosedTableLeavesNoMemory()
{
    useProgramPalette();

    const QList<PatientRecord> rows = someRecords(60);
    auto open = [&rows]() -> QWidget * {
        auto *page = new QWidget;
        page->resize(900, 560);
        QVBoxLayout *column = whitePageColumn(page);
        auto *table = new RecordsTable(page);
        column->addWidget(table);
        page->show();
        table->setRecords(rows, true);
        QCoreApplication::processEvents();
        page->grab();
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        page->grab();
        return page;
    };
    const double perPage = heapKeptPerPage(100, 100, open);
    QVERIFY2(perPage < 1000, qPrintable(QStringLiteral("%1 bytes kept per page closed").arg(perPage)));
}

QTEST_MAIN(TestRecordsTable)
#include "test_records_table.moc"
