/*
 * Seeds patients and payments around a fixed day, opens the sales page or the page of one branch
 * for a role, and checks the figures on show against sums worked out by hand and the SQL text in
 * the recorder. A click on a branch row stores bFilter and pushes the branch page; going back
 * reloads the sales page only if a day was handed on. To catch a page in the middle of a load,
 * tests lock tables, and to break one they let the recorder run a callback before a chosen
 * statement. After a step back they wait for the new statement first and then for the page to stop
 * being busy.
 */
#include "pages/sales_today/sales_query.h"
#include "pages/sales_today/sales_today.h"
#include "pages/sales_today/sales_today_branch.h"
#include "pages/view_record/view_record.h"
#include "utils/day_picker.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/registry_fixture.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

// "Sales" and a branch's patients of a day against the real server: the
// day window as the server compares it, what each role sees, the sums as
// shown, the way to a branch and back with the chosen day, and failures.
class TestSalesToday final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_f.stop(); }
    void init();
    void cleanup();

    void incomeFormatter_data();
    void incomeFormatter();
    void branchTotalTexts_data();
    void branchTotalTexts();
    void whatEachRoleSees_data();
    void whatEachRoleSees();
    void branchPageOfTheDay_data();
    void branchPageOfTheDay();
    void pickedDayRoundTrip();
    void datePickerOpensOnToday();
    void overtakenLoadShowsTheLatestDay();
    void withoutADayBackDoesNotReload();
    void viewerCloseReloadsTheKeptBranch();
    void failedLoads_data();
    void failedLoads();

private:
    // On 10 June 2026 (the program's today) and around it, in `table`:
    // North 100 at 00:00:00, 0.1 and 0.2 later; South 1234.5; 50 at the
    // deleted branch "Gone"; 999 just before and at the next midnight.
    void addDay(const QString &department);
    SalesToday *openSales(const QString &role);
    SalesTodayBranch *openBranch(const QString &role, const QString &branch, std::optional<QDate> day = {});
    static QString header(QWidget *page) { return page->findChild<QLabel *>(QStringLiteral("headerText"))->text(); }
    // isVisible() is true only if all parent widgets are visible too, so this says something about
    // the header only for the page on top of the navigator.
    static bool headerShown(QWidget *page) { return page->findChild<QWidget *>(QStringLiteral("dayListHeader"))->isVisible(); }
    static bool noticeShown();
    QStringList sent(const QString &start) const;
    QWidget *branchRow(SalesToday *page, const QString &branch) const;

    RegistryFixture m_f;
};

namespace {
// The day is written into the statements as bounds, so fixing the program's day fixes the window
// whatever date the server has. The ages expected below hold for this day alone.
const QDate kDay(2026, 6, 10);
const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");
} // namespace

void TestSalesToday::initTestCase()
{
    m_f.start();
    BranchFilter::init();
    SelectedPatient::init();
}

void TestSalesToday::init()
{
    m_f.reset({"North", "South", "Northgate"});
    // A load that fails keeps the key, as failedLoads() expects, so it has to be taken away before
    // the next test.
    BranchFilter::bFilter->remove(SessionKeys::bFilter);
    Format::setTodayForTests(kDay);
}

// Runs after a failed check too, since a failed QVERIFY or QCOMPARE just returns from the test.
// The rename asks information_schema first because it would be an error when the table already has
// its proper name.
void TestSalesToday::cleanup()
{
    m_f.close();
    m_f.db().exec("DROP TRIGGER IF EXISTS x");
    // A failed check may leave the record table renamed.
    if (m_f.db().scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                        "AND TABLE_NAME = 'TreatmentRecord_gone'") != QLatin1String("0"))
        m_f.db().exec("RENAME TABLE TreatmentRecord_gone TO TreatmentRecord");
}

// The figures to expect are 100 + 0.1 + 0.2 = 100.3 for North, 1234.5 for South and, with the 50
// at Gone, 1384.8 for the day. A window that is off by a second at either end takes in one of the
// 999s and shows at once. Patient 4's own list names North, but the payments are at South and
// Gone, so this patient must not be listed at North.
void TestSalesToday::addDay(const QString &department)
{
    const bool dental = department == kDental;
    m_f.db().exec(QStringLiteral("INSERT INTO %1 (PatientID, name, sex, birthdate, branch%2) VALUES"
                                 " (1, 'Ana Midnight', 'Female', '1990-06-10', 'North/South'%3),"
                                 " (2, 'Ben Twice', 'Male', '2010-06-15', 'South'%4),"
                                 " (3, 'Cora Tomorrow', 'Female', '1990-01-01', 'North'%3),"
                                 " (4, 'Dan Southside', 'Male', '1990-01-01', 'North'%3)")
                      .arg(dental ? "patientinfo" : "opticalPatientInfo", dental ? ", ortho" : "",
                           dental ? ", 'O'" : "", dental ? ", 'N-O'" : ""));
    m_f.db().exec(QStringLiteral("INSERT INTO %1 (PatientID, treatmentdate, amountpaid, branch) VALUES"
                                 " (1, '2026-06-10', 100, 'North'),"
                                 " (2, '2026-06-10 12:00:00', 0.1, 'North'),"
                                 " (2, '2026-06-10 23:59:59', 0.2, 'North'),"
                                 " (3, '2026-06-11 00:00:00', 999, 'North'),"
                                 " (3, '2026-06-09 23:59:59', 999, 'North'),"
                                 " (4, '2026-06-10 10:00:00', 1234.5, 'South'),"
                                 " (4, '2026-06-10 11:00:00', 50, 'Gone')")
                      .arg(dental ? "TreatmentRecord" : "opticalTreatmentRecord"));
}

SalesToday *TestSalesToday::openSales(const QString &role)
{
    // The dental list repeats South and names the deleted Gone, and the optical list overlaps it.
    // A role that is bound to its lists has to come out with North and South once each; a role
    // that sees every branch ignores them.
    PageTest::signIn(role, kDental, {"South", "Gone", "South"}, {"North", "South"});
    auto *page = new SalesToday;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 700));
    PageTest::waitUntil([page] { return !page->isBusy(); });
    return page;
}

SalesTodayBranch *TestSalesToday::openBranch(const QString &role, const QString &branch, std::optional<QDate> day)
{
    // Signs in again with the role but keeps the department already in the session, or takes
    // dental if there is none. A caller that wants the optical department has to sign in with it
    // beforehand.
    PageTest::signIn(role, AccInfo::acc->getString(SessionKeys::department).value_or(kDental));
    BranchFilter::bFilter->setString(SessionKeys::bFilter, branch);
    auto *page = new SalesTodayBranch(day);
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 700));
    PageTest::waitUntil([page] { return !page->isBusy(); });
    return page;
}

bool TestSalesToday::noticeShown()
{
    for (const ShownMessage &m : MessageLog::instance().entries())
        if (m.kind == ShownMessage::Kind::Dialog && m.text == QLatin1String("No patients yet"))
            return true;
    return false;
}

QStringList TestSalesToday::sent(const QString &start) const
{
    // The order of sending is kept, so first() on the result is the earliest match since the
    // recorder was last cleared.
    QStringList out;
    for (const QString &s : m_f.recorder().statements())
        if (s.startsWith(start))
            out << s;
    return out;
}

QWidget *TestSalesToday::branchRow(SalesToday *page, const QString &branch) const
{
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("branchRow")))
        if (row->property("branch").toString() == branch)
            return row;
    return nullptr;
}

// ---------------------------------------------------------------------------

void TestSalesToday::incomeFormatter_data()
{
    QTest::addColumn<std::optional<QString>>("sum");
    QTest::addColumn<QString>("shown");
    // SQL gives NULL, not 0, for a SUM over no records; an empty optional stands for it here.
    QTest::newRow("no records") << std::optional<QString>() << "0";
    QTest::newRow("zero") << std::optional<QString>("0") << "0";
    QTest::newRow("a fraction") << std::optional<QString>("1234.5") << "1,234.5";
    QTest::newRow("whole") << std::optional<QString>("1500") << "1,500";
    // The fourth decimal rounds the third up: 1234.5678 becomes 1,234.568.
    QTest::newRow("three decimals at most") << std::optional<QString>("1234.5678") << "1,234.568";
    QTest::newRow("negative") << std::optional<QString>("-20") << "-20";
    QTest::newRow("a million in exponent form") << std::optional<QString>("1e6") << "1,000,000";
    // The value rounds to zero, and the minus sign has to go with it, so that the text is 0 and
    // not -0.
    QTest::newRow("a sum that is all noise") << std::optional<QString>("-1e-17") << "0";
    QTest::newRow("not a number") << std::optional<QString>("abc") << "0";
}

void TestSalesToday::incomeFormatter()
{
    QFETCH(std::optional<QString>, sum);
    QFETCH(QString, shown);
    // Under this default, a number formatted with the default locale would come out as 1.234,5.
    // The expected 1,234.5 therefore proves that the text does not depend on the user's settings.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // not the program's
    QCOMPARE(SalesQuery::incomeText(sum), shown);
    QLocale::setDefault(QLocale::c());
}

void TestSalesToday::branchTotalTexts_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("shown");
    // A sum of doubles such as 0.1 + 0.2 is not exactly 0.3, and the database can return all the
    // digits. Unlike incomeText(), this text has no thousands separator: a branch row shows
    // 1234.5, while the header shows 1,384.8.
    QTest::newRow("binary noise") << "0.30000000000000004" << "0.3";
    QTest::newRow("noise below") << "100.29999999999998" << "100.3";
    QTest::newRow("noise around zero") << "-5.551115123125783e-17" << "0";
    QTest::newRow("whole") << "150" << "150";
    QTest::newRow("one decimal") << "25.1" << "25.1";
    QTest::newRow("zero") << "0" << "0";
}

void TestSalesToday::branchTotalTexts()
{
    QFETCH(QString, database);
    QFETCH(QString, shown);
    QCOMPARE(SalesQuery::totalText(database), shown);
}

void TestSalesToday::whatEachRoleSees_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("branches"); // sorted
    QTest::addColumn<bool>("totalsShown");
    QTest::addColumn<QString>("headerText");
    // 100.3 + 1234.5 + 50 = 1384.8. The deleted branch has no row but its payments count, so the
    // header shows more than the rows add up to.
    QTest::newRow("Admin: every branch, the day's total with the deleted branch")
        << "Admin" << QStringList{"North", "Northgate", "South"} << true << "Total income this day: 1,384.8";
    QTest::newRow("Branch Head: both lists once, no deleted branch, no day total")
        << "Branch Head" << QStringList{"North", "South"} << true << "";
    QTest::newRow("Receptionist: every branch, no totals") << "Receptionist"
                                                           << QStringList{"North", "Northgate", "South"} << false << "";
}

void TestSalesToday::whatEachRoleSees()
{
    QFETCH(QString, role);
    QFETCH(QStringList, branches);
    QFETCH(bool, totalsShown);
    QFETCH(QString, headerText);
    addDay(kDental);
    SalesToday *page = openSales(role);
    QVERIFY(!page->isBusy());
    QStringList names;
    QMap<QString, QString> totals;
    for (const SalesToday::BranchTotal &row : page->branchTotals()) {
        names << row.value("branch");
        totals.insert(row.value("branch"), row.value("total"));
    }
    names.sort();
    QCOMPARE(names, branches);
    QCOMPARE(totals.value("South", "0"), QStringLiteral("1234.5"));
    // Northgate is not listed for the Branch Head, so the default 0 is compared there; for the
    // other roles it is the branch's own total.
    QCOMPARE(totals.value("Northgate", "0"), QStringLiteral("0"));
    // The raw sum can carry binary noise, so it is compared only after rounding for display.
    QCOMPARE(SalesQuery::totalText(totals.value("North")), QStringLiteral("100.3"));
    QStringList shownTotals;
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("branchTotal")))
        shownTotals << label->text();
    shownTotals.sort();
    // The checks above find the totals in branchTotals() for the Receptionist as well; what this
    // role lacks is the labels. The expected texts are in text order, not in order of value.
    QCOMPARE(shownTotals, totalsShown ? (role == "Admin" ? QStringList{"0", "100.3", "1234.5"} : QStringList{"100.3", "1234.5"})
                                      : QStringList{});
    QCOMPARE(header(page), headerText);
    QVERIFY(headerShown(page));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        m_f.nav->grab().save(QDir(dir).filePath(QStringLiteral("sales-%1.png").arg(role)));
    QCOMPARE(page->findChild<QToolButton *>(QStringLiteral("dateArrow")) != nullptr, role == "Admin");
    // From midnight up to but not including the next one, which puts 23:59:59 in and the 999 of 11
    // June out. The rows and the day total have to carry the same window, or the header would not
    // belong to the rows.
    const QString window = QStringLiteral("treatmentdate >= '2026-06-10 00:00:00.000' AND treatmentdate < '2026-06-11 00:00:00.000'");
    QCOMPARE(sent("SELECT b.branch").size(), 1);
    QVERIFY(sent("SELECT b.branch").first().contains(window));
    // The day total is not read at all for a role that does not see it.
    QCOMPARE(sent("SELECT SUM").size(), role == "Admin" ? 1 : 0);
    if (role == "Admin") {
        QVERIFY(sent("SELECT SUM").first().contains(window));
        // The month is written out when the page opens, while a day set later through showDay()
        // gets the short form, as in "Jun 10, 2026".
        QCOMPARE(page->dateText(), QStringLiteral("June 10, 2026"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("dateText"))->text(), QStringLiteral("June 10, 2026"));
    }
    QVERIFY(!noticeShown());

    // None of a branch head's branches exists: an empty list and the notice.
    if (role == "Branch Head") {
        // openSales() builds a second page, as the first has already read its branches. Gone is
        // not in the table either, so nothing in the head's lists is left.
        m_f.db().exec("DELETE FROM branches WHERE branch IN ('North', 'South')");
        page = openSales(role);
        QVERIFY(page->branchTotals().isEmpty());
        QVERIFY(noticeShown());
    }
}

void TestSalesToday::branchPageOfTheDay_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("role");
    QTest::newRow("dental, Admin") << kDental << "Admin";
    QTest::newRow("optical, Branch Head") << kOptical << "Branch Head";
    QTest::newRow("dental, Supervisor") << kDental << "Supervisor";
}

void TestSalesToday::branchPageOfTheDay()
{
    QFETCH(QString, department);
    QFETCH(QString, role);
    addDay(department);
    addDay(department == kDental ? kOptical : kDental); // the other department's day
    // Ten times the amounts make a read of the wrong department's records visible: North would
    // show 1,003 instead of 100.3.
    m_f.db().exec(QStringLiteral("UPDATE %1 SET amountpaid = amountpaid * 10")
                      .arg(department == kDental ? "opticalTreatmentRecord" : "TreatmentRecord"));
    PageTest::signIn(role, department);
    SalesTodayBranch *page = openBranch(role, QStringLiteral("North"));
    QVERIFY(!page->isBusy());
    // Midnight in, the next midnight out, the twice-treated patient once, the
    // patient treated at South today not listed.
    QStringList names;
    for (const DayList::Patient &p : page->patients())
        names << p.value("name").value_or(QString());
    names.sort();
    QCOMPARE(names, (QStringList{"Ana Midnight", "Ben Twice"}));
    // A Supervisor gets the branch's name in place of the income, and the sum is not read at all.
    const bool incomeShown = role != "Supervisor";
    QCOMPARE(header(page), incomeShown ? QStringLiteral("Branch income today: 100.3") : QStringLiteral("North"));
    QCOMPARE(sent("SELECT SUM").size(), incomeShown ? 1 : 0);
    QVERIFY(!BranchFilter::bFilter->contains(SessionKeys::bFilter));

    QMap<QString, QString> details;
    QStringList codes;
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("patientRow"))) {
        details.insert(row->findChild<QLabel *>(QStringLiteral("patientName"))->text(),
                       row->findChild<QLabel *>(QStringLiteral("patientDetail"))->text());
        codes << row->findChild<QLabel *>(QStringLiteral("patientOrtho"))->text();
    }
    codes.sort();
    // Born 10 June 1990, so the birthday itself already counts as a full year. The last part is
    // the patient's own list of branches, not the branch that was opened.
    QCOMPARE(details.value("Ana Midnight"), QStringLiteral("Female  |  36 y.o.  |  North/South"));
    // Born 15 June 2010: 15 on 10 June 2026.
    QCOMPARE(details.value("Ben Twice"), QStringLiteral("Male  |  15 y.o.  |  South"));
    // Optical rows keep the label but leave it empty.
    QCOMPARE(codes, department == kDental ? (QStringList{"N-O", "O"}) : (QStringList{"", ""}));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        m_f.nav->grab().save(QDir(dir).filePath(QStringLiteral("sales-branch-%1.png").arg(role)));
    QVERIFY(!noticeShown());

    // A branch without patients that day: the notice, the income "0".
    page = openBranch(role, QStringLiteral("Northgate"));
    QVERIFY(page->patients().isEmpty());
    QVERIFY(noticeShown());
    // Zero is an answer here: the read succeeded and found no payment. A failed first load leaves
    // the place after the colon empty instead, as failedLoads() shows.
    QCOMPARE(header(page), incomeShown ? QStringLiteral("Branch income today: 0") : QStringLiteral("Northgate"));
}

void TestSalesToday::pickedDayRoundTrip()
{
    // A record an Admin dated 3 March 2025 is stored at its midnight.
    m_f.db().exec("INSERT INTO patientinfo (PatientID, name, sex, birthdate, branch) VALUES"
                  " (1, 'Ana', 'Female', '1990-01-01', 'North')");
    m_f.db().exec("INSERT INTO TreatmentRecord (PatientID, treatmentdate, amountpaid, branch) VALUES"
                  " (1, '2025-03-03', 75, 'North')");
    SalesToday *sales = openSales(QStringLiteral("Admin"));
    m_f.recorder().clear();
    // showDay() has to make the page busy before it returns, or the wait below would end at once
    // with the old day's data on show.
    sales->showDay(QDate(2025, 3, 3));
    QVERIFY(PageTest::waitUntil([sales] { return !sales->isBusy(); }));
    QCOMPARE(sales->dateText(), QStringLiteral("Mar 3, 2025"));
    QCOMPARE(header(sales), QStringLiteral("Total income this day: 75"));
    QVERIFY(sent("SELECT b.branch").first().contains(QLatin1String("'2025-03-03 00:00:00.000'")));

    QWidget *north = branchRow(sales, QStringLiteral("North"));
    QVERIFY(north);
    // Held, the branch page's read shows bFilter written before the push.
    m_f.db().exec("LOCK TABLES TreatmentRecord WRITE, patientinfo WRITE");
    m_f.recorder().clear();
    QTest::mouseClick(north, Qt::LeftButton);
    auto *branch = qobject_cast<SalesTodayBranch *>(m_f.nav->currentPage());
    QVERIFY(branch);
    QCOMPARE(branch->date(), std::optional<QDate>(QDate(2025, 3, 3)));
    // The statement is recorded although the lock keeps its answer back. From here to UNLOCK
    // TABLES the page is in the middle of its first load, with the key still stored and the header
    // hidden.
    QVERIFY(PageTest::waitUntil([this] { return !sent("SELECT DISTINCT").isEmpty(); }));
    QCOMPARE(BranchFilter::bFilter->getString(SessionKeys::bFilter), std::optional<QString>("North"));
    QVERIFY(!headerShown(branch));
    m_f.db().exec("UNLOCK TABLES");
    QVERIFY(PageTest::waitUntil([branch] { return !branch->isBusy(); }));
    QCOMPARE(branch->patients().size(), 1);
    QCOMPARE(header(branch), QStringLiteral("Branch income today: 75"));
    QVERIFY(!BranchFilter::bFilter->contains(SessionKeys::bFilter));

    // Back hands the day back: "Sales" reads 3 March again.
    m_f.recorder().clear();
    branch->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    // The page below need not be busy yet right after the click, so the statement has to be seen
    // first; waiting for isBusy() alone could end before the reload starts.
    QVERIFY(PageTest::waitUntil([this] { return !sent("SELECT b.branch").isEmpty(); }));
    QVERIFY(PageTest::waitUntil([sales] { return !sales->isBusy(); }));
    QCOMPARE(m_f.nav->currentPage(), sales);
    QVERIFY(sent("SELECT b.branch").first().contains(QLatin1String("'2025-03-03 00:00:00.000'")));
    QCOMPARE(sales->dateText(), QStringLiteral("Mar 3, 2025"));
}

void TestSalesToday::datePickerOpensOnToday()
{
    SalesToday *sales = openSales(QStringLiteral("Admin"));
    sales->showDay(QDate(2025, 3, 3));
    QVERIFY(PageTest::waitUntil([sales] { return !sales->isBusy(); }));
    // Searches from the window, since the picker need not be a child of the page. The result is
    // null if no picker turns up before the wait ends, so callers check it.
    auto openPicker = [sales]() -> DayPicker * {
        sales->findChild<QToolButton *>(QStringLiteral("dateArrow"))->click();
        DayPicker *picker = nullptr;
        PageTest::waitUntil([&] { return (picker = sales->window()->findChild<DayPicker *>()) != nullptr; });
        return picker;
    };
    DayPicker *picker = openPicker();
    QVERIFY(picker);
    QCOMPARE(picker->calendar()->selectedDate(), kDay); // today, not the day picked before
    QCOMPARE(picker->calendar()->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    m_f.recorder().clear();
    // Closing without a choice must neither read nor change the day. That nothing is sent can only
    // be seen by waiting a little before the recorder is checked.
    picker->dismiss();
    spinFor(100);
    QVERIFY(m_f.recorder().statements().isEmpty());
    QCOMPARE(sales->dateText(), QStringLiteral("Mar 3, 2025"));
    QCOMPARE(sales->selectedDate(), std::optional<QDate>(QDate(2025, 3, 3)));

    picker = openPicker();
    QVERIFY(picker);
    // A leap day, which has to reach both the text and the statement unchanged.
    picker->accept(QDate(2024, 2, 29));
    QVERIFY(PageTest::waitUntil([this] { return !sent("SELECT SUM").isEmpty(); }));
    QVERIFY(PageTest::waitUntil([sales] { return !sales->isBusy(); }));
    QCOMPARE(sales->dateText(), QStringLiteral("Feb 29, 2024"));
    QCOMPARE(sales->findChild<QLabel *>(QStringLiteral("dateText"))->text(), QStringLiteral("Feb 29, 2024"));
    QVERIFY(sent("SELECT SUM").first().contains(QLatin1String("'2024-02-29 00:00:00.000'")));
}

void TestSalesToday::overtakenLoadShowsTheLatestDay()
{
    addDay(kDental);
    SalesToday *sales = openSales(QStringLiteral("Admin"));
    // The lock holds the load for 9 June at its first statement while the 10th is asked for. After
    // the unlock the older answer still arrives, although it is no longer wanted. If it were used,
    // the header would show the 999 paid at 23:59:59 on the 9th.
    m_f.db().exec("LOCK TABLES TreatmentRecord WRITE, branches WRITE");
    m_f.recorder().clear();
    sales->showDay(QDate(2026, 6, 9));
    QVERIFY(PageTest::waitUntil([this] { return !sent("SELECT b.branch").isEmpty(); }));
    sales->showDay(kDay);
    m_f.db().exec("UNLOCK TABLES");
    QVERIFY(PageTest::waitUntil([this] { return sent("SELECT SUM").size() == 1; }));
    QVERIFY(PageTest::waitUntil([sales] { return !sales->isBusy(); }));
    // Leaves time for a second SUM to be sent, should the overtaken load go on after all.
    spinFor(100);
    // The day before read nothing but its rows; the 10th's stand alone.
    QCOMPARE(sent("SELECT b.branch").size(), 2);
    QCOMPARE(sent("SELECT SUM").size(), 1);
    QCOMPARE(header(sales), QStringLiteral("Total income this day: 1,384.8"));
    QCOMPARE(sales->branchTotals().size(), 3);
    QCOMPARE(sales->dateText(), QStringLiteral("Jun 10, 2026"));
}

void TestSalesToday::withoutADayBackDoesNotReload()
{
    addDay(kDental);
    // This role has no date arrow and so no chosen day to hand on; the branch page gets none and
    // has none to give back.
    SalesToday *sales = openSales(QStringLiteral("Branch Head"));
    QTest::mouseClick(branchRow(sales, QStringLiteral("South")), Qt::LeftButton);
    auto *branch = qobject_cast<SalesTodayBranch *>(m_f.nav->currentPage());
    QVERIFY(branch);
    QVERIFY(!branch->date());
    QVERIFY(PageTest::waitUntil([branch] { return !branch->isBusy(); }));
    QCOMPARE(branch->branch(), QStringLiteral("South"));
    m_f.recorder().clear();
    branch->goBack();
    QTRY_COMPARE_WITH_TIMEOUT(m_f.nav->currentPage(), sales, 10000);
    // A reload would show up as a statement during this spin. The two rows checked last are those
    // of the first load, North and South.
    spinFor(200);
    QVERIFY(m_f.recorder().statements().isEmpty());
    QCOMPARE(sales->branchTotals().size(), 2);
}

void TestSalesToday::viewerCloseReloadsTheKeptBranch()
{
    addDay(kDental);
    SalesTodayBranch *page = openBranch(QStringLiteral("Admin"), QStringLiteral("North"));
    QCOMPARE(page->patients().size(), 2);
    QVERIFY(!BranchFilter::bFilter->contains(SessionKeys::bFilter));
    // Whichever patient comes first will do, as long as the row widgets stand in the order of
    // patients(), which the check of the id relies on.
    QTest::mouseClick(page->findChildren<QWidget *>(QStringLiteral("patientRow")).first(), Qt::LeftButton);
    auto *viewer = qobject_cast<ViewRecord *>(m_f.nav->currentPage());
    QVERIFY(viewer);
    QVERIFY(!viewer->department());
    QCOMPARE(SelectedPatient::selected->getString(SessionKeys::pxID),
             page->patients().first().value(QStringLiteral("PatientID")));
    QVERIFY(PageTest::waitUntil([viewer] { return !viewer->state()->isLoading || viewer->loadFailed(); }));
    // Takes away Ben's 0.1 and 0.2, so North goes from 100.3 to 100 and from two patients to one.
    // Both have to change, which shows that the reload reads the income too and not just the list.
    m_f.db().exec("DELETE FROM TreatmentRecord WHERE PatientID = 2");
    m_f.recorder().clear();
    viewer->goBack();
    QVERIFY(PageTest::waitUntil([this] { return !sent("SELECT DISTINCT").isEmpty(); }));
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    // The key was removed by the first load, so the reload can name North only because the page
    // kept the branch.
    QVERIFY(sent("SELECT DISTINCT").first().contains(QLatin1String("b.branch = 'North'")));
    QCOMPARE(page->patients().size(), 1);
    QCOMPARE(header(page), QStringLiteral("Branch income today: 100"));
}

void TestSalesToday::failedLoads_data()
{
    QTest::addColumn<bool>("branchPage");
    QTest::addColumn<QString>("statement"); // the one made to fail
    QTest::addColumn<bool>("reload");       // the branch page's first load succeeds
    QTest::newRow("Sales, the branch rows") << false << "SELECT b.branch" << false;
    QTest::newRow("Sales, the day total") << false << "SELECT SUM" << false;
    QTest::newRow("branch page, the patients") << true << "SELECT DISTINCT" << false;
    // One failed statement is enough for the whole load to count as failed: the key stays stored
    // even if it is just the income that can't be read.
    QTest::newRow("branch page, the income") << true << "SELECT SUM" << false;
    QTest::newRow("branch page reloaded, the patients") << true << "SELECT DISTINCT" << true;
    QTest::newRow("branch page reloaded, the income") << true << "SELECT SUM" << true;
}

void TestSalesToday::failedLoads()
{
    QFETCH(bool, branchPage);
    QFETCH(QString, statement);
    QFETCH(bool, reload);
    addDay(kDental);
    // The record table is gone right before the chosen statement.
    const auto breakBefore = [this](const QString &prefix) {
        // The recorder runs the callback just before a statement with this prefix, so those sent
        // earlier still succeed and the chosen one meets a missing table.
        m_f.recorder().before(prefix, [this] { m_f.db().exec("RENAME TABLE TreatmentRecord TO TreatmentRecord_gone"); });
    };
    QWidget *page = nullptr;
    if (branchPage) {
        // A reload needs a first load that succeeds, so in that case the break is set up only
        // after the page has opened.
        if (!reload)
            breakBefore(statement);
        SalesTodayBranch *branch = openBranch(QStringLiteral("Admin"), QStringLiteral("North"));
        if (reload) {
            QCOMPARE(header(branch), QStringLiteral("Branch income today: 100.3"));
            breakBefore(statement);
            // Starts the reload directly, without a viewer that has to be opened and closed first.
            branch->getPatientsToday();
            QVERIFY(PageTest::waitUntil([branch] { return !branch->isBusy(); }));
        }
        QVERIFY(!branch->isBusy());
        QVERIFY(branch->findChild<QToolButton *>(QStringLiteral("backButton"))->isVisible());
        // Only the first load's success removes the key.
        QCOMPARE(BranchFilter::bFilter->getString(SessionKeys::bFilter),
                 reload ? std::nullopt : std::optional<QString>("North"));
        // No statement gave a figure: nothing after the colon; a failed
        // reload keeps the last one.
        QCOMPARE(header(branch), reload ? QStringLiteral("Branch income today: 100.3")
                                        : QStringLiteral("Branch income today: "));
        page = branch;
    } else {
        // Has to be set up before the page opens, since opening it starts the load.
        breakBefore(statement);
        SalesToday *sales = openSales(QStringLiteral("Admin"));
        QVERIFY(!sales->isBusy());
        // There are no rows even if it was the day total that failed: the rows are not put on show
        // without it.
        QVERIFY(sales->findChildren<QWidget *>(QStringLiteral("branchRow")).isEmpty());
        page = sales;
    }
    // The table gets its name back here in a normal run; cleanup() does it when a check above has
    // ended the test early.
    m_f.db().exec("RENAME TABLE TreatmentRecord_gone TO TreatmentRecord");
    QVERIFY(headerShown(page));
    // One failed load gives one message, whichever of its statements broke.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred"});
    QVERIFY(!noticeShown());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestSalesToday)
#include "test_sales_today.moc"
