/*
 * Drives the dental chart page through its real widgets against a test MySQL database and checks
 * three things: the SQL it sends, the text left in patientinfo.dentalChart and what the user sees.
 * A test usually seeds the column, opens the page on a navigator, waits until loading ends, types
 * into cells and presses SAVE or back. The fixture shares one database and one statement recorder
 * across the tests, while rows, messages and the navigator start afresh for each. Changes a test
 * makes to the schema are noted in flags, so that cleanup can undo them even after a failed check.
 */
#include "infra/change_gate.h"
#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/dental_forms/dental_chart.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The statements expected in saveTable spell this id out as "PatientID = 7;", so the two have to
// change together.
constexpr int kPatient = 7;
const QString kName = QStringLiteral("Maria Santos");

// The new chart with "X" in 55u, as the clinic's other tools read it: compact,
// groups in the stored order (temporary before permanent below), keys in
// tooth order.
const QString kChartX = QStringLiteral(
    R"([{"upperTempTeeth":[{"55u":"X","54u":"","53u":"","52u":"","51u":"","61u":"","62u":"","63u":"","64u":"","65u":""},)"
    R"({"55l":"","54l":"","53l":"","52l":"","51l":"","61l":"","62l":"","63l":"","64l":"","65l":""}]},)"
    R"({"upperPermTeeth":[{"18u":"","17u":"","16u":"","15u":"","14u":"","13u":"","12u":"","11u":"","21u":"","22u":"",)"
    R"("23u":"","24u":"","25u":"","26u":"","27u":"","28u":""},{"18l":"","17l":"","16l":"","15l":"","14l":"","13l":"",)"
    R"("12l":"","11l":"","21l":"","22l":"","23l":"","24l":"","25l":"","26l":"","27l":"","28l":""}]},)"
    R"({"lowerTempTeeth":[{"85u":"","84u":"","83u":"","82u":"","81u":"","71u":"","72u":"","73u":"","74u":"","75u":""},)"
    R"({"85l":"","84l":"","83l":"","82l":"","81l":"","71l":"","72l":"","73l":"","74l":"","75l":""}]},)"
    R"({"lowerPermTeeth":[{"48u":"","47u":"","46u":"","45u":"","44u":"","43u":"","42u":"","41u":"","31u":"","32u":"",)"
    R"("33u":"","34u":"","35u":"","36u":"","37u":"","38u":""},{"48l":"","47l":"","46l":"","45l":"","44l":"","43l":"",)"
    R"("42l":"","41l":"","31l":"","32l":"","33l":"","34l":"","35l":"","36l":"","37l":"","38l":""}]}])");

// The stored chart with these marks ({"55u", "X"} sets 55u to X).
QString chartWith(const QList<QPair<QString, QString>> &marks)
{
    // Starts from kChartX and first empties 55u, so chartWith({}) is the chart with no marks at
    // all. Marks go into the JSON text as given, which means a quote or backslash must be passed
    // already escaped.
    QString chart = kChartX;
    chart.replace(QStringLiteral(R"("55u":"X")"), QStringLiteral(R"("55u":"")"));
    for (const auto &[key, mark] : marks) {
        // The search text includes the empty value, so a mark can only go into a cell that is
        // still empty. For {"18u", "C"} it finds "18u":"" and writes "18u":"C"; an unknown key, or
        // the same key given twice, ends the run in qFatal instead of silently producing a wrong
        // expectation.
        const QString empty = QStringLiteral("\"%1\":\"\"").arg(key);
        if (!chart.contains(empty))
            qFatal("the chart has no cell %s", qPrintable(key));
        chart.replace(empty, QStringLiteral("\"%1\":\"%2\"").arg(key, mark));
    }
    return chart;
}

// One group's text: both rows of `teeth` (in the order given) with marks.
QString groupText(const QString &key, const QList<int> &teeth, const QMap<QString, QString> &marks)
{
    QStringList rows;
    // The u row comes first and the l row second, as in the stored text.
    for (const QChar side : {QLatin1Char('u'), QLatin1Char('l')}) {
        QStringList cells;
        for (const int tooth : teeth) {
            const QString cell = QString::number(tooth) + side;
            // value() gives an empty string for a cell without a mark, so each tooth gets a key.
            // Tooth 55 with {"55u": "T"} gives "55u":"T" in the first row and "55l":"" in the
            // second.
            cells << QStringLiteral("\"%1\":\"%2\"").arg(cell, marks.value(cell));
        }
        rows << QStringLiteral("{") + cells.join(QLatin1Char(',')) + QStringLiteral("}");
    }
    return QStringLiteral("{\"%1\":[%2]}").arg(key, rows.join(QLatin1Char(',')));
}

// Takes the list by value, so the shared constants below keep their order.
QList<int> reversed(QList<int> teeth)
{
    std::reverse(teeth.begin(), teeth.end());
    return teeth;
}

// These lists hold the teeth of each group in the key order of kChartX. They serve both to build
// stored texts and, in screen(), as the expected order of the columns from left to right.
const QList<int> kUpperTemp = {55, 54, 53, 52, 51, 61, 62, 63, 64, 65};
const QList<int> kUpperPerm = {18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28};
const QList<int> kLowerPerm = {48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38};
const QList<int> kLowerTemp = {85, 84, 83, 82, 81, 71, 72, 73, 74, 75};

} // namespace

// The dental chart against the real server: what SAVE sends in each state
// of the chart, the exact stored text and its round trip, stored texts that
// are no chart, a refused UPDATE, leaving with unsaved edits, the one
// character of a cell, the change pass, the screen and the viewer's entry.
class TestDentalChart final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveTable_data();
    void saveTable();
    void savedChartCountsAsUnchanged();
    void exactTextAndEscapes();
    void decodesAnyOrder();
    void failedLoad_data();
    void failedLoad();
    void failedSave_data();
    void failedSave();
    void leaving();
    void oneCharacterPerCell();
    void saveWaitsForTheChangePass();
    void screen();
    void dialOpensTheChart();

private:
    DentalChart *open();
    void seed(const std::optional<QString> &chart);
    QString stored();
    static bool waitIdle(DentalChart *page);
    static void type(DentalChart *page, const QString &key, const QString &text);
    static void pressSave(DentalChart *page);
    static void pressBack(DentalChart *page);
    static bool shows(DentalChart *page, const char *name);
    QStringList updates() const;
    // The notice, checked and closed with its "OK".
    static void expectNotice();
    void refuseUpdates();

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<StatementRecorder> m_recorder;
    // Holds the navigator showing the page under test. Replacing or resetting it takes the old
    // page away, so page pointers from before that must not be used afterwards.
    std::unique_ptr<Navigator> m_nav;
    // Set while the refuse_chart trigger exists. Deleting rows in init() would not remove a
    // trigger, and a leftover one would make every later UPDATE of a patient row fail.
    bool m_trigger = false;
    // Set while dentalChart is renamed to chartGone; until the name is put back, no other test
    // could load or seed a chart.
    bool m_renamed = false;
};

void TestDentalChart::initTestCase()
{
    // The session comes first, then the database, which the service is pointed at, and the
    // recorder last. cleanupTestCase takes them down in the opposite order.
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
}

void TestDentalChart::cleanupTestCase()
{
    m_recorder.reset();
    // The service is a singleton that outlives the fixture, so it has to let go of the test
    // database before that database is destroyed.
    MySQLService::instance().forget();
    m_db.reset();
}

void TestDentalChart::init()
{
    // Each test begins with one branch and one patient. The INSERT leaves dentalChart out, so it
    // is NULL, which is the "never stored" state until a test calls seed().
    for (const char *table : {"patientinfo", "PatientBalances", "TreatmentRecord", "branches"})
        m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main')"));
    m_db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, sex, emailaddress, ortho, branch)"
                              " VALUES (%1, %2, 'Female', 'maria@example.com', 'O', 'Main')")
                   .arg(kPatient)
                   .arg(SqlParams::literal(kName)));
    // The message log is shared by the whole process. Without this, a message from an earlier test
    // would spoil checks such as entries().isEmpty() or an exact barTexts() list.
    MessageLog::instance().clear();
    m_recorder->clearHooks();
    m_recorder->clear();
}

void TestDentalChart::cleanup()
{
    m_db->exec(QStringLiteral("UNLOCK TABLES")); // a failed check may leave the table held
    // Runs until no dialog is left, since a failed check can leave a question or notice open. This
    // is done before the navigator under the dialogs is destroyed.
    while (MessageLog::instance().topDialog())
        MessageLog::instance().topDialog()->done(AlertDialog::Dismissed);
    // The page goes before the schema is repaired, so the trigger and the column name are changed
    // back only when no page of this test is left to use the table.
    m_nav.reset();
    PageTest::settleAfterClose();
    if (m_trigger)
        m_db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_chart"));
    // Renaming back is done only when the flag is set, because the statement would fail on a table
    // that still has its dentalChart column.
    if (m_renamed)
        m_db->exec(QStringLiteral("ALTER TABLE patientinfo RENAME COLUMN chartGone TO dentalChart"));
    m_trigger = m_renamed = false;
}

DentalChart *TestDentalChart::open()
{
    // The page is handed to the navigator, and the raw pointer returned here is only for looking
    // at it. The navigator already holds a page below, so the chart stands at depth 2 and going
    // back leads to depth 1.
    auto *page = new DentalChart(kName, kPatient);
    m_nav = PageTest::showOnNavigator(page, QSize(1000, 700));
    // The result is not checked here, so callers that care look at isLoading or loadFailed
    // themselves. A test that needs to see the page while it is still busy cannot use open(),
    // because this wait would run to its end.
    waitIdle(page);
    return page;
}

// Writes the column directly, past the page. No value stores SQL NULL, which is a different state
// from an empty string. The statement goes through m_db and does not show up in the recorder, so
// tests can seed and still compare the full list of statements the page sent. It has to run before
// refuseUpdates(), whose trigger would refuse it too.
void TestDentalChart::seed(const std::optional<QString> &chart)
{
    m_db->exec(QStringLiteral("UPDATE patientinfo SET dentalChart = %1 WHERE PatientID = %2")
                   .arg(chart ? SqlParams::literal(*chart) : QStringLiteral("NULL"))
                   .arg(kPatient));
}

QString TestDentalChart::stored()
{
    // A NULL column comes back as the text "NULL", which is what the tests compare with for a
    // chart that was never stored.
    return m_db->scalar(QStringLiteral("SELECT dentalChart FROM patientinfo WHERE PatientID = %1").arg(kPatient));
}

bool TestDentalChart::waitIdle(DentalChart *page)
{
    // The page may be destroyed while the event loop runs, so it is watched through a QPointer. A
    // page that is gone counts as idle, so true does not prove that it still exists.
    QPointer<DentalChart> p(page);
    const bool idle = PageTest::waitUntil([p] { return !p || !p->state()->isLoading; });
    // Lets the event loop run a little longer after the flag drops, so that follow-up events are
    // handled before the test looks at the widgets.
    spinFor(20);
    return idle;
}

void TestDentalChart::type(DentalChart *page, const QString &key, const QString &text)
{
    QLineEdit *cell = page->cell(key);
    // A failed check here leaves only this helper, not the calling test, which then goes on; the
    // same holds for the checks in pressSave, pressBack and expectNotice.
    QVERIFY2(cell, qPrintable(key));
    // Only a single UTF-16 unit above 0x7F, such as "ñ", takes this way, because simulated key
    // clicks work from key codes and cannot produce every letter. Empty text, which clears a cell,
    // and plain ASCII go through PageTest::type.
    if (text.size() == 1 && text.at(0).unicode() > 0x7f) {
        // What a keyboard layout with that letter sends.
        cell->setFocus();
        // With the old content selected, the new letter replaces it rather than being added to a
        // cell that already holds its one character.
        cell->selectAll();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(cell, &press);
        return;
    }
    PageTest::type(cell, text);
}

void TestDentalChart::pressSave(DentalChart *page)
{
    auto *button = page->findChild<QAbstractButton *>(QStringLiteral("saveButton"));
    // Visibility is part of the check: the button is hidden while the page is busy, and a click
    // sent to a hidden widget would prove nothing.
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestDentalChart::pressBack(DentalChart *page)
{
    auto *button = page->findChild<QAbstractButton *>(QStringLiteral("backButton"));
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // Gives the page time to react, either by leaving or by putting up its question, before the
    // caller looks for the result.
    spinFor(20);
}

bool TestDentalChart::shows(DentalChart *page, const char *name)
{
    // A missing widget and a hidden one both give false, so !shows(...) does not tell whether the
    // widget was built.
    auto *w = page->findChild<QWidget *>(QLatin1String(name));
    return w && w->isVisible();
}

QStringList TestDentalChart::updates() const
{
    // Keeps only statements that begin with UPDATE, so the SELECT from loading does not disturb
    // the counts and the recorder need not be cleared first.
    return m_recorder->statements().filter(QRegularExpression(QStringLiteral("^UPDATE ")));
}

void TestDentalChart::expectNotice()
{
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().topDialog(), 10000);
    AlertDialog *notice = MessageLog::instance().topDialog();
    QCOMPARE(notice->title(), QString());
    QCOMPARE(notice->message(), QStringLiteral("No changes were made."));
    QCOMPARE(notice->actionLabels(), QStringList{QStringLiteral("OK")});
    QVERIFY(notice->actionButton(QStringLiteral("OK"))->styleSheet().contains(AppColors::css(AppColors::mainColor)));
    QVERIFY(MessageLog::instance().press(QStringLiteral("OK")));
    // Waits until the dialog has really closed, so that a following press on the page is not
    // caught by it.
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().openDialogs().isEmpty(), 10000);
}

void TestDentalChart::refuseUpdates()
{
    // The trigger raises an SQL error for each patient row about to be updated, so the UPDATE
    // reaches the server and fails there with the row left as it was. Reads still work, so the
    // page can load normally beforehand.
    m_db->exec(QStringLiteral("CREATE TRIGGER refuse_chart BEFORE UPDATE ON patientinfo FOR EACH ROW"
                              " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'chart refused'"));
    m_trigger = true;
}

// ---------------------------------------------------------------------------

void TestDentalChart::saveTable_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QString>("edit");     // what is typed before SAVE
    QTest::addColumn<QString>("expected"); // "nothing", "notice" or the stored text
    const QString storedChart = chartWith({{QStringLiteral("18u"), QStringLiteral("C")}});

    // With nothing stored and nothing typed there is no earlier chart to compare with, and SAVE
    // stays silent; the notice is for a chart that exists and was not changed.
    QTest::newRow("never stored, every cell empty") << false << "" << "nothing";
    QTest::newRow("never stored, one cell") << false << "55u=X" << kChartX;
    QTest::newRow("stored, no edit") << true << "" << "notice";
    // Two steps on one cell: 55u gets X and is then emptied. The content is compared, not the fact
    // that something was typed, so this counts as no change.
    QTest::newRow("stored, a character typed and deleted") << true << "55u=X,55u=" << "notice";
    QTest::newRow("stored, a mark replaced") << true << "18u=M"
                                             << chartWith({{QStringLiteral("18u"), QStringLiteral("M")}});
    // Clearing the last mark still stores the complete chart with empty values; the column does
    // not go back to NULL.
    QTest::newRow("stored, a mark cleared") << true << "18u=" << chartWith({});
}

void TestDentalChart::saveTable()
{
    QFETCH(bool, storedBefore);
    QFETCH(QString, edit);
    QFETCH(QString, expected);
    const QString before = chartWith({{QStringLiteral("18u"), QStringLiteral("C")}});
    if (storedBefore)
        seed(before);

    DentalChart *page = open();
    // Opening the page runs exactly one SELECT. The list is compared as a whole, so any extra
    // statement would fail here too.
    QCOMPARE(m_recorder->statements(),
             QStringList{QStringLiteral("SELECT dentalChart FROM patientinfo WHERE PatientID = 7;")});
    // An empty dentalChartList is how the state marks a chart that was never stored, and it
    // decides which way SAVE goes.
    QCOMPARE(page->state()->dentalChartList.isEmpty(), !storedBefore);
    // An empty edit gives no steps at all because empty parts are skipped. The inner split keeps
    // them, so "18u=" becomes "18u" and "", which clears the cell.
    for (const QString &step : edit.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = step.split(QLatin1Char('='));
        type(page, parts[0], parts[1]);
    }
    // Drops the SELECT from loading, so that the lists below hold only what SAVE sent.
    m_recorder->clear();
    pressSave(page);
    QVERIFY(waitIdle(page));

    // Neither case may send SQL or touch the column; they differ only in whether the user is told.
    if (expected == QLatin1String("nothing") || expected == QLatin1String("notice")) {
        if (expected == QLatin1String("notice"))
            expectNotice();
        else
            QVERIFY(MessageLog::instance().entries().isEmpty());
        QVERIFY(m_recorder->statements().isEmpty());
        QCOMPARE(stored(), storedBefore ? before : QStringLiteral("NULL"));
        return;
    }
    QCOMPARE(m_recorder->statements(),
             QStringList{QStringLiteral("UPDATE patientinfo SET dentalChart = %1 WHERE PatientID = 7;")
                             .arg(SqlParams::literal(expected))});
    QCOMPARE(stored(), expected);
    QVERIFY(MessageLog::instance().entries().isEmpty());
    QVERIFY(!page->state()->changesMade());
    // After a first save the list is filled as well, so from then on the page treats the chart as
    // stored.
    QVERIFY(!page->state()->dentalChartList.isEmpty());
}

void TestDentalChart::savedChartCountsAsUnchanged()
{
    // A chart stored on this page takes the change-detection way at once.
    DentalChart *page = open();
    type(page, QStringLiteral("55u"), QStringLiteral("X"));
    pressSave(page);
    QVERIFY(waitIdle(page));
    QCOMPARE(stored(), kChartX);
    QCOMPARE(page->cell(QStringLiteral("55u"))->text(), QStringLiteral("X"));
    // From here on any statement would come from the second press, which must find the chart equal
    // to what was just stored.
    m_recorder->clear();
    pressSave(page);
    expectNotice();
    QVERIFY(m_recorder->statements().isEmpty());
    pressBack(page);
    // Reaching depth 1 without a question shows that the save also cleared the unsaved state.
    QTRY_COMPARE_WITH_TIMEOUT(m_nav->depth(), 1, 10000);
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
}

void TestDentalChart::exactTextAndEscapes()
{
    // The sizes pin the compact form: a single added space or dropped key would change them.
    // Taking the X out of 55u leaves 1038 - 1 = 1037.
    QCOMPARE(kChartX.size(), 1038);
    const QString empty = chartWith({});
    QCOMPARE(empty.size(), 1037);
    QVERIFY(empty.startsWith(QStringLiteral(R"([{"upperTempTeeth":[{"55u":"","54u":"",)")));

    // A quote and a backslash are escaped, a non-ASCII mark is kept as it is,
    // and all come back from the column unchanged.
    DentalChart *page = open();
    type(page, QStringLiteral("11u"), QStringLiteral("\""));
    type(page, QStringLiteral("48l"), QStringLiteral("\\"));
    type(page, QStringLiteral("75u"), QStringLiteral("ñ"));
    pressSave(page);
    QVERIFY(waitIdle(page));
    // The expected marks are in their escaped form because chartWith puts them into JSON text: the
    // one character typed in 11u is stored as a backslash and a quote. After loading, the cells
    // show the single characters again.
    const QString expected = chartWith({{QStringLiteral("11u"), QStringLiteral(R"(\")")},
                                        {QStringLiteral("48l"), QStringLiteral(R"(\\)")},
                                        {QStringLiteral("75u"), QStringLiteral("ñ")}});
    QCOMPARE(stored(), expected);

    // Closing this page first makes the next one read the column again, so the checks below cover
    // decoding and not text left over in the widgets.
    m_nav.reset();
    PageTest::settleAfterClose();
    page = open();
    QCOMPARE(page->state()->dentalChartJSON, std::optional<QString>(expected));
    QCOMPARE(page->cell(QStringLiteral("11u"))->text(), QStringLiteral("\""));
    QCOMPARE(page->cell(QStringLiteral("48l"))->text(), QStringLiteral("\\"));
    QCOMPARE(page->cell(QStringLiteral("75u"))->text(), QStringLiteral("ñ"));
    m_recorder->clear();
    // A reloaded chart with escapes must compare equal to itself; if decoding and encoding did not
    // match, this press would send an UPDATE instead of showing the notice.
    pressSave(page);
    expectNotice();
}

void TestDentalChart::decodesAnyOrder()
{
    // Groups in another order, every row's keys backwards, and a later
    // object repeating a group, which is not read.
    const QString storedText =
        QStringLiteral("[") +
        QStringList{groupText(QStringLiteral("lowerPermTeeth"), reversed(kLowerPerm), {{"48l", "P"}}),
                    groupText(QStringLiteral("upperTempTeeth"), reversed(kUpperTemp), {{"55u", "T"}}),
                    groupText(QStringLiteral("lowerTempTeeth"), reversed(kLowerTemp), {{"71u", "L"}}),
                    groupText(QStringLiteral("upperPermTeeth"), reversed(kUpperPerm), {{"18u", "U"}}),
                    groupText(QStringLiteral("upperTempTeeth"), kUpperTemp, {{"55u", "Z"}})}
            .join(QLatin1Char(',')) +
        QStringLiteral("]");
    seed(storedText);
    DentalChart *page = open();
    QVERIFY(!page->state()->loadFailed);
    // Each mark is looked up inside its own section, so a group that landed under the wrong
    // heading would be noticed. The T expected in 55u also shows that the first upperTempTeeth
    // object wins over the later one with Z.
    const QList<QPair<const char *, QString>> marks = {{"section_upperTempTeeth", "55u"},
                                                       {"section_upperPermTeeth", "18u"},
                                                       {"section_lowerPermTeeth", "48l"},
                                                       {"section_lowerTempTeeth", "71u"}};
    const QStringList expectedMarks = {"T", "U", "P", "L"};
    for (qsizetype i = 0; i < marks.size(); ++i) {
        auto *section = page->findChild<QWidget *>(QLatin1String(marks[i].first));
        QVERIFY(section);
        auto *cell = section->findChild<QLineEdit *>(QStringLiteral("cell_") + marks[i].second);
        QVERIFY2(cell, marks[i].first);
        QCOMPARE(cell->text(), expectedMarks[i]);
    }
    // The cells follow the keys as read: 65u stands first in its row.
    auto *first = page->findChild<QWidget *>(QStringLiteral("section_upperTempTeeth"))
                      ->findChildren<QLineEdit *>(Qt::FindChildrenRecursively)
                      .first();
    QCOMPARE(first->objectName(), QStringLiteral("cell_65u"));
    QVERIFY(page->cell(QStringLiteral("65u"))->x() < page->cell(QStringLiteral("55u"))->x());

    // An edit is needed to get a new text written, since an unchanged chart sends nothing.
    type(page, QStringLiteral("11l"), QStringLiteral("N"));
    pressSave(page);
    QVERIFY(waitIdle(page));
    // On saving, the groups go back to the fixed order upper temporary, upper permanent, lower
    // temporary, lower permanent, and the repeated group disappears. Within each row the keys keep
    // the reversed order in which they were read.
    const QString expected =
        QStringLiteral("[") +
        QStringList{groupText(QStringLiteral("upperTempTeeth"), reversed(kUpperTemp), {{"55u", "T"}}),
                    groupText(QStringLiteral("upperPermTeeth"), reversed(kUpperPerm), {{"18u", "U"}, {"11l", "N"}}),
                    groupText(QStringLiteral("lowerTempTeeth"), reversed(kLowerTemp), {{"71u", "L"}}),
                    groupText(QStringLiteral("lowerPermTeeth"), reversed(kLowerPerm), {{"48l", "P"}})}
            .join(QLatin1Char(',')) +
        QStringLiteral("]");
    QCOMPARE(stored(), expected);
}

void TestDentalChart::failedLoad_data()
{
    QTest::addColumn<QString>("setUp"); // a stored text, or "no row" / "no column"
    QString oneRowGroup = chartWith({});
    // Closes the upperTempTeeth array after its u row and moves the l row under a key "x". The
    // text stays valid JSON and no tooth is lost, so only the check for two rows per group can
    // refuse it.
    oneRowGroup.replace(QStringLiteral(R"("65u":""},{"55l")"), QStringLiteral(R"("65u":""}],"x":[{"55l")"));

    QTest::newRow("no JSON") << "abc";
    QTest::newRow("an empty array") << "[]";
    QTest::newRow("an object") << "{}";
    QTest::newRow("a group missing")
        << QStringLiteral("[") + QStringList{groupText(QStringLiteral("upperTempTeeth"), kUpperTemp, {}),
                                             groupText(QStringLiteral("upperPermTeeth"), kUpperPerm, {}),
                                             groupText(QStringLiteral("lowerTempTeeth"), kLowerTemp, {})}
                                     .join(QLatin1Char(',')) +
               QStringLiteral("]");
    QTest::newRow("a group of one object") << oneRowGroup;
    // Still valid JSON with all groups and keys; only the type of one value is wrong, and that
    // alone must fail the load.
    QTest::newRow("a number for a mark") << chartWith({}).replace(QStringLiteral(R"("18u":"")"),
                                                                   QStringLiteral(R"("18u":7)"));
    QTest::newRow("no patient row") << "no row";
    QTest::newRow("the query fails") << "no column";
}

void TestDentalChart::failedLoad()
{
    QFETCH(QString, setUp);
    std::optional<QString> before;
    // These two words are instructions and not stored texts. They leave before unset, because
    // afterwards there is no row or no column to read back.
    if (setUp == QLatin1String("no row")) {
        m_db->exec(QStringLiteral("DELETE FROM patientinfo"));
    } else if (setUp == QLatin1String("no column")) {
        m_db->exec(QStringLiteral("ALTER TABLE patientinfo RENAME COLUMN dentalChart TO chartGone"));
        m_renamed = true;
    } else {
        seed(setUp);
        before = setUp;
    }

    DentalChart *page = open();
    DentalChartState *s = page->state();
    QVERIFY(!s->isLoading);
    QVERIFY(s->loadFailed);
    // Each kind of failure gives the same single message, whether the text, the row or the query
    // is at fault.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred")});
    // The bar stands in the window, however fast the failure came.
    auto *bar = m_nav->findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    QVERIFY(bar && bar->isVisible());
    QVERIFY(shows(page, "backButton"));
    QVERIFY(!shows(page, "saveButton"));
    QVERIFY(!shows(page, "pageSpinner"));
    QVERIFY(page->findChildren<QLineEdit *>().isEmpty());
    // Even a SAVE that came through sends nothing.
    page->save();
    spinFor(50);
    QVERIFY(updates().isEmpty());
    if (before)
        QCOMPARE(stored(), *before);
    // The way back needs no confirmation.
    pressBack(page);
    QTRY_COMPARE_WITH_TIMEOUT(m_nav->depth(), 1, 10000);
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
}

void TestDentalChart::failedSave_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::newRow("stored chart") << true;
    QTest::newRow("never stored") << false;
}

void TestDentalChart::failedSave()
{
    QFETCH(bool, storedBefore);
    const QString before = chartWith({{QStringLiteral("18u"), QStringLiteral("C")}});
    if (storedBefore)
        seed(before);
    DentalChart *page = open();
    DentalChartState *s = page->state();
    // Set up only after seeding and loading, so that the UPDATE sent by SAVE is the first one to
    // be refused.
    refuseUpdates();
    type(page, QStringLiteral("55u"), QStringLiteral("X"));
    pressSave(page);
    QVERIFY(waitIdle(page));
    // One UPDATE was sent and refused; the page does not try again by itself.
    QCOMPARE(updates().size(), 1);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred")});
    QCOMPARE(stored(), storedBefore ? before : QStringLiteral("NULL"));
    // The edit stays on screen and unsaved.
    QCOMPARE(page->cell(QStringLiteral("55u"))->text(), QStringLiteral("X"));
    QVERIFY(s->changesMade());
    // A refused first save must not make the chart count as stored: the list stays empty if it was
    // empty before, so the state keeps matching the column.
    QCOMPARE(s->dentalChartList.isEmpty(), !storedBefore);
    pressBack(page);
    QTRY_VERIFY_WITH_TIMEOUT(PageTest::dialogTitled(QStringLiteral("UNSAVED CHANGES")), 10000);
    QVERIFY(MessageLog::instance().press(QStringLiteral("Cancel")));
    spinFor(20);
    QCOMPARE(m_nav->currentPage(), page);

    // Removes the cause and lowers the flag, so cleanup does not drop the trigger again. The same
    // page must now be able to save without any new typing.
    m_db->exec(QStringLiteral("DROP TRIGGER refuse_chart"));
    m_trigger = false;
    pressSave(page);
    QVERIFY(waitIdle(page));
    // With a stored chart the new X joins the C that was there before; without one the result is
    // the new chart with X alone.
    const QString expected = storedBefore ? chartWith({{QStringLiteral("55u"), QStringLiteral("X")},
                                                       {QStringLiteral("18u"), QStringLiteral("C")}})
                                          : kChartX;
    QCOMPARE(stored(), expected);
    QVERIFY(!s->changesMade());
}

void TestDentalChart::leaving()
{
    seed(chartWith({{QStringLiteral("18u"), QStringLiteral("C")}}));
    DentalChart *page = open();
    type(page, QStringLiteral("18u"), QStringLiteral("M"));
    pressBack(page);
    QTRY_VERIFY_WITH_TIMEOUT(PageTest::dialogTitled(QStringLiteral("UNSAVED CHANGES")), 10000);
    AlertDialog *ask = PageTest::dialogTitled(QStringLiteral("UNSAVED CHANGES"));
    QCOMPARE(ask->message(), QStringLiteral("Do you want to go back without saving your changes?"));
    QCOMPARE(ask->actionLabels(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Yes")}));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Cancel")));
    spinFor(20);
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(page->cell(QStringLiteral("18u"))->text(), QStringLiteral("M"));

    // A QPointer turns null when its object is deleted, which is how the test sees that leaving
    // destroys the page and does not merely hide it.
    QPointer<DentalChart> gone(page);
    pressBack(page);
    QVERIFY(MessageLog::instance().press(QStringLiteral("Yes")));
    QTRY_COMPARE_WITH_TIMEOUT(m_nav->depth(), 1, 10000);
    PageTest::settleAfterClose();
    QVERIFY(!gone);
    QVERIFY(updates().isEmpty());

    // Opened again, it shows what is stored: the edit is gone.
    auto *again = new DentalChart(kName, kPatient);
    // Pushed onto the navigator already in use, because open() would build a new one. The patient
    // is the same, so an edit kept anywhere outside the closed page would show up here.
    m_nav->push(again);
    QVERIFY(waitIdle(again));
    QCOMPARE(again->cell(QStringLiteral("18u"))->text(), QStringLiteral("C"));
    QVERIFY(!again->state()->changesMade());
}

void TestDentalChart::oneCharacterPerCell()
{
    // A stored mark of two characters shows its first and is kept while its
    // cell is not typed in.
    seed(chartWith({{QStringLiteral("18u"), QStringLiteral("AB")}}));
    DentalChart *page = open();
    QCOMPARE(page->cell(QStringLiteral("18u"))->text(), QStringLiteral("A"));
    // Showing only the first of two stored characters must not count as an edit, or merely opening
    // such a chart would ask about unsaved changes.
    QVERIFY(!page->state()->changesMade());

    QLineEdit *cell = page->cell(QStringLiteral("55u"));
    PageTest::type(cell, QStringLiteral("X"));
    // keyClicks adds to the text already there, unlike PageTest::type, so the Y meets a full cell
    // and is refused.
    QTest::keyClicks(cell, QStringLiteral("Y"));
    QCOMPARE(cell->text(), QStringLiteral("X"));
    // Pasted: two characters are refused whole, one is taken.
    QLineEdit *other = page->cell(QStringLiteral("54u"));
    other->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("YZ"));
    QTest::keyClick(other, Qt::Key_V, Qt::ControlModifier);
    // The cell stays empty and does not take the Y, so a paste that is too long is not cut down to
    // fit.
    QCOMPARE(other->text(), QString());
    QTest::keyClick(cell, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(cell->text(), QStringLiteral("X"));
    // An emoji is one character, two UTF-16 units.
    const QString tooth = QStringLiteral("\U0001F9B7");
    QGuiApplication::clipboard()->setText(tooth);
    QTest::keyClick(other, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(other->text(), tooth);

    pressSave(page);
    QVERIFY(waitIdle(page));
    // Cell 18u was never typed in, so its full "AB" is written back although the screen showed
    // only "A".
    QCOMPARE(stored(), chartWith({{QStringLiteral("55u"), QStringLiteral("X")},
                                  {QStringLiteral("54u"), tooth},
                                  {QStringLiteral("18u"), QStringLiteral("AB")}}));
}

void TestDentalChart::saveWaitsForTheChangePass()
{
    // Another change holds the program's pass: SAVE waits behind it, busy,
    // and a second press meanwhile sends nothing more.
    DentalChart *page = open();
    type(page, QStringLiteral("55u"), QStringLiteral("X"));
    // The test takes the pass itself and so plays the part of the other change. The page's save
    // cannot get past the gate until release() below.
    ChangeGate::Pass pass = runTask(ChangeGate::enter());
    pressSave(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->state()->isLoading && shows(page, "pageSpinner"), 10000);
    QVERIFY(!shows(page, "saveButton"));
    QVERIFY(!shows(page, "backButton"));
    // The button is hidden by now, so a second press is made by calling save() directly. It must
    // be ignored, not queued: after the release exactly one UPDATE is counted.
    page->save();
    QVERIFY(updates().isEmpty());
    pass.release();
    QVERIFY(waitIdle(page));
    QCOMPARE(updates().size(), 1);
    QCOMPARE(stored(), kChartX);
    // The page must also give back the pass it received, or every later change in the program
    // would wait for good.
    QVERIFY(!ChangeGate::busy());
}

void TestDentalChart::screen()
{
    seed(chartWith({{QStringLiteral("38l"), QStringLiteral("Q")}}));
    // While busy (the read held by a lock): the title bar and the spinner only.
    m_db->exec(QStringLiteral("LOCK TABLES patientinfo WRITE"));
    auto *page = new DentalChart(kName, kPatient);
    m_nav = PageTest::showOnNavigator(page, QSize(1000, 700));
    QTRY_VERIFY_WITH_TIMEOUT(page->state()->isLoading && shows(page, "pageSpinner"), 10000);
    // During the first load the back button and the cells do not exist at all, so findChild is
    // used here rather than shows().
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("backButton")));
    QVERIFY(!page->findChild<QLineEdit *>());
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(waitIdle(page));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("patientName"))->text(), kName);

    // The order on screen differs from the stored one: the lower permanent teeth come before the
    // lower temporary ones here, and after them in the text.
    const QList<QPair<QString, QList<int>>> sections = {{QStringLiteral("upperTempTeeth"), kUpperTemp},
                                                        {QStringLiteral("upperPermTeeth"), kUpperPerm},
                                                        {QStringLiteral("lowerPermTeeth"), kLowerPerm},
                                                        {QStringLiteral("lowerTempTeeth"), kLowerTemp}};
    const QStringList headings = {"UPPER TEMPORARY TEETH", "UPPER PERMANENT TEETH", "LOWER PERMANENT TEETH",
                                  "LOWER TEMPORARY TEETH"};
    // Starting at -1 lets the first section stand at y 0; each later one must begin below the
    // bottom of the one before.
    int lastBottom = -1;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        auto *section = page->findChild<QWidget *>(QStringLiteral("section_") + sections[i].first);
        QVERIFY(section);
        QCOMPARE(section->findChild<QLabel *>(QStringLiteral("heading"))->text(), headings[i]);
        QVERIFY(section->y() > lastBottom);
        lastBottom = section->geometry().bottom();
        const QList<QLabel *> numbers =
            section->findChild<QWidget *>(QStringLiteral("toothNumbers"))->findChildren<QLabel *>();
        QCOMPARE(numbers.size(), sections[i].second.size());
        for (qsizetype c = 0; c < numbers.size(); ++c) {
            const int tooth = sections[i].second[c];
            QLineEdit *upper = page->cell(QString::number(tooth) + QLatin1Char('u'));
            QLineEdit *lower = page->cell(QString::number(tooth) + QLatin1Char('l'));
            QVERIFY(upper && lower);
            QCOMPARE(numbers[c]->text(), QString::number(tooth));
            // Each number stands under its column, the u row above the l row.
            const QPoint top = upper->mapTo(page, QPoint(0, 0));
            const QPoint below = lower->mapTo(page, QPoint(0, 0));
            const QPoint number = numbers[c]->mapTo(page, QPoint(0, 0));
            QCOMPARE(upper->width(), 30);
            QCOMPARE(below.x(), top.x());
            QCOMPARE(number.x(), top.x());
            QCOMPARE(below.y(), top.y() + upper->height());
            QVERIFY(number.y() > below.y());
        }
    }
    // The four groups have 10 + 16 + 16 + 10 = 52 teeth, and with a u and an l cell for each that
    // makes 104.
    QCOMPARE(page->findChildren<QLineEdit *>().size(), 104);
    QCOMPARE(page->cell(QStringLiteral("38l"))->text(), QStringLiteral("Q"));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("saveButton"))->y() > lastBottom);
}

void TestDentalChart::dialOpensTheChart()
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"), {QStringLiteral("Main")});
    // The viewer takes its patient from the shared selection, so the id has to be set before the
    // viewer is created. It is the row inserted by init(), which is where the name checked below
    // comes from.
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(kPatient));
    auto *viewer = new ViewRecord;
    m_nav = PageTest::showOnNavigator(viewer, QSize(1000, 700));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    SpeedDial *dial = viewer->speedDial();
    QVERIFY(dial);
    // The dial is opened before an entry is triggered, in the order a user would do it.
    dial->setOpen(true);
    dial->trigger(1); // "Dental Chart"
    QVERIFY(PageTest::waitUntil([this] { return qobject_cast<DentalChart *>(m_nav->currentPage()); }));
    auto *chart = qobject_cast<DentalChart *>(m_nav->currentPage());
    // The chart must receive both values from the viewer: the name for its title and the id for
    // its query.
    QCOMPARE(chart->pxName(), kName);
    QCOMPARE(chart->pxID(), kPatient);
    QVERIFY(waitIdle(chart));
    // Nothing was typed, so no question comes up and the viewer is the current page again.
    pressBack(chart);
    QCOMPARE(m_nav->currentPage(), viewer);
}

QTEST_MAIN(TestDentalChart)
#include "test_dental_chart.moc"
