/*
 * Seeds a database, signs in, opens the list of branches or the page of one branch, and checks the
 * result from three sides: the page's own data, the widgets found by object name and the SQL text
 * kept by the recorder. A branch reaches its page through the key bFilter, so openBranch() writes
 * the key before it builds the page. The fixture m_f is shared by the tests, with init() resetting
 * it and cleanup() closing it around each one. Tests clear the recorder between steps, so that the
 * statements checked belong to the latest step.
 */
#include "infra/mysql_service.h"
#include "pages/patients_today/patients_today.h"
#include "pages/patients_today/px_today_branch.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/registry_fixture.h"
#include "support/test_db.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <set>

namespace {

const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");

QString patientTable(const QString &department)
{
    return department == kDental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
}

QString recordTable(const QString &department)
{
    return department == kDental ? QStringLiteral("TreatmentRecord") : QStringLiteral("opticalTreatmentRecord");
}

// Searches the whole log, not just its last entry, so absence has to be checked before a step that
// is meant to show the notice. The kind has to match as well; the same words in a bar would not
// count.
bool noticeShown()
{
    for (const ShownMessage &m : MessageLog::instance().entries())
        if (m.kind == ShownMessage::Kind::Dialog && m.text == QLatin1String("No patients yet"))
            return true;
    return false;
}

} // namespace

// "Patients Today" against the real server: the branch scope, the day window
// on the server's date, the rows, bFilter from the tap to the first load,
// the reloads when a pushed page closes, and failed loads.
class TestPatientsToday final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void branchScope_data();
    void branchScope();
    void dayWindow_data();
    void dayWindow();
    void ageOfStoredBirthdates_data();
    void ageOfStoredBirthdates();
    void filterLivesFromTapToFirstLoad();
    void reloadsWhenTheViewerCloses();
    void failedLoads_data();
    void failedLoads();

private:
    // Records of the server's day and around it, for each department:
    //  1 at North at 00:00:00 today, 2 at North at 23:59:59 today,
    //  3 at North at 23:59:59 yesterday, 4 at North at 00:00:00 tomorrow,
    //  5 at South today although its own list names North,
    //  6 three records at North today.
    void addDay(const QString &department);
    PatientsToday *openBranches();
    PxTodayBranch *openBranch(const QString &branch);
    static bool idle(PatientsToday *p) { return !p->isBusy(); }
    static std::set<QString> names(const PxTodayBranch *page);
    QStringList branchPageReads() const;

    RegistryFixture m_f;
};

void TestPatientsToday::initTestCase()
{
    m_f.start();
    BranchFilter::init();
}

void TestPatientsToday::cleanupTestCase()
{
    m_f.stop();
}

void TestPatientsToday::init()
{
    // Northgate contains the text North, so comparing branches by substring would fail: a session
    // whose list holds just Northgate would get North as well.
    m_f.reset({"North", "South", "Northgate"});
}

void TestPatientsToday::cleanup()
{
    m_f.close();
}

void TestPatientsToday::addDay(const QString &department)
{
    const bool dental = department == kDental;
    // The optical table is given no ortho value, so %2 to %5 are empty there and one text fits
    // both tables. For dental, patient 2 gets N-O, patient 6 gets NULL and the others get O. The
    // branch column is the patient's own list, joined by slashes. For patients 5 and 6 it also
    // names a branch where they have no record, which shows whether a page filters on the list or
    // on the records.
    m_f.db().exec(QStringLiteral("INSERT INTO %1 (PatientID, name, sex, birthdate, branch%2) VALUES"
                                 " (1, 'Ana Midnight', 'Female', '1990-01-01', 'North'%3),"
                                 " (2, 'Ben Lastsecond', 'Male', '1990-01-01', 'North'%4),"
                                 " (3, 'Cora Yesterday', 'Female', '1990-01-01', 'North'%3),"
                                 " (4, 'Dan Tomorrow', 'Male', '1990-01-01', 'North'%3),"
                                 " (5, 'Eva Elsewhere', 'Female', '1990-01-01', 'North/South'%3),"
                                 " (6, 'Fred Thrice', 'Male', '1990-01-01', 'Northgate/North'%5)")
                      .arg(patientTable(department), dental ? QStringLiteral(", ortho") : QString(),
                           dental ? QStringLiteral(", 'O'") : QString(), dental ? QStringLiteral(", 'N-O'") : QString(),
                           dental ? QStringLiteral(", NULL") : QString()));
    // The server computes these times from its own date, so they sit on the edges of its day
    // whatever the computer's clock says. With 10 June on the server, patient 2 gets 10 June
    // 23:59:59 and patient 4 gets 11 June 00:00:00, one second apart and on either side of the
    // window's end.
    m_f.db().exec(QStringLiteral("INSERT INTO %1 (PatientID, treatmentdate, branch) VALUES"
                                 " (1, CURDATE(), 'North'),"
                                 " (2, CURDATE() + INTERVAL 1 DAY - INTERVAL 1 SECOND, 'North'),"
                                 " (3, CURDATE() - INTERVAL 1 SECOND, 'North'),"
                                 " (4, CURDATE() + INTERVAL 1 DAY, 'North'),"
                                 " (5, CURDATE() + INTERVAL 9 HOUR, 'South'),"
                                 " (6, CURDATE() + INTERVAL 8 HOUR, 'North'),"
                                 " (6, CURDATE() + INTERVAL 9 HOUR, 'North'),"
                                 " (6, CURDATE() + INTERVAL 10 HOUR, 'North')")
                      .arg(recordTable(department)));
}

// QVERIFY returns without a value, so it can't be used in a function that returns a page. The
// outcome of the wait is dropped here, and a caller that needs a finished load has to check for
// it.
PatientsToday *TestPatientsToday::openBranches()
{
    auto *page = new PatientsToday;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 700));
    PageTest::waitUntil([page] { return idle(page); });
    return page;
}

PxTodayBranch *TestPatientsToday::openBranch(const QString &branch)
{
    // The constructor is given no branch; the page learns it from this key, so the key has to be
    // stored before the page is shown.
    BranchFilter::bFilter->setString(SessionKeys::bFilter, branch);
    auto *page = new PxTodayBranch;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 700));
    PageTest::waitUntil([page] { return !page->isBusy(); });
    return page;
}

std::set<QString> TestPatientsToday::names(const PxTodayBranch *page)
{
    // A set leaves the order of the rows out of the comparison, but it also folds duplicates, so a
    // patient listed twice has to be caught by counting patients() or the rows. A patient without
    // a name becomes an empty string, which no expected set contains.
    std::set<QString> result;
    for (const PxTodayBranch::Patient &p : page->patients())
        result.insert(valueIn(p, QStringLiteral("name")).value_or(QString()));
    return result;
}

QStringList TestPatientsToday::branchPageReads() const
{
    // The branch list's own read also starts with SELECT DISTINCT, so the prefix has to reach as
    // far as a.name to leave it out.
    QStringList reads;
    for (const QString &s : m_f.recorder().statements())
        if (s.startsWith(QLatin1String("SELECT DISTINCT a.name")))
            reads << s;
    return reads;
}

// ---------------------------------------------------------------------------

void TestPatientsToday::branchScope_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("dental");
    QTest::addColumn<QStringList>("optical");
    QTest::addColumn<bool>("listsGiven");
    QTest::addColumn<QStringList>("shown");

    // In alphabetical order, like the expected lists below, because the test sorts the page's
    // branches before it compares them.
    const QStringList all{"North", "Northgate", "South"};
    QTest::newRow("Admin: every branch, whatever the lists")
        << "Admin" << kDental << QStringList{"South"} << QStringList{} << true << all;
    QTest::newRow("Admin without lists") << "Admin" << kOptical << QStringList{} << QStringList{} << false << all;
    QTest::newRow("dental list, in the branches' order, a deleted branch dropped")
        << "Receptionist" << kDental << QStringList{"South", "Gone", "North"} << QStringList{"Northgate"} << true
        << QStringList{"North", "South"};
    QTest::newRow("optical list for the optical department")
        << "Doctor" << kOptical << QStringList{"North"} << QStringList{"Northgate"} << true
        << QStringList{"Northgate"};
    QTest::newRow("a department other than Dental reads the optical list")
        << "Branch Head" << QStringLiteral("None") << QStringList{"North"} << QStringList{"South"} << true
        << QStringList{"South"};
    QTest::newRow("names compared exactly") << "Supervisor" << kDental << QStringList{"north", "North "}
                                            << QStringList{} << true << QStringList{};
    QTest::newRow("missing lists read as empty") << "Supervisor" << kDental << QStringList{} << QStringList{}
                                                 << false << QStringList{};
}

void TestPatientsToday::branchScope()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QStringList, dental);
    QFETCH(QStringList, optical);
    QFETCH(bool, listsGiven);
    QFETCH(QStringList, shown);
    if (listsGiven)
        PageTest::signIn(role, department, dental, optical);
    else
        PageTest::signIn(role, department);

    PatientsToday *page = openBranches();
    QVERIFY(idle(page));
    // One statement without a WHERE clause, whatever the role: the session's lists are applied to
    // the answer in the program, not in SQL. A second read or a filter in the text would fail
    // here.
    QCOMPARE(m_f.recorder().statements(), QStringList{"SELECT DISTINCT branch FROM branches;"});
    QStringList sorted = page->branches();
    sorted.sort();
    QCOMPARE(sorted, shown);
    QCOMPARE(int(page->findChildren<QWidget *>(QStringLiteral("branchRow")).size()), int(shown.size()));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty() && role == QLatin1String("Admin"))
        m_f.nav->grab().save(QDir(dir).filePath(QStringLiteral("branches-today.png")));
    // The notice means that no branch is in scope, not that nobody came today.
    QCOMPARE(noticeShown(), shown.isEmpty());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("dayListHeader"))->isVisible());
}

void TestPatientsToday::dayWindow_data()
{
    QTest::addColumn<QString>("department");
    // A valid date moves just the program's idea of today. The window is built from CURDATE() on
    // the server, so the same three patients are expected in all four rows, while the age shown
    // follows the program's day.
    QTest::addColumn<QDate>("programToday"); // none: the computer's own day
    QTest::newRow("dental") << kDental << QDate();
    QTest::newRow("optical") << kOptical << QDate();
    QTest::newRow("dental, the computer on another day") << kDental << QDate(2001, 5, 20);
    QTest::newRow("optical, the computer on another day") << kOptical << QDate(2031, 1, 2);
}

void TestPatientsToday::dayWindow()
{
    QFETCH(QString, department);
    QFETCH(QDate, programToday);
    addDay(department);
    // The other department's tables hold a patient of today as well.
    addDay(department == kDental ? kOptical : kDental);
    // Without the prefix both departments would hold the same names, and a read of the wrong
    // patient table could pass. With it, such a read gives "Other Ana Midnight".
    m_f.db().exec(QStringLiteral("UPDATE %1 SET name = CONCAT('Other ', name)")
                      .arg(patientTable(department == kDental ? kOptical : kDental)));
    if (programToday.isValid())
        Format::setTodayForTests(programToday);
    PageTest::signIn(QStringLiteral("Admin"), department);

    PxTodayBranch *page = openBranch(QStringLiteral("North"));
    QVERIFY(!page->isBusy());
    const bool dental = department == kDental;
    const QString columns = dental ? QStringLiteral("a.name, a.ortho, a.sex, a.birthdate, a.branch, a.PatientID")
                                   : QStringLiteral("a.name, a.sex, a.birthdate, a.branch, a.PatientID");
    const QString tables = dental ? QStringLiteral("patientinfo a JOIN TreatmentRecord b")
                                  : QStringLiteral("opticalPatientInfo a JOIN opticalTreatmentRecord b");
    // The join yields a row for each record, so patient 6 comes back three times. DISTINCT folds
    // these into one, which works because every selected column comes from the patient table. The
    // window is half open, from midnight up to but not including the next midnight, so 23:59:59 is
    // in and no last second has to be named.
    QCOMPARE(m_f.recorder().statements(),
             QStringList{QStringLiteral("SELECT DISTINCT %1 FROM %2 ON a.PatientID = b.PatientID"
                                           " WHERE b.branch = 'North' AND b.treatmentdate >= CURDATE()"
                                           " AND b.treatmentdate < CURDATE() + INTERVAL 1 DAY;")
                                .arg(columns, tables)});
    QCOMPARE(names(page), (std::set<QString>{"Ana Midnight", "Ben Lastsecond", "Fred Thrice"}));
    QVERIFY(!noticeShown());

    // What a row shows: sex, age, the patient's own list, the stored ortho.
    QLabel *detail = nullptr;
    QLabel *ortho = nullptr;
    // The statement has no ORDER BY, so the row is found by its name and not by its position. Both
    // pointers stay null if it is not there, and the check after the loop stops the test before
    // they are used.
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("patientRow"))) {
        if (row->findChild<QLabel *>(QStringLiteral("patientName"))->text() == QLatin1String("Fred Thrice")) {
            detail = row->findChild<QLabel *>(QStringLiteral("patientDetail"));
            ortho = row->findChild<QLabel *>(QStringLiteral("patientOrtho"));
        }
    }
    QVERIFY(detail && ortho);
    const int age = Format::ageInYears(QDate(1990, 1, 1));
    QCOMPARE(detail->text(), QStringLiteral("Male  |  %1 y.o.  |  Northgate/North").arg(age));
    QCOMPARE(ortho->text(), QString()); // NULL shows nothing
    QStringList codes;
    // Rows without a code have the label too, so three entries also prove that there are three
    // rows and that patient 6 is not repeated. In sorted order the empty text of the NULL comes
    // first.
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("patientOrtho")))
        codes << label->text();
    codes.sort();
    QCOMPARE(codes, (dental ? QStringList{"", "N-O", "O"} : QStringList{"", "", ""}));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty() && !programToday.isValid())
        m_f.nav->grab().save(QDir(dir).filePath(QStringLiteral("pxtoday-%1.png").arg(department)));

    // A branch that had only the other branch's and the other days' records.
    m_f.recorder().clear();
    // Patient 6 has Northgate in the own list but records at North alone, so a page that filtered
    // on the patient's list would show a row here.
    page = openBranch(QStringLiteral("Northgate"));
    QVERIFY(page->patients().isEmpty());
    QVERIFY(noticeShown());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("dayListHeader"))->isVisible());
}

void TestPatientsToday::ageOfStoredBirthdates_data()
{
    QTest::addColumn<QString>("birthdate"); // SQL expression
    QTest::addColumn<int>("age");
    // This row and the next mark the edge: 364 days before 10 June 2026 is 11 June 2025, still age
    // 0, while 365 days before is 10 June 2025, so the first birthday has come.
    QTest::newRow("364 days ago") << "DATE '2026-06-10' - INTERVAL 364 DAY" << 0;
    QTest::newRow("365 days ago") << "DATE '2026-06-10' - INTERVAL 365 DAY" << 1;
    QTest::newRow("a leap day on the way") << "DATE '2024-02-29'" << 2;
    QTest::newRow("no birthdate") << "NULL" << 0;
}

void TestPatientsToday::ageOfStoredBirthdates()
{
    QFETCH(QString, birthdate);
    QFETCH(int, age);
    // Two clocks are in play. The age is reckoned against this fixed day, while the record below
    // takes the server's NOW() because the page's window follows the server; a fixed record date
    // would fall outside it on other days.
    Format::setTodayForTests(QDate(2026, 6, 10));
    m_f.db().exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, sex, birthdate, branch) VALUES"
                                 " (1, 'Ana', 'Female', %1, 'North')")
                      .arg(birthdate));
    m_f.db().exec(QStringLiteral("INSERT INTO TreatmentRecord (PatientID, treatmentdate, branch) VALUES"
                                 " (1, NOW(), 'North')"));
    PageTest::signIn(QStringLiteral("Admin"), kDental);
    PxTodayBranch *page = openBranch(QStringLiteral("North"));
    QCOMPARE(page->patients().size(), 1);
    QCOMPARE(valueIn(page->patients().first(), QStringLiteral("age")), std::optional<QString>(QString::number(age)));
    // Texts that do not read as a date, as a server of another kind might hold.
    QCOMPARE(PxTodayBranch::ageOf(QStringLiteral("0000-00-00")), 0);
    QCOMPARE(PxTodayBranch::ageOf(QStringLiteral("soon")), 0);
}

void TestPatientsToday::filterLivesFromTapToFirstLoad()
{
    addDay(kDental);
    PageTest::signIn(QStringLiteral("Admin"), kDental);
    PatientsToday *branches = openBranches();
    QVERIFY(!BranchFilter::bFilter->contains(SessionKeys::bFilter));
    QWidget *north = nullptr;
    for (QWidget *row : branches->findChildren<QWidget *>(QStringLiteral("branchRow")))
        if (row->property("branch").toString() == QLatin1String("North"))
            north = row;
    QVERIFY(north);

    // Held, the branch page's read shows the key stored while it runs.
    m_f.db().exec(QStringLiteral("LOCK TABLES TreatmentRecord WRITE"));
    // The lock belongs to the test's own database session, so the page's SELECT waits on the
    // server until UNLOCK TABLES. That keeps the page in its loading state for as long as the
    // checks below need it.
    m_f.recorder().clear();
    QTest::mouseClick(north, Qt::LeftButton);
    auto *page = qobject_cast<PxTodayBranch *>(m_f.nav->currentPage());
    QVERIFY(page);
    QCOMPARE(page->branch(), QStringLiteral("North"));
    // The recorder sees the statement while its answer is still held back. The extra spin then
    // gives a load that ended too early the time to show itself.
    PageTest::waitUntil([this] { return !branchPageReads().isEmpty(); });
    spinFor(100);
    QVERIFY(page->isBusy());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("dayListHeader"))->isVisible());
    QCOMPARE(BranchFilter::bFilter->getString(SessionKeys::bFilter), std::optional<QString>("North"));
    m_f.db().exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    QCOMPARE(page->patients().size(), 3);
    QVERIFY(!BranchFilter::bFilter->contains(SessionKeys::bFilter));

    // The back arrow: the branch list reads again, the branch page is gone.
    m_f.recorder().clear();
    page->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    // The read has to be awaited before idleness. Right after the click the list may still be idle
    // from its first load, so waiting for idle() alone could end before the reload has begun.
    QVERIFY(PageTest::waitUntil([this] { return m_f.recorder().statements().contains("SELECT DISTINCT branch FROM branches;"); }));
    QVERIFY(PageTest::waitUntil([branches] { return idle(branches); }));
    QCOMPARE(m_f.nav->currentPage(), branches);
    QCOMPARE(branches->branches().size(), 3);
}

void TestPatientsToday::reloadsWhenTheViewerCloses()
{
    addDay(kOptical);
    PageTest::signIn(QStringLiteral("Receptionist"), kOptical, {}, {"North"});
    PxTodayBranch *page = openBranch(QStringLiteral("North"));
    QVERIFY(names(page).count(QStringLiteral("Ana Midnight")));
    int ana = -1;
    // The click below counts on the row widgets standing in the order of patients(). The check of
    // the name above makes sure that an index is found, so it is not left at -1.
    for (int i = 0; i < page->patients().size(); ++i)
        if (valueIn(page->patients().at(i), QStringLiteral("name")) == QStringLiteral("Ana Midnight"))
            ana = i;
    const QList<QWidget *> rows = page->findChildren<QWidget *>(QStringLiteral("patientRow"));
    QCOMPARE(int(rows.size()), 3);
    QTest::mouseClick(rows.at(ana), Qt::LeftButton);
    auto *viewer = qobject_cast<ViewRecord *>(m_f.nav->currentPage());
    QVERIFY(viewer);
    QCOMPARE(SelectedPatient::selected->getString(SessionKeys::pxID), std::optional<QString>("1"));
    QVERIFY(!viewer->department()); // the viewer takes the session's department
    QVERIFY(PageTest::waitUntil([viewer] { return !viewer->state()->isLoading || viewer->loadFailed(); }));
    QCOMPARE(viewer->state()->patient.name, QStringLiteral("Ana Midnight"));

    // Her only record of today goes while the viewer is open.
    m_f.db().exec(QStringLiteral("DELETE FROM opticalTreatmentRecord WHERE PatientID = 1"));
    // Cleared so that the read made when the page was opened can't satisfy the wait for the
    // reload.
    m_f.recorder().clear();
    viewer->goBack();
    QVERIFY(PageTest::waitUntil([this] { return !branchPageReads().isEmpty(); }));
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    // bFilter was removed by the first load; the branch is the page's own.
    QVERIFY(branchPageReads().first().contains(QLatin1String("b.branch = 'North'")));
    QCOMPARE(names(page), (std::set<QString>{"Ben Lastsecond", "Fred Thrice"}));
    QCOMPARE(m_f.nav->currentPage(), page);
}

void TestPatientsToday::failedLoads_data()
{
    QTest::addColumn<bool>("branchPage");
    QTest::addColumn<QString>("table");
    QTest::newRow("branch list") << false << "branches";
    QTest::newRow("patients of a branch") << true << "TreatmentRecord";
}

void TestPatientsToday::failedLoads()
{
    QFETCH(bool, branchPage);
    QFETCH(QString, table);
    addDay(kDental);
    PageTest::signIn(QStringLiteral("Admin"), kDental);
    m_f.db().exec(QStringLiteral("RENAME TABLE %1 TO %1_gone").arg(table));
    QWidget *page = nullptr;
    if (branchPage) {
        PxTodayBranch *branch = openBranch(QStringLiteral("North"));
        QVERIFY(!branch->isBusy());
        QVERIFY(branch->patients().isEmpty());
        QVERIFY(branch->findChild<QToolButton *>(QStringLiteral("backButton"))->isVisible());
        // Kept for the next load that succeeds.
        QCOMPARE(BranchFilter::bFilter->getString(SessionKeys::bFilter), std::optional<QString>("North"));
        page = branch;
    } else {
        PatientsToday *branches = openBranches();
        QVERIFY(idle(branches));
        QVERIFY(branches->branches().isEmpty());
        page = branches;
    }
    m_f.db().exec(QStringLiteral("RENAME TABLE %1_gone TO %1").arg(table));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("dayListHeader"))->isVisible());
    // Exactly one message for one failed load, in the bar and not as a dialog. The notice would
    // claim that there are no patients, which a failed read can't know, so it has to stay away.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    QVERIFY(!noticeShown());
}

QTEST_MAIN(TestPatientsToday)
#include "test_patients_today.moc"
