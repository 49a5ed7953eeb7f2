/*
 * Works the Expenses page through its own widgets and checks the outcome in three places: what the
 * page shows, which statements were sent, and what the database holds. init() empties the tables
 * and fixes today at 15 March 2026, so the dates in the rows below have a known meaning. Most
 * tests then call open(), which signs a role in and waits for the branches, and choose(), which
 * picks a branch and waits for its expenses. The fixed day, the default locale and the triggers
 * outlast a single test, so cleanup() puts them back.
 */
#include "pages/expenses/expense_query.h"
#include "pages/expenses/expenses.h"
#include "utils/day_picker.h"
#include "utils/floating_add_button.h"
#include "utils/format.h"
#include "utils/spinner.h"

#include "inventory_test.h"
#include "support/task_runner.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

// "Expenses" against the run's test server: the month's range as the server
// compares it, what each role sees and sums, the add dialog's entry rules
// and what an add stores, the Admin's delete, overtaken loads and failures.
class TestExpenses final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_fx.start(); }
    void cleanupTestCase() { m_fx.stop(); }
    void init();
    void cleanup();

    void monthRanges_data();
    void monthRanges();
    void decemberEndsOnTheFirstOfJanuary();
    void whatEachRoleSees_data();
    void whatEachRoleSees();
    void branchLists_data();
    void branchLists();
    void monthPicker();
    void addStoresWhatWasTyped();
    void amountsThatDoNotRead_data();
    void amountsThatDoNotRead();
    void adminDatesAnExpenseUnderAnotherLocale();
    void deleteIsTheAdminsOnly();
    void failedChanges_data();
    void failedChanges();
    void overtakenLoadShowsTheLatestChoice();
    void branchSpinnerStandsAloneWhileBranchesLoad();

private:
    Expenses *open(const QString &role, const QStringList &dental = {"North", "South"});
    void choose(Expenses *page, const QString &branch);
    // The branch list and the expenses load separately, and a page is at rest only when both are
    // done. This is the condition most tests hand to settle().
    static bool idle(Expenses *page) { return !page->isLoading() && !page->isLoadingBranches(); }
    static QStringList column(Expenses *page, const QString &key);
    QLabel *todayLabel(Expenses *page) { return page->findChild<QLabel *>(QStringLiteral("todayTotal")); }

    InventoryFixture m_fx;
};

namespace {
const QString kError = QStringLiteral("An error has occurred");
// March 2026 is therefore "this month" in the tests, and 28 February lies in the month before.
// monthPicker() sets a day of its own.
const QDate kToday(2026, 3, 15);
} // namespace

void TestExpenses::init()
{
    m_fx.reset({"branches", "expenses"});
    m_fx.db().exec("INSERT INTO branches (branch) VALUES ('North'), ('South')");
    // Set before a page is opened, because the page takes its first month and its idea of today
    // from it.
    Format::setTodayForTests(kToday);
}

void TestExpenses::cleanup()
{
    // The page is closed first, so none is open while the day and the locale are put back.
    m_fx.close();
    Format::setTodayForTests(std::nullopt);
    // One test makes German the default for the whole process; without this the tests after it
    // would run under German too.
    QLocale::setDefault(QLocale::c());
    // A trigger left behind would refuse the rows the next tests insert. cleanup() also runs after
    // a failed test, and IF EXISTS lets it pass where no trigger was made.
    m_fx.db().exec("DROP TRIGGER IF EXISTS expenses_refuse_insert");
    m_fx.db().exec("DROP TRIGGER IF EXISTS expenses_refuse_delete");
}

Expenses *TestExpenses::open(const QString &role, const QStringList &dental)
{
    // The optical list stays empty: tests that need one sign in by themselves instead of through
    // here.
    PageTest::signIn(role, QStringLiteral("Dental"), dental, {});
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Rosa Encoder"));
    auto *page = m_fx.open<Expenses>();
    // QVERIFY can't be used in a function that returns a value, so a timeout isn't reported here
    // but shows in the checks that follow.
    PageTest::waitUntil([page] { return !page->isLoadingBranches(); });
    return page;
}

void TestExpenses::choose(Expenses *page, const QString &branch)
{
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), branch);
    // Waits until the load started by the choice is over, so callers can read the rows at once.
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
}

// Returns the cells of one column from top to bottom, so comparing the list checks the order of
// the rows as well as their content.
QStringList TestExpenses::column(Expenses *page, const QString &key)
{
    QStringList texts;
    for (const DataTable::Row &row : page->table()->rows())
        texts << row.value(key);
    return texts;
}

// ---------------------------------------------------------------------------

void TestExpenses::monthRanges_data()
{
    // Any day of the month will do: the rows pass a first, a middle and a last day.
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("December: the first of January next") << QDate(2025, 12, 31) << "2025-12-01" << "2026-01-01";
    QTest::newRow("leap February") << QDate(2024, 2, 29) << "2024-02-01" << "2024-03-01";
    QTest::newRow("February") << QDate(2025, 2, 10) << "2025-02-01" << "2025-03-01";
    QTest::newRow("January") << QDate(2026, 1, 1) << "2026-01-01" << "2026-02-01";
}

void TestExpenses::monthRanges()
{
    QFETCH(QDate, month);
    QFETCH(QString, start);
    QFETCH(QString, end);
    // The end is the first day of the next month and is itself left out. No month length is needed
    // this way: for 29 February 2024 the range is 2024-02-01 up to but not including 2024-03-01,
    // and for December the year moves on as well.
    const ExpenseQuery::MonthRange range = ExpenseQuery::monthRange(month);
    QCOMPARE(range.start, start);
    QCOMPARE(range.end, end);
}

void TestExpenses::decemberEndsOnTheFirstOfJanuary()
{
    // One row on each side of both edges. 1 and 31 December belong to the month; 30 November and 1
    // January don't, and "after" would be listed if the end were counted in.
    m_fx.db().exec("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) VALUES"
                   " ('2025-11-30', 'before', 1, 'x', 'North'), ('2025-12-01', 'first', 2, 'x', 'North'),"
                   " ('2025-12-31', 'last', 3, 'x', 'North'), ('2026-01-01', 'after', 4, 'x', 'North')");
    Expenses *page = open(QStringLiteral("Admin"));
    // The month is set before a branch is chosen. With no branch there is nothing to load, so the
    // check below finds a single select, already for December.
    page->showMonth(QDate(2025, 12, 1));
    choose(page, QStringLiteral("North"));
    // The statement below has no ORDER BY, so newest first is arranged on the program's side.
    QCOMPARE(column(page, QStringLiteral("purpose")), (QStringList{"last", "first"}));
    QCOMPARE(column(page, QStringLiteral("dateShown")), (QStringList{"December 31", "December 1"}));
    // Compares the whole text, line breaks included, so a change to the wording or layout of the
    // query has to be made here too.
    QCOMPARE(m_fx.sent(QStringLiteral("SELECT expenseId")),
             QStringList{"SELECT expenseId, expenseDate, purpose, amount, addedBy, branch\nFROM expenses\n"
                         "WHERE branch = 'North'\nAND expenseDate >= '2025-12-01'\nAND expenseDate < '2026-01-01'\n"});
    QCOMPARE(page->monthText(), QStringLiteral("December 2025"));
    // The total is for the fixed day in March 2026, not for the month shown, and no row has that
    // date.
    QCOMPARE(todayLabel(page)->text(), QStringLiteral("Today: 0.00"));
}

void TestExpenses::whatEachRoleSees_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QDate>("month"); // none: the page's own, this month
    QTest::addColumn<QStringList>("purposes");
    QTest::addColumn<QString>("today"); // empty: not shown
    QTest::addColumn<bool>("deleteOffered");

    // Both rows have the same date, so the higher id comes first: 3 before 1. The row with no
    // amount, id 4, isn't in the list of these roles, while the Admin's list has it on top.
    const QStringList todays{"later today", "today"};
    QTest::newRow("Receptionist: today only, no total") << "Receptionist" << QDate() << todays << "" << false;
    QTest::newRow("Supervisor: today only, no total") << "Supervisor" << QDate() << todays << "" << false;
    QTest::newRow("Branch Head: today only, the total") << "Branch Head" << QDate() << todays << "Today: 150.30"
                                                        << false;
    // The total adds only the rows dated today, 100.1 + 50.2 = 150.3. The 20 from 1 March is
    // listed but not counted.
    QTest::newRow("Admin, this month: all, newest first, the unreadable amount listed but not summed")
        << "Admin" << QDate() << QStringList{"no amount", "later today", "today", "earlier this month"}
        << "Today: 150.30" << true;
    // The total comes from the rows loaded for the month shown. February has none dated today, so
    // it is 0.00 even though today's expenses are in the database.
    QTest::newRow("Admin, a past month: its rows, today's total 0")
        << "Admin" << QDate(2026, 2, 1) << QStringList{"last month"} << "Today: 0.00" << true;
}

void TestExpenses::whatEachRoleSees()
{
    QFETCH(QString, role);
    QFETCH(QDate, month);
    QFETCH(QStringList, purposes);
    QFETCH(QString, today);
    QFETCH(bool, deleteOffered);
    // A sum that shows binary noise unless rounded: 100.1 + 50.2.
    m_fx.db().exec("INSERT INTO expenses (expenseId, expenseDate, purpose, amount, addedBy, branch) VALUES"
                   " (1, '2026-03-15', 'today', 100.1, 'x', 'North'),"
                   " (2, '2026-03-01', 'earlier this month', 20, 'x', 'North'),"
                   " (3, '2026-03-15', 'later today', 50.2, 'x', 'North'),"
                   " (4, '2026-03-15', 'no amount', NULL, 'x', 'North'),"
                   " (5, '2026-03-15', 'other branch', 7, 'x', 'South'),"
                   " (6, '2026-02-28', 'last month', 9, 'x', 'North')");
    Expenses *page = open(role);
    QVERIFY(!page->findChild<FloatingAddButton *>()->isVisible());
    // An invalid date means the row keeps the month the page opened on.
    if (month.isValid())
        page->showMonth(month);
    // The 7 stored under South must now appear neither in the list nor in the total.
    choose(page, QStringLiteral("North"));
    QCOMPARE(column(page, QStringLiteral("purpose")), purposes);
    QCOMPARE(todayLabel(page)->isVisible(), !today.isEmpty());
    if (!today.isEmpty())
        QCOMPARE(todayLabel(page)->text(), today);
    // Only an Admin can move to another month.
    QCOMPARE(page->findChild<QToolButton *>(QStringLiteral("monthArrow"))->isVisible(), role == "Admin");
    QVERIFY(page->findChild<FloatingAddButton *>()->isVisible());
    QVERIFY(page->table()->isVisible());
    // Saves pictures only when the variable names a folder. Rows with a month of their own are
    // skipped, or the second Admin row would write over the picture of the first. The dialog
    // opened for the second picture is cancelled, so the steps below find none in the way.
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty() && !month.isValid()) {
        page->window()->grab().save(QDir(dir).filePath(QStringLiteral("expenses-%1.png").arg(role)));
        page->findChild<FloatingAddButton *>()->click();
        page->window()->grab().save(QDir(dir).filePath(QStringLiteral("expenses-add-%1.png").arg(role)));
        QVERIFY(InventoryFixture::press(QStringLiteral("CANCEL")));
    }

    // The same gesture is made for every role; only the Admin gets a dialog, and it is cancelled
    // so that nothing is deleted.
    page->table()->longPress(0);
    QCOMPARE(InventoryFixture::dialogOpen(QStringLiteral("CONFIRM RECORD DELETE")), deleteOffered);
    if (deleteOffered)
        QVERIFY(InventoryFixture::press(QStringLiteral("CANCEL")));

    // Back to no branch: no table, no total, no "+".
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), Expenses::selectBranch);
    QVERIFY(!page->table()->isVisible());
    QVERIFY(!todayLabel(page)->isVisible());
    QVERIFY(!page->findChild<FloatingAddButton *>()->isVisible());
}

void TestExpenses::branchLists_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("shown");
    // An Admin's list comes from the branches table and takes no notice of the lists in the
    // session.
    QTest::newRow("Admin: the branches as returned")
        << "Admin" << "Dental" << QStringList{"Select Branch", "North", "South"};
    // The first appearance decides the place: South, Gone, South, North, Gone becomes South, Gone,
    // North. "Gone" is not in the branches table and is listed all the same, as the session's list
    // isn't compared with it.
    QTest::newRow("dental list, repeats removed")
        << "Receptionist" << "Dental" << QStringList{"Select Branch", "South", "Gone", "North"};
    QTest::newRow("optical list") << "Supervisor" << "Optical" << QStringList{"Select Branch", "Eastwood"};
    // Here even the "Select Branch" entry is missing.
    QTest::newRow("no department: nothing") << "Branch Head" << "None" << QStringList{};
}

void TestExpenses::branchLists()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QStringList, shown);
    // Signs in directly because open() would leave the optical list empty.
    PageTest::signIn(role, department, {"South", "Gone", "South", "North", "Gone"}, {"Eastwood", "Eastwood"});
    auto *page = m_fx.open<Expenses>();
    QVERIFY(PageTest::waitUntil([page] { return !page->isLoadingBranches(); }));
    QStringList got = page->branchList();
    // The server may return the branches in any order, so they are sorted for the comparison. The
    // first entry stays out of it, as "Select Branch" has to be on top.
    if (role == "Admin")
        std::sort(got.begin() + 1, got.end());
    QCOMPARE(got, shown);
    // Only the Admin's list costs a statement; the other roles are served from the session.
    QCOMPARE(m_fx.sent().isEmpty(), role != "Admin");
}

void TestExpenses::monthPicker()
{
    // Replaces the day set by init(), before the page is opened. In December the limit of one year
    // ahead falls in the last month of 2027, so all of that year's months are within reach.
    Format::setTodayForTests(QDate(2026, 12, 14));
    Expenses *page = open(QStringLiteral("Admin"));
    QCOMPARE(page->monthText(), QStringLiteral("December 2026"));
    page->findChild<QToolButton *>(QStringLiteral("monthArrow"))->click();
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; }));
    AlertDialog *picker = MessageLog::instance().topDialog();
    QCOMPARE(picker->objectName(), QStringLiteral("monthPicker"));
    auto *year = picker->findChild<QLabel *>(QStringLiteral("monthPickerYear"));
    // Looks in the first dialog only, since it holds that pointer; the dialogs opened later are
    // searched directly.
    auto month = [picker](int m) { return picker->findChild<QPushButton *>(QStringLiteral("month_%1").arg(m)); };
    QCOMPARE(year->text(), QStringLiteral("2026"));
    // The last month offered holds the day a year from now: December 2027.
    auto *next = picker->findChild<QToolButton *>(QStringLiteral("monthPickerNextYear"));
    next->click();
    QCOMPARE(year->text(), QStringLiteral("2027"));
    QVERIFY(month(12)->isEnabled());
    QVERIFY(!next->isEnabled());
    auto *previous = picker->findChild<QToolButton *>(QStringLiteral("monthPickerPreviousYear"));
    // Goes back until the button disables itself, nine clicks from 2027 to 2018.
    while (previous->isEnabled())
        previous->click();
    QCOMPARE(year->text(), QStringLiteral("2018"));
    QVERIFY(month(1)->isEnabled());
    // A month is really picked before the cancel, so there is a choice to be thrown away.
    month(3)->click();
    QVERIFY(InventoryFixture::press(QStringLiteral("CANCEL")));
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().topDialog() == nullptr; }));
    // Gives a late change time to arrive; with nothing expected, there is no condition to wait
    // for.
    spinFor(20);
    QCOMPARE(page->monthText(), QStringLiteral("December 2026")); // a cancel changes nothing

    choose(page, QStringLiteral("North"));
    // Forgets the load made by choosing North, so the count below is that of the month change
    // alone.
    m_fx.recorder().clear();
    page->findChild<QToolButton *>(QStringLiteral("monthArrow"))->click();
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; }));
    picker = MessageLog::instance().topDialog();
    // The dialog starts at 2026, so one step back and the second month give February 2025.
    picker->findChild<QToolButton *>(QStringLiteral("monthPickerPreviousYear"))->click();
    picker->findChild<QPushButton *>(QStringLiteral("month_2"))->click();
    QVERIFY(InventoryFixture::press(QStringLiteral("OK")));
    QVERIFY(PageTest::waitUntil([page] { return page->monthText() == QLatin1String("February 2025"); }));
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    // One change of month costs exactly one load, already with the new range.
    QCOMPARE(m_fx.sent(QStringLiteral("SELECT expenseId")).size(), 1);
    QVERIFY(m_fx.sent(QStringLiteral("SELECT expenseId")).first().contains(
        QLatin1String("expenseDate >= '2025-02-01'\nAND expenseDate < '2025-03-01'")));

    // It opens on the current month again, not on the one shown.
    page->findChild<QToolButton *>(QStringLiteral("monthArrow"))->click();
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; }));
    QCOMPARE(MessageLog::instance().topDialog()->findChild<QLabel *>(QStringLiteral("monthPickerYear"))->text(),
             QStringLiteral("2026"));
    QVERIFY(InventoryFixture::press(QStringLiteral("CANCEL")));
}

void TestExpenses::addStoresWhatWasTyped()
{
    // A role other than Admin, so the date stays today's and can't be edited.
    Expenses *page = open(QStringLiteral("Receptionist"));
    choose(page, QStringLiteral("South"));
    page->findChild<FloatingAddButton *>()->click();
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Expenses")));
    QCOMPARE(InventoryFixture::entry("dateField")->text(), QStringLiteral("Mar 15, 2026"));
    QVERIFY(InventoryFixture::entry("dateField")->isReadOnly());
    QVERIFY(InventoryFixture::entry("dateField")->actions().isEmpty()); // no picker but for an Admin
    QCOMPARE(InventoryFixture::entry("branchField")->text(), QStringLiteral("South"));
    QVERIFY(InventoryFixture::entry("branchField")->isReadOnly());
    // Quotes, a backslash and a word with a colon would end a text literal, be swallowed as an
    // escape or be taken for a placeholder if they went into the statement as they are. The
    // purpose must come back character for character.
    const QString purpose = QStringLiteral("Ink 'n' toner \\ for :branch \"A4\"");
    InventoryFixture::entry("purposeField")->setText(purpose);
    // Typing drops the letter, the minus and the blank, which leaves 123.50.
    PageTest::type(InventoryFixture::entry("amountField"), QStringLiteral("1a2-3.5 0"));
    QCOMPARE(InventoryFixture::entry("amountField")->text(), QStringLiteral("123.50"));

    bool heldDuringReload = false;
    // Looks at the gate at the moment the reload is sent: the add must still hold the pass then,
    // so no other change can slip in between the write and the reload. The hook stays in place
    // when the record is cleared on the next line.
    m_fx.recorder().before(QStringLiteral("SELECT expenseId"), [&] { heldDuringReload = ChangeGate::busy(); });
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press(QStringLiteral("ADD")));
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    QVERIFY(heldDuringReload);
    // One press of ADD makes one write.
    QCOMPARE(m_fx.changes().size(), 1);
    const auto rows = m_fx.db().rows("SELECT expenseDate, purpose, amount, addedBy, branch FROM expenses");
    QCOMPARE(rows.size(), 1);
    // The date is stored in ISO form although the field shows "Mar 15, 2026", and the name comes
    // from the session.
    QCOMPARE(rows.first(), (QList<std::optional<QString>>{"2026-03-15", purpose, "123.5", "Rosa Encoder", "South"}));
    QVERIFY(InventoryFixture::shown(QStringLiteral("Recorded")));
    QCOMPARE(column(page, QStringLiteral("purpose")), QStringList{purpose});
    QCOMPARE(column(page, QStringLiteral("addedBy")), QStringList{"Rosa Encoder"});

    // No name in the session, an empty purpose.
    AccInfo::acc->remove(SessionKeys::name);
    page->findChild<FloatingAddButton *>()->click();
    // The dialog starts empty again and doesn't keep the purpose of the last add.
    QVERIFY(InventoryFixture::entry("purposeField")->text().isEmpty());
    PageTest::type(InventoryFixture::entry("amountField"), QStringLiteral("5"));
    QVERIFY(InventoryFixture::press(QStringLiteral("ADD")));
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    // CONCAT gives NULL as soon as one part is NULL. Getting a text back proves that the purpose
    // was stored as an empty string and the missing name as the word "null".
    QCOMPARE(m_fx.db().scalar("SELECT CONCAT('[', purpose, '|', addedBy, ']') FROM expenses WHERE amount = 5"),
             QStringLiteral("[|null]"));
}

void TestExpenses::amountsThatDoNotRead_data()
{
    // Texts built only from digits and points that still don't give a usable number. The last is a
    // 1 with 400 zeros, where a double ends near 1.8e308.
    QTest::addColumn<QString>("amount");
    QTest::newRow("empty") << "";
    QTest::newRow("a lone point") << ".";
    QTest::newRow("two points") << "1.2.3";
    QTest::newRow("beyond a double") << QString(QStringLiteral("1") + QString(400, QLatin1Char('0')));
}

void TestExpenses::amountsThatDoNotRead()
{
    QFETCH(QString, amount);
    Expenses *page = open(QStringLiteral("Admin"));
    choose(page, QStringLiteral("North"));
    page->findChild<FloatingAddButton *>()->click();
    // A purpose is filled in so that the test can see below that the refused ADD didn't clear the
    // entries.
    InventoryFixture::entry("purposeField")->setText(QStringLiteral("kept"));
    InventoryFixture::entry("amountField")->setText(amount);
    QCOMPARE(InventoryFixture::entry("amountField")->text(), amount); // the entry takes it
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press(QStringLiteral("ADD")));
    // Nothing should happen, so there is nothing to wait for; the pause gives a wrongly sent
    // statement time to show up.
    spinFor(100);
    QVERIFY(m_fx.recorder().statements().isEmpty());
    QVERIFY(MessageLog::instance().barTexts().isEmpty());
    // The dialog stays open, and the user can correct the amount without typing the rest again.
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Expenses")));
    QCOMPARE(InventoryFixture::entry("purposeField")->text(), QStringLiteral("kept"));
    QVERIFY(InventoryFixture::press(QStringLiteral("CANCEL")));
}

void TestExpenses::adminDatesAnExpenseUnderAnotherLocale()
{
    // Under German the month would read "Mai" and the decimal sign would be a comma. The checks
    // for "May 3, 2025" and the typed 12.5 therefore fail if any of these steps follows the
    // default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Expenses *page = open(QStringLiteral("Admin"));
    choose(page, QStringLiteral("North"));
    page->findChild<FloatingAddButton *>()->click();
    QLineEdit *date = InventoryFixture::entry("dateField");
    QCOMPARE(date->text(), QStringLiteral("Mar 15, 2026"));
    // The one action on the field opens the day picker; a Receptionist's field has none.
    QCOMPARE(date->actions().size(), 1);
    date->actions().first()->trigger();
    DayPicker *picker = nullptr;
    // The picker belongs to the window and not to the page, so it is looked for there.
    QVERIFY(PageTest::waitUntil([&] { return (picker = page->window()->findChild<DayPicker *>()) != nullptr; }));
    QCOMPARE(picker->calendar()->selectedDate(), kToday);
    QCOMPARE(picker->calendar()->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    // Stands for the user's choice of a day in the calendar.
    picker->accept(QDate(2025, 5, 3));
    QVERIFY(PageTest::waitUntil([date] { return date->text() == QLatin1String("May 3, 2025"); }));
    PageTest::type(InventoryFixture::entry("amountField"), QStringLiteral("12.5"));
    QVERIFY(InventoryFixture::press(QStringLiteral("ADD")));
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    QCOMPARE(m_fx.db().scalar("SELECT expenseDate FROM expenses"), QStringLiteral("2025-05-03"));
    // Stored in another month: not listed in this one, listed in its own.
    QVERIFY(page->expenseRows().isEmpty());
    // With a branch already chosen, changing the month starts a load by itself.
    page->showMonth(QDate(2025, 5, 1));
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    QCOMPARE(column(page, QStringLiteral("dateShown")), QStringList{"May 3"});
}

void TestExpenses::deleteIsTheAdminsOnly()
{
    m_fx.db().exec("INSERT INTO expenses (expenseId, expenseDate, purpose, amount, addedBy, branch) VALUES"
                   " (7, '2026-03-15', 'keep', 1, 'x', 'North'), (8, '2026-03-15', 'drop', 2, 'x', 'North')");
    // The refusal is tried first, with both rows still there, so the long press does have a row to
    // land on.
    Expenses *head = open(QStringLiteral("Branch Head"));
    choose(head, QStringLiteral("North"));
    head->table()->longPress(0);
    QVERIFY(!InventoryFixture::dialogOpen(QStringLiteral("CONFIRM RECORD DELETE")));
    // The Branch Head's page must go before the next sign-in changes the role of the session.
    m_fx.close();

    Expenses *page = open(QStringLiteral("Admin"));
    choose(page, QStringLiteral("North"));
    // Same date again, so id 8 is on top and is the one that the long press hits.
    QCOMPARE(column(page, QStringLiteral("purpose")), (QStringList{"drop", "keep"}));
    page->table()->longPress(0);
    AlertDialog *confirm = PageTest::dialogTitled(QStringLiteral("CONFIRM RECORD DELETE"));
    QVERIFY(confirm);
    QCOMPARE(confirm->message(), QStringLiteral("Are you sure you want to delete this record?"));
    QCOMPARE(confirm->actionLabels(), (QStringList{"CANCEL", "YES"}));
    QVERIFY(InventoryFixture::press(QStringLiteral("YES")));
    // The page may still count as idle right after YES. Seeing the delete sent first makes sure
    // that the next wait covers the reload too.
    QVERIFY(PageTest::waitUntil([this] { return !m_fx.changes().isEmpty(); }));
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    // The row is deleted by its id and by nothing else, in one statement.
    QCOMPARE(m_fx.changes(), QStringList{"DELETE FROM expenses WHERE expenseId = 8;"});
    QCOMPARE(column(page, QStringLiteral("purpose")), QStringList{"keep"});
    QVERIFY(InventoryFixture::shown(QStringLiteral("Record deleted")));
}

void TestExpenses::failedChanges_data()
{
    // The two flags give all four pairings of add or delete with refused or done.
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("refused");
    QTest::newRow("add refused") << true << true;
    QTest::newRow("add stored") << true << false;
    QTest::newRow("delete refused") << false << true;
    QTest::newRow("delete done") << false << false;
}

void TestExpenses::failedChanges()
{
    QFETCH(bool, adding);
    QFETCH(bool, refused);
    // Inserted before the trigger is made, since a refusing insert trigger would stop this row as
    // well.
    m_fx.db().exec("INSERT INTO expenses (expenseId, expenseDate, purpose, amount, addedBy, branch) VALUES"
                   " (1, '2026-03-15', 'standing', 1, 'x', 'North')");
    // The server itself refuses the change, so the page meets a real error after sending its
    // statement. The trigger names are those that cleanup() drops.
    if (refused)
        m_fx.db().exec(QStringLiteral("CREATE TRIGGER expenses_refuse_%1 BEFORE %2 ON expenses FOR EACH ROW"
                                      " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'")
                           .arg(adding ? "insert" : "delete", adding ? "INSERT" : "DELETE"));
    Expenses *page = open(QStringLiteral("Admin"));
    choose(page, QStringLiteral("North"));
    // Forgets the first load, so the one select counted below is the reload after the change.
    m_fx.recorder().clear();
    if (adding) {
        page->findChild<FloatingAddButton *>()->click();
        PageTest::type(InventoryFixture::entry("amountField"), QStringLiteral("3"));
        QVERIFY(InventoryFixture::press(QStringLiteral("ADD")));
    } else {
        page->table()->longPress(0);
        QVERIFY(InventoryFixture::press(QStringLiteral("YES")));
        QVERIFY(PageTest::waitUntil([this] { return !m_fx.changes().isEmpty(); }));
    }
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    QCOMPARE(m_fx.sent(QStringLiteral("SELECT expenseId")).size(), 1); // a reload either way
    const QString success = adding ? QStringLiteral("Recorded") : QStringLiteral("Record deleted");
    // Exactly one message: the error or the success, not both and not twice.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{refused ? kError : success});
    // Starting from one row: a refused change leaves 1, an add makes 2 and a delete leaves 0.
    QCOMPARE(page->expenseRows().size(), refused ? 1 : adding ? 2 : 0);
    QVERIFY(page->findChild<FloatingAddButton *>()->isVisible());
}

void TestExpenses::overtakenLoadShowsTheLatestChoice()
{
    m_fx.db().exec("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) VALUES"
                   " ('2026-03-15', 'north', 10, 'x', 'North'), ('2026-03-15', 'south', 3, 'x', 'South')");
    Expenses *page = open(QStringLiteral("Admin"));
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    // The lock makes the server hold back the page's select, so the first load stays unanswered
    // for as long as the test needs.
    m_fx.db().exec("LOCK TABLES expenses WRITE");
    PageTest::choose(box, QStringLiteral("North"));
    // North's select must be out before South is chosen, or there would be no load to overtake.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent(QStringLiteral("SELECT expenseId")).size() == 1; }));
    PageTest::choose(box, QStringLiteral("South"));
    spinFor(50);
    QVERIFY(page->isLoading());
    m_fx.db().exec("UNLOCK TABLES");
    QVERIFY(InventoryFixture::settle([page] { return idle(page); }));
    // The overtaken load isn't taken back: both selects are sent, and the page has to disregard
    // the first answer.
    QCOMPARE(m_fx.sent(QStringLiteral("SELECT expenseId")).size(), 2);
    QCOMPARE(column(page, QStringLiteral("purpose")), QStringList{"south"});
    // Only South's 3 counts; 10 or 13 would mean that North's answer had got into the total.
    QCOMPARE(todayLabel(page)->text(), QStringLiteral("Today: 3.00"));

    // And overtaken by no branch at all.
    m_fx.db().exec("LOCK TABLES expenses WRITE");
    PageTest::choose(box, QStringLiteral("North"));
    PageTest::choose(box, Expenses::selectBranch);
    m_fx.db().exec("UNLOCK TABLES");
    // With no branch chosen the page stops loading without showing North's answer, which may still
    // come in.
    QVERIFY(PageTest::waitUntil([page] { return !page->isLoading(); }));
    spinFor(200); // the stale load's answer comes in meanwhile
    QVERIFY(!page->table()->isVisible());
    QVERIFY(page->expenseRows().isEmpty()); // not filled by the stale load
    QVERIFY(!page->findChild<FloatingAddButton *>()->isVisible());
}

void TestExpenses::branchSpinnerStandsAloneWhileBranchesLoad()
{
    // The lists in the session are empty, so every branch the page offers has to come from the
    // server.
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"), {}, {});
    // Locked before the page opens, because opening it sends the query. open() isn't used here, as
    // it would wait for the very load that is being held.
    m_fx.db().exec("LOCK TABLES branches WRITE"); // the Admin's branch list waits on the server
    auto *page = m_fx.open<Expenses>();
    // Once the select is out and blocked, the page stays in its loading state, and the checks
    // below can't be overtaken by the answer.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent(QStringLiteral("SELECT")).size() == 1; }));
    auto *spinner = page->findChild<Spinner *>(QStringLiteral("branchSpinner"));
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    auto *arrow = page->findChild<QLabel *>(QStringLiteral("branchArrow"));
    QVERIFY(page->isLoadingBranches());
    QVERIFY(spinner->isVisible());
    QVERIFY(!box->isVisible());
    QVERIFY(!arrow->isVisible());

    // Lets the answer through, after which the spinner gives way to the box and its arrow.
    m_fx.db().exec("UNLOCK TABLES");
    QVERIFY(PageTest::waitUntil([page] { return !page->isLoadingBranches(); }));
    QVERIFY(!spinner->isVisible());
    QVERIFY(box->isVisible());
    QVERIFY(arrow->isVisible());
}

QTEST_MAIN(TestExpenses)
#include "test_expenses.moc"
