/*
 * Runs Qt Test cases for the monthly summary page, the list of patients behind one chart day and
 * the record viewer opened from it, plus the calculations under them. A server case writes rows
 * over the fixture's own connection, signs in, shows a page on a navigator, waits until loading
 * ends, then compares values, labels and recorded SQL with what the rows call for. The figure,
 * month and age cases call static functions directly and need no page. The cases share one fixture
 * and a pinned current date, which init() sets up and cleanup() takes down around each run. The
 * helpers open() and openDay() sign in before they build the page, an order to keep in new cases.
 */
#include "pages/financials/financial_query.h"
#include "pages/financials/financials.h"
#include "pages/financials/patients_from_sales.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/line_chart.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/registry_fixture.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

// The financial summary against the real server: its figures from the day
// sums, the month as the server bounds it, the branches by role, overtaken
// and failed loads, the way from a chart day to its patients and on to a
// record in either department.
class TestFinancials final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these four slots by name: initTestCase() and cleanupTestCase() once around the
    // whole run, init() and cleanup() around each test function and, for a data-driven one, around
    // each of its rows.
    void initTestCase();
    void cleanupTestCase() { m_f.stop(); }
    void init();
    void cleanup();

    // A slot named like a test plus _data supplies its rows. Qt Test pairs the two by name, so
    // renaming one without the other leaves the test without its data.
    void figures_data();
    void figures();
    void monthsAndTheirDays();
    void monthBoundsOnTheServer();
    void branchListByRole_data();
    void branchListByRole();
    void monthPickerBounds_data();
    void monthPickerBounds();
    void overtakenChainShowsTheLatestChoice();
    void failedLoadKeepsTitleAndLegend();
    void chartDayOpensItsPatients();
    void patientsOfAChartDay();
    void viewerOpensInTheChosenDepartment();
    void ageInCalendarYears_data();
    void ageInCalendarYears();

private:
    Financials *open(const QString &role, const QStringList &dental = {}, const QStringList &optical = {});
    static void choose(Financials *page, const QString &branch);
    // The page loads its branches and its figures separately, so both flags have to be down before
    // a test may compare anything.
    static bool idle(Financials *page) { return !page->isLoading() && !page->isLoadingBranches(); }
    PatientsFromSales *openDay(const QString &department, const QString &branch, const QDate &day);
    static QStringList names(PatientsFromSales *page);
    // Takes the first part of a label's object name, so "Revenue" reads the label revealed as
    // "RevenueFigure". The result of the search is dereferenced at once, so the word must match an
    // existing label.
    static QString figure(Financials *page, const char *word)
    {
        return page->findChild<QLabel *>(QLatin1String(word) + QStringLiteral("Figure"))->text();
    }
    // Filters the recorded statements by their opening text and keeps their order, so a test can
    // check both how many were sent and in which turn. It covers what the recorder holds at that
    // moment, which is why some tests clear it first.
    QStringList sent(const QString &start) const;

    // Holds the server connection, the statement recorder and the current navigator. open() and
    // openDay() replace nav, so a test that opens a second page must not expect nav to lead to the
    // first.
    RegistryFixture m_f;
};

namespace {

// Rows dated March 2026 fall in the month a page shows when a test does not call showMonth(). The
// ages expected in patientsOfAChartDay() also count from this day, so moving it changes both.
const QDate kToday(2026, 3, 15);
using Points = QList<QPointF>;

// Builds day records from plain points, x as the day and y as the amount, so the data rows can be
// written as {3, 1000}. The braces fill the first two members of Record, which must therefore stay
// day and amount, in that order.
template <typename Record>
QList<Record> records(const Points &points)
{
    QList<Record> out;
    for (const QPointF &p : points)
        out << Record{int(p.x()), p.y()};
    return out;
}

// The way back, from records to points that QCOMPARE can check as one list. Day and amount are
// dereferenced unchecked, so each record passed in must have both.
template <typename Record>
Points pointsOf(const QList<Record> &list)
{
    Points out;
    for (const Record &r : list)
        out << QPointF(*r.day, *r.amount);
    return out;
}

} // namespace

void TestFinancials::initTestCase()
{
    m_f.start();
    // init() and the tests use the static pointers of these two stores, so they are set up once
    // before any case runs.
    BranchFilter::init();
    SelectedPatient::init();
}

void TestFinancials::init()
{
    m_f.reset({"North", "South"});
    // Expenses carry no patient, and the tests count sums over a whole month, so a row left by an
    // earlier case would change the expected figures.
    m_f.db().exec("DELETE FROM expenses");
    // patientsOfAChartDay() stores a branch filter, which would otherwise last into the next case.
    BranchFilter::bFilter->remove(SessionKeys::bFilter);
    Format::setTodayForTests(kToday);
}

// Runs after a failed case too. A QVERIFY that fails while a table is locked returns before the
// test's own UNLOCK TABLES, and the lock would then block the cases that follow.
void TestFinancials::cleanup()
{
    m_f.close();
    Format::setTodayForTests(std::nullopt);
    m_f.db().exec("UNLOCK TABLES");
}

// Signs in with the role and the two branch lists, shows a new summary page and waits for its
// branch list. The outcome of the wait is not checked here; a list that never arrives shows up in
// the caller's comparisons.
Financials *TestFinancials::open(const QString &role, const QStringList &dental, const QStringList &optical)
{
    PageTest::signIn(role, QStringLiteral("Dental"), dental, optical);
    auto *page = new Financials;
    m_f.nav = PageTest::showOnNavigator(page, QSize(1000, 800));
    PageTest::waitUntil([page] { return !page->isLoadingBranches(); });
    return page;
}

// Picks a branch in the box and waits until the load it starts has ended. A failing QVERIFY leaves
// only this helper, not the test that called it, so the caller's own checks still run.
void TestFinancials::choose(Financials *page, const QString &branch)
{
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), branch);
    QVERIFY(PageTest::waitUntil([page] { return idle(page); }));
}

QStringList TestFinancials::sent(const QString &start) const
{
    QStringList out;
    for (const QString &s : m_f.recorder().statements())
        if (s.startsWith(start))
            out << s;
    return out;
}

// ---- Figures ---------------------------------------------------------------------

void TestFinancials::figures_data()
{
    // Each point is a day of the month and an amount. The first three columns are the input, the
    // others the expected result.
    QTest::addColumn<Points>("dental");
    QTest::addColumn<Points>("optical");
    QTest::addColumn<Points>("expenses");
    QTest::addColumn<Points>("totals");
    QTest::addColumn<Points>("revenue");
    QTest::addColumn<double>("highestSale");
    QTest::addColumn<QStringList>("texts"); // revenue, sales, expenses, dental, optical

    // Day 4 has an expense but no sale, so it gets no revenue point, while its 200 still counts in
    // the month: 1000 - (300 + 200) = 500. The revenue points, here 700, therefore need not add up
    // to the revenue text.
    QTest::newRow("sales on day 3, expenses on days 3 and 4")
        << Points{{3, 1000}} << Points{} << Points{{3, 300}, {4, 200}} << Points{{3, 1000}} << Points{{3, 700}}
        << 1000.0 << QStringList{"PHP 500.00", "PHP 1000.00", "PHP 500.00", "PHP 1000.00", "PHP 0.00"};
    // The two departments are merged by day: day 5 gives 1000 + 500 = 1500, and day 6 stands with
    // the optical 500 alone.
    QTest::newRow("dental on day 5, optical on days 5 and 6")
        << Points{{5, 1000}} << Points{{5, 500}, {6, 500}} << Points{} << Points{{5, 1500}, {6, 500}}
        << Points{{5, 1500}, {6, 500}} << 1500.0
        << QStringList{"PHP 2000.00", "PHP 2000.00", "PHP 0.00", "PHP 1000.00", "PHP 1000.00"};
    QTest::newRow("a sale day paid 0: a point at 0, its revenue less the expenses")
        << Points{} << Points{{7, 0}} << Points{{7, 50}} << Points{{7, 0}} << Points{{7, -50}} << 0.0
        << QStringList{"PHP -50.00", "PHP 0.00", "PHP 50.00", "PHP 0.00", "PHP 0.00"};
    // Without any sale day there is no maximum to take, and the highest sale has to be 0.
    QTest::newRow("an empty month") << Points{} << Points{} << Points{} << Points{} << Points{} << 0.0
                                    << QStringList{"PHP 0.00", "PHP 0.00", "PHP 0.00", "PHP 0.00", "PHP 0.00"};
    QTest::newRow("a negative revenue") << Points{{2, 100}} << Points{} << Points{{2, 250}} << Points{{2, 100}}
                                        << Points{{2, -150}} << 100.0
                                        << QStringList{"PHP -150.00", "PHP 100.00", "PHP 250.00", "PHP 100.00",
                                                       "PHP 0.00"};
    // In doubles 0.30 - (0.10 + 0.20) is about -5.6e-17, which two decimals would print as -0.00.
    // The expected point is written as 0.30 - 0.10 because that difference is not exactly the
    // double 0.20.
    QTest::newRow("cents that cancel: never -0.00")
        << Points{{1, 0.30}} << Points{} << Points{{1, 0.10}, {2, 0.20}} << Points{{1, 0.30}}
        << Points{{1, 0.30 - 0.10}} << 0.30
        << QStringList{"PHP 0.00", "PHP 0.30", "PHP 0.30", "PHP 0.30", "PHP 0.00"};
    // A maximum that started from 0 would give 0 here; it has to start from the first day's amount
    // to reach -10.
    QTest::newRow("all days negative: the highest is the least negative")
        << Points{{1, -40}, {2, -10}} << Points{} << Points{} << Points{{1, -40}, {2, -10}}
        << Points{{1, -40}, {2, -10}} << -10.0
        << QStringList{"PHP -50.00", "PHP -50.00", "PHP 0.00", "PHP -50.00", "PHP 0.00"};
}

void TestFinancials::figures()
{
    QFETCH(Points, dental);
    QFETCH(Points, optical);
    QFETCH(Points, expenses);
    QFETCH(Points, totals);
    QFETCH(Points, revenue);
    QFETCH(double, highestSale);
    QFETCH(QStringList, texts);
    // Works on lists alone: the points become the record types the server load would fill, and no
    // page or query is involved.
    const FinancialQuery::Figures f = FinancialQuery::figures(records<RawSales>(dental), records<RawSales>(optical),
                                                              records<ExpensesRecords>(expenses));
    QCOMPARE(pointsOf(f.totalSales), totals);
    QCOMPARE(pointsOf(f.revenue), revenue);
    QCOMPARE(f.highestSale, highestSale);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. The order of the strings must follow that of the texts column.
    QCOMPARE((QStringList{f.revenueString, f.totalSalesString, f.expensesString, f.dentalSalesString,
                          f.opticalSalesString}),
             texts);
}

void TestFinancials::monthsAndTheirDays()
{
    // Any day of the month will do as the argument. The leap year 2024 gives 29 days for February,
    // 2025 gives 28.
    QCOMPARE(FinancialQuery::lastDay(QDate(2024, 2, 10)), 29);
    QCOMPARE(FinancialQuery::lastDay(QDate(2025, 2, 1)), 28);
    QCOMPARE(FinancialQuery::lastDay(QDate(2025, 12, 31)), 31);
    QCOMPARE(FinancialQuery::lastDay(QDate(2025, 4, 30)), 30);
    QCOMPARE(FinancialQuery::monthOf(QStringLiteral("March 2025")), std::optional<QDate>(QDate(2025, 3, 1)));
    QCOMPARE(FinancialQuery::monthOf(QStringLiteral("December 2026")), std::optional<QDate>(QDate(2026, 12, 1)));
    // A month name that cannot be read gives no value at all, rather than some default month.
    QCOMPARE(FinancialQuery::monthOf(QStringLiteral("Marhc 2025")), std::nullopt);
}

// ---- The page against the server -------------------------------------------------

void TestFinancials::monthBoundsOnTheServer()
{
    m_f.db().exec("INSERT INTO patientinfo (PatientID, name, sex, birthdate, branch) VALUES (1, 'Ana', 'Female', "
                  "'1990-01-01', 'North')");
    m_f.db().exec("INSERT INTO opticalPatientInfo (PatientID, name, sex, birthdate, branch) VALUES (1, 'Ana', "
                  "'Female', '1990-01-01', 'North')");
    // The same six rows go into both departments. The 1000s are the ones that must stay out: a
    // second before the month, the first moment after it, and another branch. What remains is 10
    // on day 1 and 20 + 0.5 = 20.5 on day 31, whose last second still counts.
    for (const char *table : {"TreatmentRecord", "opticalTreatmentRecord"})
        m_f.db().exec(QStringLiteral("INSERT INTO %1 (PatientID, treatmentdate, amountpaid, branch) VALUES"
                                     " (1, '2025-11-30 23:59:59', 1000, 'North'),"
                                     " (1, '2025-12-01 00:00:00', 10, 'North'),"
                                     " (1, '2025-12-31 23:59:59', 20, 'North'),"
                                     " (1, '2025-12-31 08:00:00', 0.5, 'North'),"
                                     " (1, '2026-01-01 00:00:00', 1000, 'North'),"
                                     " (1, '2025-12-15 10:00:00', 1000, 'South')")
                          .arg(QLatin1String(table)));
    // Expenses are stored by date without a time. Again the 1000s must not count, which leaves 4
    // on day 1 and 7 on day 31.
    m_f.db().exec("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) VALUES"
                  " ('2025-11-30', 'before', 1000, 'x', 'North'), ('2025-12-01', 'first', 4, 'x', 'North'),"
                  " ('2025-12-31', 'last', 7, 'x', 'North'), ('2026-01-01', 'after', 1000, 'x', 'North'),"
                  " ('2025-12-31', 'other branch', 1000, 'x', 'South')");
    Financials *page = open(QStringLiteral("Admin"));
    // December is the month where a range that only raises the month number would break, since its
    // end lies in the next year.
    page->showMonth(QDate(2025, 12, 1));
    QCOMPARE(page->monthText(), QStringLiteral("December 2025"));
    QVERIFY(sent("SELECT DAY").isEmpty()); // no branch yet: the month text only
    choose(page, QStringLiteral("North"));

    QCOMPARE(pointsOf(page->dentalSales()), (Points{{1, 10}, {31, 20.5}}));
    QCOMPARE(pointsOf(page->opticalSales()), (Points{{1, 10}, {31, 20.5}}));
    QCOMPARE(pointsOf(page->expenseRecords()), (Points{{1, 4}, {31, 7}}));
    // Both departments added day by day: 10 + 10 = 20 and 20.5 + 20.5 = 41, which is also the
    // highest sale.
    QCOMPARE(pointsOf(page->totalSales()), (Points{{1, 20}, {31, 41}}));
    QCOMPARE(page->highestSale(), 41.0);
    QCOMPARE(page->lastDay(), 31);
    // The month as a range of the stored column, three statements in turn.
    const QStringList statements = sent("SELECT DAY");
    QCOMPARE(statements.size(), 3);
    QVERIFY(statements.at(0).contains(QLatin1String("FROM expenses")));
    QVERIFY(statements.at(1).contains(QLatin1String("FROM TreatmentRecord")));
    QVERIFY(statements.at(2).contains(QLatin1String("FROM opticalTreatmentRecord")));
    // MAKEDATE(2025, 1) is 1 January 2025. Adding 12 - 1 months gives 1 December, adding 12 gives
    // 1 January 2026, and that upper bound is excluded. Comparing the bare column, not a function
    // of it, lets the server use an index on it.
    QVERIFY(statements.at(1).contains(QLatin1String(
        "treatmentdate >= MAKEDATE(2025, 1) + INTERVAL (12 - 1) MONTH AND treatmentdate < MAKEDATE(2025, 1) + INTERVAL 12 MONTH")));

    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("summaryTitle"))->text(), QStringLiteral("December Summary"));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("summary"))->isVisible());
    // Sales 20 + 41 = 61, expenses 4 + 7 = 11, so the revenue is 50.
    QCOMPARE(figure(page, "Revenue"), QStringLiteral("Revenue: PHP 50.00"));
    QCOMPARE(figure(page, "Sales"), QStringLiteral("Total Sales: PHP 61.00"));
    QCOMPARE(figure(page, "Expenses"), QStringLiteral("Total Expenses: PHP 11.00"));
    QCOMPARE(figure(page, "Dental"), QStringLiteral("Dental: PHP 30.50"));
    QCOMPARE(figure(page, "Optical"), QStringLiteral("Optical: PHP 30.50"));
    QVERIFY(page->chart());
    QCOMPARE(page->chart()->series().size(), 5);
    // Pictures are written only when the environment names a directory; a normal run skips this
    // and checks the same things.
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        page->window()->grab().save(QDir(dir).filePath(QStringLiteral("financials.png")));

    // The branch already shown loads again; "Select Branch" empties the panel.
    m_f.recorder().clear();
    choose(page, QStringLiteral("North"));
    QCOMPARE(sent("SELECT DAY").size(), 3);
    choose(page, Financials::selectBranch);
    QVERIFY(!page->chart());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("summary"))->isVisible());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("chartLegend"))->isVisible());
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("dailySalesTitle"))->isVisible());
}

void TestFinancials::branchListByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("branches");
    QTest::newRow("Admin: every branch") << "Admin" << QStringList{"Select Branch", "North", "South"};
    QTest::newRow("Supervisor: every branch") << "Supervisor" << QStringList{"Select Branch", "North", "South"};
    // Expected in order of first appearance, the dental list before the optical one: South and
    // Gone, then North, with the repeated South dropped.
    QTest::newRow("Branch Head: both lists, each once, a deleted branch kept")
        << "Branch Head" << QStringList{"Select Branch", "South", "Gone", "North"};
}

void TestFinancials::branchListByRole()
{
    QFETCH(QString, role);
    QFETCH(QStringList, branches);
    // "Gone" is not among the branches the fixture was reset with, but a patient and a paid record
    // still name it.
    m_f.db().exec("INSERT INTO patientinfo (PatientID, name, sex, birthdate, branch) VALUES (1, 'Ana', 'Female', "
                  "'1990-01-01', 'Gone')");
    m_f.db().exec("INSERT INTO TreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (1, '2026-03-02 09:00:00', 75, 'Gone')");
    Financials *page = open(role, {"South", "Gone", "South"}, {"North", "South"});
    QCOMPARE(page->branchList(), branches);
    QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("branchChoice"))->currentText(), Financials::selectBranch);
    // A Branch Head's choices come from the lists given at sign-in, so the branches table is not
    // read for that role.
    QCOMPARE(sent("SELECT * FROM branches").size(), role == "Branch Head" ? 0 : 1);
    // The open list shows every entry whole, "Select Branch" included.
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->window()->isVisible());
    for (int i = 0; i < box->count(); ++i) {
        const QModelIndex entry = list->model()->index(i, 0);
        // An entry narrower than its size hint would be cut off in the popup. The item text is
        // printed on failure to show which one.
        QVERIFY2(list->visualRect(entry).width() >= list->sizeHintForIndex(entry).width(),
                 qPrintable(box->itemText(i)));
    }
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        list->window()->grab().save(QDir(dir).filePath(QStringLiteral("financials-branches-%1.png").arg(role)));
    box->hidePopup();
    // A branch missing from the table can still be chosen, and its records are summed like those
    // of any other.
    if (role == "Branch Head") {
        choose(page, QStringLiteral("Gone"));
        QCOMPARE(page->dentalSalesString(), QStringLiteral("PHP 75.00"));
    }
}

void TestFinancials::monthPickerBounds_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("firstYear");
    QTest::newRow("Admin from 2018") << "Admin" << "2018";
    QTest::newRow("Branch Head from 2025") << "Branch Head" << "2025";
}

void TestFinancials::monthPickerBounds()
{
    QFETCH(QString, role);
    QFETCH(QString, firstYear);
    // With this date, 365 days later is 14 December 2027, so the picker must reach the last month
    // of the following year.
    Format::setTodayForTests(QDate(2026, 12, 14));
    Financials *page = open(role, {"North"});
    page->showMonth(QDate(2026, 2, 1));
    QCOMPARE(page->monthText(), QStringLiteral("February 2026"));
    QCOMPARE(page->lastDay(), 28);
    page->findChild<QToolButton *>(QStringLiteral("monthArrow"))->click();
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; }));
    AlertDialog *picker = MessageLog::instance().topDialog();
    auto *year = picker->findChild<QLabel *>(QStringLiteral("monthPickerYear"));
    // Finds the button anew on each call, by the month's number from 1 to 12, in whatever year the
    // picker shows at the time.
    auto month = [picker](int m) { return picker->findChild<QPushButton *>(QStringLiteral("month_%1").arg(m)); };
    QCOMPARE(year->text(), QStringLiteral("2026")); // the current month, not the one shown
    auto *next = picker->findChild<QToolButton *>(QStringLiteral("monthPickerNextYear"));
    // One step, from 2026 to 2027, has to reach the upper end and disable the button.
    next->click();
    QVERIFY(!next->isEnabled());
    QVERIFY(month(12)->isEnabled()); // the month of now + 365 days
    auto *previous = picker->findChild<QToolButton *>(QStringLiteral("monthPickerPreviousYear"));
    // Steps back until the button turns itself off, so the year reached is the picker's own lower
    // bound for this role.
    while (previous->isEnabled())
        previous->click();
    QCOMPARE(year->text(), firstYear);
    QVERIFY(month(1)->isEnabled());
    month(2)->click();
    QVERIFY(MessageLog::instance().press(QStringLiteral("OK")));
    QVERIFY(PageTest::waitUntil([page, firstYear] { return page->monthText() == "February " + firstYear; }));
    // No branch was chosen, so neither showMonth() nor the picker may have asked the server for
    // figures.
    QVERIFY(sent("SELECT DAY").isEmpty());
}

void TestFinancials::overtakenChainShowsTheLatestChoice()
{
    m_f.db().exec("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) VALUES"
                  " ('2026-03-03', 'north', 10, 'x', 'North'), ('2026-03-04', 'south', 3, 'x', 'South')");
    Financials *page = open(QStringLiteral("Admin"));
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    // The lock is held by the test's connection, so the page's third statement waits on the server
    // while the first two can finish. That holds a chain open at a known point.
    m_f.db().exec("LOCK TABLES opticalTreatmentRecord WRITE");
    // Uses the plain PageTest::choose(), since the helper of this class would wait for an idle
    // page, and that cannot come while the table is locked.
    PageTest::choose(box, QStringLiteral("North"));
    QVERIFY(PageTest::waitUntil([this] { return sent("SELECT DAY").size() == 3; }));
    PageTest::choose(box, QStringLiteral("South"));
    spinFor(50);
    QVERIFY(page->isLoading());
    m_f.db().exec("UNLOCK TABLES");
    QVERIFY(PageTest::waitUntil([page] { return idle(page); }));
    spinFor(100);
    // Two chains of three statements, North's and South's. Only South's expense, 3 on day 4, may
    // show; North's 10 on day 3 must be gone. With no sales the revenue is 0 - 3 = -3.
    QCOMPARE(sent("SELECT DAY").size(), 6);
    QCOMPARE(pointsOf(page->expenseRecords()), (Points{{4, 3}}));
    QCOMPARE(page->expensesString(), QStringLiteral("PHP 3.00"));
    QCOMPARE(page->revenueString(), QStringLiteral("PHP -3.00"));

    // A month change overtakes as well, and so does "Select Branch".
    m_f.db().exec("LOCK TABLES opticalTreatmentRecord WRITE");
    PageTest::choose(box, QStringLiteral("North"));
    // Six statements from before plus the three of the new North chain, which now waits at the
    // lock.
    QVERIFY(PageTest::waitUntil([this] { return sent("SELECT DAY").size() == 9; }));
    page->showMonth(QDate(2026, 2, 1));
    PageTest::choose(box, Financials::selectBranch);
    m_f.db().exec("UNLOCK TABLES");
    // Asks for the figures' flag alone, as the branch list was loaded when the page was opened.
    QVERIFY(PageTest::waitUntil([page] { return !page->isLoading(); }));
    spinFor(300); // the stopped chains' answers come in meanwhile
    QVERIFY(!page->chart());
    QCOMPARE(page->monthText(), QStringLiteral("February 2026"));
    // The records are still South's from the last load that finished. North's expenses would read
    // 10 on day 3, so this shows that a stopped chain leaves the page's data alone.
    QCOMPARE(pointsOf(page->expenseRecords()), (Points{{4, 3}})); // not filled by the stopped chains
}

void TestFinancials::failedLoadKeepsTitleAndLegend()
{
    Financials *page = open(QStringLiteral("Admin"));
    // Takes the table away just before the last of the three statements, so the expenses and
    // dental reads succeed and the chain fails at its end.
    m_f.recorder().before(QStringLiteral("SELECT DAY(treatmentdate) AS day, SUM(amountpaid) AS total FROM opticalTreatmentRecord"),
                          [this] { m_f.db().exec("RENAME TABLE opticalTreatmentRecord TO optical_gone"); });
    choose(page, QStringLiteral("North"));
    // Renamed back before the first comparison, because a failing one leaves the test and later
    // cases would miss the table.
    m_f.db().exec("RENAME TABLE optical_gone TO opticalTreatmentRecord");
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred"});
    QVERIFY(!page->chart());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("summary"))->isVisible());
    // This is where a failed load differs from choosing "Select Branch", which hides the legend
    // and the title as well.
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("chartLegend"))->isVisible());
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("dailySalesTitle"))->isVisible());

    // Choosing it again loads anew.
    choose(page, QStringLiteral("North"));
    QVERIFY(page->chart());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("summary"))->isVisible());

    // A failed branch load leaves "Select Branch" alone.
    m_f.recorder().before(QStringLiteral("SELECT * FROM branches"),
                          [this] { m_f.db().exec("RENAME TABLE branches TO branches_gone"); });
    // A second page is needed because the branch list is loaded when a page opens. The table is
    // put back right after, again ahead of the comparisons.
    Financials *again = open(QStringLiteral("Admin"));
    m_f.db().exec("RENAME TABLE branches_gone TO branches");
    QCOMPARE(again->branchList(), QStringList{Financials::selectBranch});
    QCOMPARE(MessageLog::instance().barTexts().last(), QStringLiteral("An error has occurred"));
}

// ---- Patients of a chart day -----------------------------------------------------

PatientsFromSales *TestFinancials::openDay(const QString &department, const QString &branch, const QDate &day)
{
    PageTest::signIn(QStringLiteral("Admin"), department);
    auto *page = new PatientsFromSales(branch, day.startOfDay());
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 700));
    PageTest::waitUntil([page] { return !page->isBusy(); });
    return page;
}

// A patient without a name adds an empty string, so the list stays as long as the page's own.
QStringList TestFinancials::names(PatientsFromSales *page)
{
    QStringList out;
    for (const DayList::Patient &p : page->patients())
        out << valueIn(p, QStringLiteral("name")).value_or(QString());
    return out;
}

void TestFinancials::chartDayOpensItsPatients()
{
    m_f.db().exec("INSERT INTO patientinfo (PatientID, name, sex, birthdate, branch) VALUES (1, 'Ana', 'Female', "
                  "'1990-01-01', 'North')");
    m_f.db().exec("INSERT INTO TreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (1, '2026-03-12 09:00:00', 500, 'North')");
    Financials *page = open(QStringLiteral("Admin"));
    choose(page, QStringLiteral("North"));
    BLLineChart *chart = page->chart();
    QVERIFY(chart);
    // Turns day 12 and its amount 500 into a pixel with the chart's own mapping. Both values must
    // match the inserted record, or the click would miss the point.
    const QPoint day12 = LineChart::toPixel(chart->frame(), QPointF(12, 500)).toPoint();
    QTest::mouseClick(chart, Qt::LeftButton, {}, day12);
    // The cast gives null when some other page is on top, so the next check fails cleanly before
    // the pointer is used.
    auto *day = qobject_cast<PatientsFromSales *>(m_f.nav->currentPage());
    QVERIFY(day);
    QCOMPARE(day->branch(), QStringLiteral("North"));
    QCOMPARE(day->date(), QDateTime(QDate(2026, 3, 12), QTime(0, 0)));
    QVERIFY(PageTest::waitUntil([day] { return !day->isBusy(); }));
    QCOMPARE(names(day), QStringList{"Ana"});

    // Back: the summary as it was, nothing read again.
    m_f.recorder().clear();
    day->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_f.nav->currentPage(), page, 10000);
    // Leaves time for a late query to reach the recorder; without it the empty check could pass
    // too early.
    spinFor(100);
    QVERIFY(m_f.recorder().statements().isEmpty());
    QCOMPARE(page->dentalSalesString(), QStringLiteral("PHP 500.00"));
}

void TestFinancials::patientsOfAChartDay()
{
    // Each patient tests one rule. Ana has two North records but another home branch, Ben's record
    // is at the first moment of the day, Cora's fall just outside it on either side, and Dan lives
    // in North but was treated in South.
    m_f.db().exec("INSERT INTO patientinfo (PatientID, name, sex, birthdate, branch, ortho) VALUES"
                  " (1, 'Ana Twice', 'Female', '1990-05-17', 'South/East', 'O'),"
                  " (2, 'Ben Midnight', 'Male', '2000-01-01', 'North', NULL),"
                  " (3, 'Cora Tomorrow', 'Female', '2000-01-01', 'North', 'N-O'),"
                  " (4, 'Dan Elsewhere', 'Male', '2000-01-01', 'North', 'O')");
    m_f.db().exec("INSERT INTO TreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (1, '2026-03-05 09:00:00', 10, 'North'), (1, '2026-03-05 15:00:00', 20, 'North'),"
                  " (2, '2026-03-05 00:00:00', 0, 'North'),"
                  " (3, '2026-03-06 00:00:00', 5, 'North'), (3, '2026-03-04 23:59:59', 5, 'North'),"
                  " (4, '2026-03-05 10:00:00', 5, 'South')");
    // Eve has no birthdate and paid 0, so the optical list must cope with both.
    m_f.db().exec("INSERT INTO opticalPatientInfo (PatientID, name, sex, birthdate, branch) VALUES"
                  " (7, 'Eve Optical', 'Female', NULL, 'North')");
    m_f.db().exec("INSERT INTO opticalTreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (7, '2026-03-05 11:00:00', 0, 'North')");
    // Set to a branch other than the one asked for: a page that followed the filter would list Dan
    // in place of Ana and Ben.
    BranchFilter::bFilter->setString(SessionKeys::bFilter, QStringLiteral("South"));

    PatientsFromSales *page = openDay(QStringLiteral("Dental"), QStringLiteral("North"), QDate(2026, 3, 5));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("headerText"))->text(), QStringLiteral("March 05, 2026"));
    // Once each; the record's branch decides; the midnight that starts the day is in, the next out.
    QStringList listed = names(page);
    // Sorted, so the test does not depend on the order in which rows come back.
    listed.sort();
    QCOMPARE(listed, (QStringList{"Ana Twice", "Ben Midnight"}));
    QCOMPARE(page->departmentBox()->currentText(), QStringLiteral("Dental"));
    QStringList details;
    QStringList orthos;
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("patientRow"))) {
        details << row->findChild<QLabel *>(QStringLiteral("patientDetail"))->text();
        orthos << row->findChild<QLabel *>(QStringLiteral("patientOrtho"))->text();
        // The person icon is drawn in grey 900: every fully covered pixel has that colour.
        QImage icon;
        for (const QLabel *label : row->findChildren<QLabel *>())
            if (!label->pixmap().isNull())
                icon = label->pixmap().toImage();
        // A row without a pixmap leaves the image null with height 0. The set then stays empty and
        // the comparison fails, so a missing icon does not slip through.
        QSet<QRgb> inks;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) == 255)
                    inks.insert(icon.pixel(x, y));
        QCOMPARE(inks, QSet<QRgb>{0xFF212121u});
    }
    details.sort();
    orthos.sort();
    // On 15 March 2026 Ana's birthday in May is still ahead: 2026 - 1990 - 1 = 35. Ben's was on 1
    // January, so he is 26. The branch shown is the patient's own, South/East for Ana, although
    // her records are from North.
    QCOMPARE(details, (QStringList{"Female  |  35 y.o.  |  South/East", "Male  |  26 y.o.  |  North"}));
    // Ben's NULL code has to appear as an empty text.
    QCOMPARE(orthos, (QStringList{"", "O"}));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        page->window()->grab().save(QDir(dir).filePath(QStringLiteral("patients_from_sales.png")));

    // The other department, without ortho codes; a birthdate without value is 0.
    PageTest::choose(page->departmentBox(), QStringLiteral("Optical"));
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    QCOMPARE(names(page), QStringList{"Eve Optical"});
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("patientDetail"))->text(),
             QStringLiteral("Female  |  0 y.o.  |  North"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("patientOrtho"))->text(), QString());

    // A day without records: an empty list and no notice.
    PatientsFromSales *empty = openDay(QStringLiteral("Dental"), QStringLiteral("North"), QDate(2026, 3, 7));
    QVERIFY(empty->patients().isEmpty());
    // Gives a notice that opens late the time to appear before its absence is checked.
    spinFor(50);
    QVERIFY(!MessageLog::instance().topDialog());

    // Another session department shows no item and reads the optical tables.
    PatientsFromSales *other = openDay(QStringLiteral("null"), QStringLiteral("North"), QDate(2026, 3, 5));
    QCOMPARE(names(other), QStringList{"Eve Optical"});
    QCOMPARE(other->departmentBox()->currentIndex(), -1);
    // The session's bFilter is neither read nor written.
    QCOMPARE(BranchFilter::bFilter->getString(SessionKeys::bFilter), std::optional<QString>("South"));
}

void TestFinancials::viewerOpensInTheChosenDepartment()
{
    // Fay has no record yet, so the list starts with Eve alone and the first row is certain to be
    // hers.
    m_f.db().exec("INSERT INTO opticalPatientInfo (PatientID, name, sex, birthdate, branch) VALUES"
                  " (7, 'Eve Optical', 'Female', '1990-01-01', 'North'), (8, 'Fay Later', 'Female', '1990-01-01', "
                  "'North')");
    m_f.db().exec("INSERT INTO opticalTreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (7, '2026-03-05 11:00:00', 0, 'North')");
    PatientsFromSales *page = openDay(QStringLiteral("Dental"), QStringLiteral("North"), QDate(2026, 3, 5));
    PageTest::choose(page->departmentBox(), QStringLiteral("Optical"));
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    QTest::mouseClick(page->findChildren<QWidget *>(QStringLiteral("patientRow")).first(), Qt::LeftButton);
    auto *viewer = qobject_cast<ViewRecord *>(m_f.nav->currentPage());
    QVERIFY(viewer);
    // The viewer takes the department chosen in the box, while the session's own stays Dental. The
    // patient's ID travels through the shared SelectedPatient store.
    QCOMPARE(viewer->department(), std::optional<QString>("Optical"));
    QCOMPARE(SelectedPatient::selected->getString(SessionKeys::pxID), std::optional<QString>("7"));
    QCOMPARE(AccInfo::acc->getString(SessionKeys::department), std::optional<QString>("Dental"));
    // Lets the viewer finish, with or without success, before it is closed below.
    QVERIFY(PageTest::waitUntil([viewer] { return !viewer->state()->isLoading || viewer->loadFailed(); }));

    // Its close reloads the list, in the chosen department still.
    m_f.db().exec("INSERT INTO opticalTreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (8, '2026-03-05 12:00:00', 0, 'North')");
    viewer->goBack();
    QVERIFY(PageTest::waitUntil([page] { return page->patients().size() == 2 && !page->isBusy(); }));
    QCOMPARE(page->selectedDepartment(), QStringLiteral("Optical"));
    QCOMPARE(AccInfo::acc->getString(SessionKeys::department), std::optional<QString>("Dental"));
}

void TestFinancials::ageInCalendarYears_data()
{
    QTest::addColumn<QString>("birthdate");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("age");
    // The year difference 2026 - 1990 = 36 counts in full only from the birthday on; a day earlier
    // it is one less.
    QTest::newRow("the day before the birthday") << "1990-05-17" << QDate(2026, 5, 16) << 35;
    QTest::newRow("the birthday") << "1990-05-17" << QDate(2026, 5, 17) << 36;
    QTest::newRow("a time after the date") << "1990-05-17 00:00:00" << QDate(2026, 5, 17) << 36;
    QTest::newRow("29 February, on 28 February") << "2004-02-29" << QDate(2025, 2, 28) << 20;
    // In a year without 29 February the birthday counts from 1 March: 20 on 28 February 2025, 21
    // the day after.
    QTest::newRow("29 February, counted on 1 March") << "2004-02-29" << QDate(2025, 3, 1) << 21;
    QTest::newRow("29 February, in a leap year") << "2004-02-29" << QDate(2024, 2, 29) << 20;
    // Text that is not a date, the word "null" included, gives age 0 and no error.
    QTest::newRow("not a date") << "unknown" << QDate(2026, 5, 17) << 0;
    QTest::newRow("null") << "null" << QDate(2026, 5, 17) << 0;
}

void TestFinancials::ageInCalendarYears()
{
    QFETCH(QString, birthdate);
    QFETCH(QDate, today);
    QFETCH(int, age);
    // The current day is passed in, so these rows do not depend on the date pinned in init().
    QCOMPARE(PatientsFromSales::calculateAge(birthdate, today), age);
}

// Supplies main() with an application object and runs the slots. As the Q_OBJECT class is defined
// in this .cpp, its moc output has to be included after it.
QTEST_MAIN(TestFinancials)
#include "test_financials.moc"
