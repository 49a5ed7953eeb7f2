/*
 * Checks the patient list from the statement text up to the rows on screen, with a live test
 * database behind it. Most tests sign in, fill a patient table, open the page on a navigator and
 * let it settle before they compare. The session, database and recorder are shared by the whole
 * run, while init() empties the tables and cleanup() closes the page between tests. Sign-in and
 * rows must be in place before the page opens, because opening it starts its reads. Expected rows
 * are worked out from the id arithmetic in addPatients(), so a change to that pattern changes the
 * numbers throughout.
 */
#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/all_patients.h"
#include "pages/view_record/view_record.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <set>

namespace {

// The row roles of the list (see all_patients.cpp).
constexpr int kDetailRole = Qt::UserRole + 1;
constexpr int kOrthoRole = Qt::UserRole + 2;

// The statement heads are compared letter for letter, line breaks included. The dental head asks
// for ortho and the optical one does not, which is the difference the ortho checks further down
// rely on.
const QString kDentalHead = QStringLiteral(
    "SELECT PatientID, name, nickname, ortho, birthdate, mobilenumber, branch\nFROM patientinfo\n");
const QString kOpticalHead = QStringLiteral(
    "SELECT PatientID, name, nickname, birthdate, mobilenumber, branch\nFROM opticalPatientInfo\n");
// Descending ids are what make paging work: with the newest first, the next page is simply the
// rows with an id below the last one shown.
const QString kTail = QStringLiteral("ORDER BY PatientID DESC\nLIMIT :limit\n");

bool isPageRead(const QString &statement)
{
    // Both heads begin this way, so one prefix finds the reads of either department and leaves out
    // other recorded statements, such as the read that fills an Admin's branch choices.
    return statement.startsWith(QLatin1String("SELECT PatientID,"));
}

} // namespace

class TestAllPatients final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void statementTable_data();
    void statementTable();
    void startingBranch_data();
    void startingBranch();
    void paging_data();
    void paging();
    void search_data();
    void search();
    void branchChoiceResetsSearchAndPaging();
    void overtakenLoadsNeverShow();
    void failedPageWaitsForTheUser();
    void failedAdminBranchReadEndsTheSpinner();
    void rowsShowAgeAndOrtho();
    void tapStoresIdAndOpensTheViewer();

private:
    // Patients 1..count: odd ids are "Ana <id>", even ids "Ben <id>" with the
    // nickname "Anabelle"; branches by id modulo 3: North, Northgate, South/North.
    void addPatients(const QString &table, int count);
    // Call it after signing in and after adding rows. The page belongs to the navigator session
    // held in m_nav, so do not use the pointer once m_nav has been reset.
    AllPatients *openPage();
    // Waits until no read runs and none is about to start.
    void settle(AllPatients *page);
    void scrollToEnd(AllPatients *page);
    QListView *list(AllPatients *page) { return page->findChild<QListView *>(QStringLiteral("patientList")); }
    // The page reads since the recorder was last cleared, in the order sent. Clear the recorder
    // just before the action under test so that index 0 is the first read it caused.
    QStringList pageReads() const;
    QList<qint64> ids(AllPatients *page) const;

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    // Sees what goes through MySQLService. Statements run with m_db->exec() do not show up here,
    // so filling or locking tables does not disturb the counts of reads.
    std::unique_ptr<StatementRecorder> m_recorder;
    std::unique_ptr<Navigator> m_nav;
};

void TestAllPatients::initTestCase()
{
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
}

// Takes things down in the reverse order of initTestCase(): the recorder, then the service's use
// of the test database, then the database itself.
void TestAllPatients::cleanupTestCase()
{
    m_recorder.reset();
    MySQLService::instance().forget();
    m_db.reset();
}

void TestAllPatients::init()
{
    // Tests count rows exactly and addPatients() numbers its patients from 1 again, so rows left
    // from an earlier test would spoil both the counts and the ids.
    for (const char *table : {"patientinfo", "opticalPatientInfo", "branches"})
        m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    // North is a prefix of Northgate on purpose of the checks: a filter that matched parts of a
    // name would bring in Northgate rows and fail them.
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('North'), ('Northgate'), ('South')"));
    AccInfo::acc->clear();
    MessageLog::instance().clear();
    Format::setTodayForTests(std::nullopt);
    m_recorder->clear();
}

void TestAllPatients::cleanup()
{
    m_db->exec(QStringLiteral("UNLOCK TABLES")); // a failed check may leave a table held
    // The page is closed while the database is still there and unlocked, then given 50 ms to wind
    // down before the next test empties the tables.
    m_nav.reset();
    PageTest::settleAfterClose(50);
    Format::setTodayForTests(std::nullopt);
}

void TestAllPatients::addPatients(const QString &table, int count)
{
    // The recursive query starts from a fixed SELECT 1, so a count of 0 would still insert patient
    // 1. The empty case has to leave here.
    if (count == 0)
        return;
    const bool dental = table == QLatin1String("patientinfo");
    // The two-argument arg() fills %1 and %2 together, and the later calls fill %3 and %4 in turn,
    // so the placeholder numbers must keep this order. For n = 6 the row is 'Ben 6', nickname
    // 'Anabelle', branch 'North' (6 MOD 3 = 0, so ELT picks its first name) and, if dental, ortho
    // 'N-O', since 6 is not a multiple of 4.
    m_db->exec(QStringLiteral(
                   "INSERT INTO %1 (PatientID, name, nickname, birthdate, mobilenumber, branch%2) "
                   "WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %3) "
                   "SELECT n, CONCAT(IF(n MOD 2 = 1, 'Ana ', 'Ben '), n), IF(n MOD 2 = 1, 'Nan', 'Anabelle'), "
                   "DATE '1990-01-01', CONCAT('0917', n), "
                   "ELT(1 + n MOD 3, 'North', 'Northgate', 'South/North')%4 FROM seq")
                   .arg(table, dental ? QStringLiteral(", ortho") : QString())
                   .arg(count)
                   .arg(dental ? QStringLiteral(", IF(n MOD 4 = 0, 'O', 'N-O')") : QString()));
}

AllPatients *TestAllPatients::openPage()
{
    auto *page = new AllPatients;
    // The window size matters. The spinner row asks for the next page when it comes into view, so
    // how many rows fit decides which reads happen without scrolling. Tests that expect 40 or 50
    // rows to stay put depend on the list being taller than the window.
    m_nav = PageTest::showOnNavigator(page, QSize(900, 700));
    return page;
}

void TestAllPatients::settle(AllPatients *page)
{
    // One finished read is not enough, as it may lead to another. Each round waits up to 20
    // seconds for loading to end, then gives the page 40 ms to start again, and returns only if it
    // is still idle after that. The limit of 50 rounds turns a page that reads forever into a
    // failure instead of a hang.
    for (int round = 0; round < 50; ++round) {
        QElapsedTimer clock;
        clock.start();
        while (page->isLoading() && clock.elapsed() < 20000)
            spinFor(10);
        spinFor(40); // the spinner row may ask for the next page
        if (!page->isLoading())
            return;
    }
    QFAIL("the page kept reading");
}

void TestAllPatients::scrollToEnd(AllPatients *page)
{
    QScrollBar *bar = list(page)->verticalScrollBar();
    // Moving the bar to its maximum brings the spinner row into view, which is what makes the page
    // ask for more. Follow it with settle() before looking at the rows.
    bar->setValue(bar->maximum());
}

QStringList TestAllPatients::pageReads() const
{
    QStringList reads;
    for (const QString &s : m_recorder->statements())
        if (isPageRead(s))
            reads << s;
    return reads;
}

QList<qint64> TestAllPatients::ids(AllPatients *page) const
{
    QList<qint64> result;
    for (const AllPatients::Patient &p : page->patients())
        result << p.value(QStringLiteral("PatientID")).toLongLong();
    return result;
}

// ---------------------------------------------------------------------------

void TestAllPatients::statementTable_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<bool>("later");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<QString>("conditions"); // the lines between FROM and ORDER BY
    QTest::addColumn<QString>("written");    // the same lines as sent, values written in

    struct Case {
        const char *name;
        QString branch;
        bool later;
        bool searching;
        QString conditions;
        QString written;
    };
    // Slashes are put around both the stored list and the wanted name so that whole names match.
    // '/South/North/' contains '/North/' and is found, while '/Northgate/' does not and is left
    // out.
    const QString branchLine = QStringLiteral("WHERE CONCAT('/', branch, '/') LIKE :branch\n");
    const QString branchWritten = QStringLiteral("WHERE CONCAT('/', branch, '/') LIKE '%/North/%'\n");
    // The branch and lastId conditions add a line when they apply, but the search always has its
    // line, left blank without a search. That is why "All, first" is a lone line break. Whichever
    // condition comes first starts with WHERE and the following ones with AND.
    const QList<Case> cases{
        {"All, first", "All", false, false, "\n", "\n"},
        {"All, first, search", "All", false, true, "WHERE name LIKE :search\n", "WHERE name LIKE '%an%'\n"},
        {"All, later", "All", true, false, "WHERE PatientID < :lastId\n\n", "WHERE PatientID < 30\n\n"},
        {"All, later, search", "All", true, true, "WHERE PatientID < :lastId\nAND name LIKE :search\n",
         "WHERE PatientID < 30\nAND name LIKE '%an%'\n"},
        {"branch, first", "North", false, false, branchLine + "\n", branchWritten + "\n"},
        {"branch, first, search", "North", false, true, branchLine + "AND name LIKE :search\n",
         branchWritten + "AND name LIKE '%an%'\n"},
        {"branch, later", "North", true, false, branchLine + "AND PatientID < :lastId\n\n",
         branchWritten + "AND PatientID < 30\n\n"},
        {"branch, later, search", "North", true, true,
         branchLine + "AND PatientID < :lastId\nAND name LIKE :search\n",
         branchWritten + "AND PatientID < 30\nAND name LIKE '%an%'\n"},
    };
    // Eight cases for each of two departments give 16 rows. The conditions are the same for both,
    // and only the head of the statement differs.
    for (const QString &department : {QStringLiteral("Dental"), QStringLiteral("Optical")}) {
        for (const Case &c : cases)
            QTest::addRow("%s, %s", qPrintable(department), c.name)
                << department << c.branch << c.later << c.searching << c.conditions << c.written;
    }
}

void TestAllPatients::statementTable()
{
    QFETCH(QString, department);
    QFETCH(QString, branch);
    QFETCH(bool, later);
    QFETCH(bool, searching);
    QFETCH(QString, conditions);
    QFETCH(QString, written);
    const bool dental = department == QLatin1String("Dental");
    // 40 patients stay below the limit of 50, so the answer is never cut short and the expected
    // ids can be listed in full.
    addPatients(dental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo"), 40);

    const std::optional<qint64> lastId = later ? std::optional<qint64>(30) : std::nullopt;
    const std::optional<QString> search = searching ? std::optional<QString>(QStringLiteral("an")) : std::nullopt;
    const PatientListQuery::Statement statement = PatientListQuery::build(department, branch, lastId, search);
    const QString head = dental ? kDentalHead : kOpticalHead;
    QCOMPARE(statement.sql, head + conditions + kTail);

    QVariantMap params{{QStringLiteral("limit"), 50}};
    if (later)
        params.insert(QStringLiteral("lastId"), 30);
    if (searching)
        params.insert(QStringLiteral("search"), QStringLiteral("%an%"));
    if (branch != QLatin1String("All"))
        params.insert(QStringLiteral("branch"), QStringLiteral("%/North/%"));
    // A QVariantMap keeps its keys sorted, so the order of insertion does not matter here. The
    // values are then compared as text, so an int and a qint64 holding the same number count as
    // equal.
    QCOMPARE(statement.params.keys(), params.keys());
    for (const QString &key : params.keys())
        QCOMPARE(statement.params.value(key).toString(), params.value(key).toString());

    // What the server receives, and what it answers.
    const ResultSet rows = runTask(MySQLService::instance().execute(statement.sql, statement.params));
    // The recorded text has the values written in, so this checks the binding as well as the
    // template. It must be the first statement recorded since init().
    QCOMPARE(m_recorder->statements().value(0), head + written + QStringLiteral("ORDER BY PatientID DESC\nLIMIT 50\n"));
    QList<qint64> expected;
    // Repeats the filter in plain arithmetic, newest first. With branch, later and search together
    // it leaves 29, 27, 23, 21, 17, 15, 11, 9, 5 and 3. The search "an" has to match "Ana" without
    // regard to case, and the even ids, whose nickname "Anabelle" would also match, must stay out.
    for (qint64 id = 40; id >= 1; --id) {
        const bool inBranch = branch == QLatin1String("All") || id % 3 != 1; // North and South/North
        const bool named = !searching || id % 2 == 1;                         // "Ana", never the nickname
        if ((!later || id < 30) && inBranch && named)
            expected << id;
    }
    QList<qint64> got;
    for (const ResultRow &row : rows.rows)
        got << row.text(QStringLiteral("PatientID")).toLongLong();
    QCOMPARE(got, expected);
    QCOMPARE(rows.columns.contains(QStringLiteral("ortho")), dental);
}

void TestAllPatients::startingBranch_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("selected");
    // Northgate stands first and twice: the first entry becomes the selected branch, and the
    // repeat must still be there in the choices.
    const QStringList dental{"Northgate", "North", "Northgate"};
    const QStringList optical{"South"};
    QTest::newRow("Admin: All, then every branch") << "Admin" << "Dental"
                                                   << QStringList{"All", "North", "Northgate", "South"} << "All";
    QTest::newRow("Receptionist, Dental: its dental list, repeats kept")
        << "Receptionist" << "Dental" << dental << "Northgate";
    QTest::newRow("Doctor, Optical: its optical list") << "Doctor" << "Optical" << optical << "South";
    QTest::newRow("Supervisor, None: the optical list") << "Supervisor" << "None" << optical << "South";
}

void TestAllPatients::startingBranch()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QStringList, choices);
    QFETCH(QString, selected);
    // The session holds both lists, a dental one with three entries and an optical one with one,
    // so the choices shown tell which list the page took.
    PageTest::signIn(role, department, {"Northgate", "North", "Northgate"}, {"South"});
    AllPatients *page = openPage();
    settle(page);
    QCOMPARE(page->branchChoices(), choices);
    QCOMPARE(page->selectedBranch(), selected);
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    QCOMPARE(box->currentText(), selected);
    const QString first = pageReads().value(0);
    // On "All" the read must carry no branch condition at all, and with a real branch selected it
    // must have one from the first page on.
    QCOMPARE(first.contains(QLatin1String("CONCAT('/', branch, '/')")), selected != QLatin1String("All"));
    QVERIFY(first.contains(department == QLatin1String("Dental") ? QLatin1String("FROM patientinfo")
                                                                 : QLatin1String("FROM opticalPatientInfo")));
}

void TestAllPatients::paging_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("patients");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("reads");
    QTest::newRow("3: one page, then the empty one") << "Admin" << 3 << 3 << 2;
    QTest::newRow("50: exactly one page, then the empty one") << "Admin" << 50 << 50 << 2;
    QTest::newRow("120: 50, 50, 20, then the empty one") << "Admin" << 120 << 120 << 4;
    // Ids with id MOD 3 = 1 are Northgate, which takes 40 of the 120 away. The other 80 come as 50
    // and 30, and a third, empty read ends the list.
    QTest::newRow("120 in North: 80 of them") << "Receptionist" << 120 << 80 << 3;
    QTest::newRow("none: the empty first page ends the list") << "Admin" << 0 << 0 << 1;
}

void TestAllPatients::paging()
{
    QFETCH(QString, role);
    QFETCH(int, patients);
    QFETCH(int, listed);
    QFETCH(int, reads);
    PageTest::signIn(role, QStringLiteral("Dental"), {"North"});
    addPatients(QStringLiteral("patientinfo"), patients);
    AllPatients *page = openPage();
    settle(page);
    // The list ends at an empty page, not at a short one, so the end has to be scrolled to again
    // and again. The largest case needs three reads after the first, and the limit of 10 keeps a
    // list that never ends from looping forever.
    for (int i = 0; i < 10 && page->hasMore(); ++i) {
        scrollToEnd(page);
        settle(page);
    }
    QVERIFY(!page->hasMore());
    QCOMPARE(pageReads().size(), reads);
    const QList<qint64> got = ids(page);
    QCOMPARE(got.size(), listed);
    // Strictly descending ids rule out duplicates as well as wrong order, so a row repeated where
    // two pages meet would be caught here.
    for (int i = 1; i < got.size(); ++i)
        QVERIFY2(got.at(i) < got.at(i - 1), "ids strictly descending");
    std::set<qint64> expected;
    for (qint64 id = 1; id <= patients; ++id)
        if (role == QLatin1String("Admin") || id % 3 != 1)
            expected.insert(id);
    QCOMPARE(std::set<qint64>(got.begin(), got.end()), expected);
    // Every later page asks below the last id seen.
    for (int i = 1; i < pageReads().size(); ++i) {
        // Page i must start below the last row of the pages before it. For 120 patients as Admin
        // the three later reads ask below 71, 21 and 1. The min() covers the last read, where 50 *
        // 3 is more than the 120 rows held.
        const qint64 lastSeen = got.at(std::min<qsizetype>(50 * i, got.size()) - 1);
        QVERIFY(pageReads().at(i).contains(QStringLiteral("PatientID < %1\n").arg(lastSeen)));
    }
    // The list shows the rows and, while more may follow, nothing else.
    QCOMPARE(list(page)->model()->rowCount(), listed);
}

void TestAllPatients::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("searchLine"); // as sent; empty: no search condition
    QTest::addColumn<int>("listed");
    QTest::newRow("trimmed") << "  Ana 1  " << "WHERE name LIKE '%Ana 1%'" << 6; // 1, 11, 13, 15, 17, 19
    QTest::newRow("blanks only: no search") << "   " << "" << 20;
    // Of 20 patients just "Ana 3" contains "na 3". "Ana 13" has "na 1" at that place and does not
    // match.
    QTest::newRow("anywhere in the name") << "na 3" << "WHERE name LIKE '%na 3%'" << 1;
    // All ten even ids carry this nickname, so a search that looked at nicknames would list 10
    // rows instead of none.
    QTest::newRow("never the nickname") << "Anabelle" << "WHERE name LIKE '%Anabelle%'" << 0;
}

void TestAllPatients::search()
{
    QFETCH(QString, typed);
    QFETCH(QString, searchLine);
    QFETCH(int, listed);
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    addPatients(QStringLiteral("patientinfo"), 20);
    AllPatients *page = openPage();
    settle(page);
    // Drops the reads of the opening, so that the first page read found below is the one the
    // search caused.
    m_recorder->clear();
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    field->setFocus();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!field->hasFocus());
    settle(page);
    QCOMPARE(page->searchText().has_value(), !searchLine.isEmpty());
    const QStringList lines = pageReads().value(0).split(QLatin1Char('\n'));
    // For an Admin on "All" the first page has no branch or id condition, so the search stands on
    // the third line, after SELECT and FROM. Typing blanks leaves that line empty.
    QCOMPARE(lines.value(2), searchLine);
    QCOMPARE(page->patients().size(), listed);
    QCOMPARE(field->text(), typed); // the field keeps what was typed
}

void TestAllPatients::branchChoiceResetsSearchAndPaging()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Optical"));
    addPatients(QStringLiteral("opticalPatientInfo"), 120);
    AllPatients *page = openPage();
    settle(page);
    scrollToEnd(page);
    settle(page);
    // Two pages of the 120. The list is now well past its first page, so the search and the branch
    // choice have something to reset.
    QCOMPARE(page->patients().size(), 100);
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    field->setText(QStringLiteral("Ana"));
    page->searchPatients();
    settle(page);
    // 60 names contain "Ana", but the search starts over with its first page of 50 and does not
    // continue below the last id shown.
    QCOMPARE(page->patients().size(), 50);

    m_recorder->clear();
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    box->setCurrentIndex(box->findText(QStringLiteral("Northgate")));
    // QComboBox emits activated() when the user picks an entry, not when setCurrentIndex() is
    // called, so the test sends the signal itself.
    Q_EMIT box->activated(box->currentIndex());
    settle(page);
    QCOMPARE(page->selectedBranch(), QStringLiteral("Northgate"));
    QCOMPARE(field->text(), QString());
    QVERIFY(!page->searchText());
    const QString first = pageReads().value(0);
    QVERIFY(first.contains(QLatin1String("LIKE '%/Northgate/%'")));
    QVERIFY(!first.contains(QLatin1String("PatientID <")));
    QVERIFY(!first.contains(QLatin1String("name LIKE")));
    QCOMPARE(ids(page).value(0), 118); // 118 mod 3 = 1: the newest of Northgate
}

void TestAllPatients::overtakenLoadsNeverShow()
{
    // A non-Admin's first read starts at once; a search and a branch choice
    // follow while it is still on its way. A loopback server can answer before
    // the client even waits, so the fixture holds the table until the
    // overtaking read has been asked for.
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"), {"North", "Northgate"});
    addPatients(QStringLiteral("patientinfo"), 120);
    // The lock belongs to the fixture's connection, so a read sent by the page waits at the server
    // until UNLOCK TABLES. Everything between the two calls therefore happens with that read
    // unanswered.
    m_db->exec(QStringLiteral("LOCK TABLES patientinfo WRITE"));
    AllPatients *page = openPage();
    QVERIFY(page->isLoading());
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    field->setText(QStringLiteral("Ben"));
    page->searchPatients();
    QVERIFY(page->isLoading());
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    settle(page);
    // Both reads reach the server, the overtaken one and the one that replaced it. Dropping the
    // first is a matter of ignoring its answer, which the rows below show.
    QCOMPARE(pageReads().size(), 2);
    for (const AllPatients::Patient &p : page->patients()) {
        QVERIFY2(p.value(QStringLiteral("name")).startsWith(QLatin1String("Ben")), qPrintable(p.value("name")));
        QVERIFY(p.value(QStringLiteral("branch")) != QLatin1String("Northgate"));
    }
    QCOMPARE(page->patients().size(), 40); // the even ids of North and South/North

    // Again, overtaken by a branch choice this time.
    m_recorder->clear();
    m_db->exec(QStringLiteral("LOCK TABLES patientinfo WRITE"));
    field->setText(QStringLiteral("Ana"));
    page->searchPatients();
    QVERIFY(page->isLoading());
    // The choice also clears the search for "Ana". Northgate has 40 of the 120 patients; had the
    // search stayed on, the 20 odd ids among them would be left.
    page->chooseBranch(QStringLiteral("Northgate"));
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    settle(page);
    QCOMPARE(pageReads().size(), 2);
    QCOMPARE(page->selectedBranch(), QStringLiteral("Northgate"));
    QCOMPARE(page->patients().size(), 40);
    for (const AllPatients::Patient &p : page->patients())
        QCOMPARE(p.value(QStringLiteral("branch")), QStringLiteral("Northgate"));
    // The rows and the spinner row: a short page does not end the list.
    QVERIFY(page->hasMore());
    QCOMPARE(list(page)->model()->rowCount(), 41);
}

void TestAllPatients::failedPageWaitsForTheUser()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    addPatients(QStringLiteral("patientinfo"), 60);
    AllPatients *page = openPage();
    settle(page);
    QCOMPARE(page->patients().size(), 50);

    // With the table renamed, the read of the second page fails at the server while the 50 rows
    // already shown stay in the list.
    m_db->exec(QStringLiteral("RENAME TABLE patientinfo TO patientinfo_away"));
    m_recorder->clear();
    scrollToEnd(page);
    settle(page);
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().barTexts().count(QStringLiteral("An error has occurred.")), 1,
                              10000);
    // Half a second of idling gives an automatic retry the time to show itself. The spinner row is
    // still in the list, so without a pause after the failure the page would keep asking and
    // repeat the message.
    spinFor(500);
    QCOMPARE(pageReads().size(), 1);
    QCOMPARE(MessageLog::instance().barTexts().count(QStringLiteral("An error has occurred.")), 1);
    QCOMPARE(page->patients().size(), 50); // what was shown stays
    QVERIFY(page->hasMore());

    m_db->exec(QStringLiteral("RENAME TABLE patientinfo_away TO patientinfo"));
    // The user's next wheel turn asks again.
    QWidget *viewport = list(page)->viewport();
    // An angle delta of -120 is one notch downwards. The event goes straight to the viewport,
    // where the list receives a real wheel turn, and it alone must set off the new read.
    QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    m_recorder->clear();
    QCoreApplication::sendEvent(viewport, &wheel);
    settle(page);
    QCOMPARE(pageReads().size(), 1);
    QCOMPARE(page->patients().size(), 60);
    QCOMPARE(ids(page).last(), 1);
}

void TestAllPatients::failedAdminBranchReadEndsTheSpinner()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    addPatients(QStringLiteral("patientinfo"), 5);
    m_db->exec(QStringLiteral("RENAME TABLE branches TO branches_away"));
    AllPatients *page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().contains(QStringLiteral("An error has occurred.")), 15000);
    // The table gets its name back before the first check, since a failing check leaves the
    // function at once and the next init() needs the table.
    m_db->exec(QStringLiteral("RENAME TABLE branches_away TO branches"));
    QVERIFY(!page->firstPageLoading());
    // An Admin's first page waits for the branch names, so when these cannot be read no patient
    // read is sent either.
    QVERIFY(pageReads().isEmpty());
    // The search still works, on "All".
    page->searchPatients();
    settle(page);
    QCOMPARE(page->patients().size(), 5);
}

void TestAllPatients::rowsShowAgeAndOrtho()
{
    // Pins today so that the ages are fixed. An age is the number of days divided by 365, rounded
    // down: 364 days give 0 and 365 give 1. From 10 June 2000 to 4 June 2026 is 9490 days, exactly
    // 26 times 365, so the third patient is 26 six days before the birthday.
    Format::setTodayForTests(QDate(2026, 6, 4));
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    m_db->exec(QStringLiteral(
        "INSERT INTO patientinfo (PatientID, name, nickname, birthdate, mobilenumber, branch, ortho) VALUES "
        "(1, 'Born 364 days ago', 'A', '2025-06-05', '0917', 'North', 'O'),"
        "(2, 'Born 365 days ago', 'B', '2025-06-04', '0918', 'North/South', 'N-O'),"
        "(3, 'Born 10 June 2000', NULL, '2000-06-10', NULL, 'South', 'O')"));
    AllPatients *page = openPage();
    settle(page);
    const QAbstractItemModel *model = list(page)->model();
    // Rows run from the newest id down, so row 2 is patient 1 and row 0 is patient 3. Missing
    // values appear as the word null.
    QCOMPARE(model->index(2, 0).data(kDetailRole).toString(), QStringLiteral("A  |  0 y.o.  |  0917  |  North"));
    QCOMPARE(model->index(1, 0).data(kDetailRole).toString(),
             QStringLiteral("B  |  1 y.o.  |  0918  |  North/South"));
    QCOMPARE(model->index(0, 0).data(kDetailRole).toString(), QStringLiteral("null  |  26 y.o.  |  null  |  South"));
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Born 10 June 2000"));
    QCOMPARE(model->index(0, 0).data(kOrthoRole).toString(), QStringLiteral("O"));
    QCOMPARE(model->index(1, 0).data(kOrthoRole).toString(), QStringLiteral("N-O"));

    // The optical list shows no ortho column.
    m_nav.reset();
    // The department is changed while no page is open, and the page opened next takes its patients
    // from the optical table.
    AccInfo::acc->setString(SessionKeys::department, QStringLiteral("Optical"));
    addPatients(QStringLiteral("opticalPatientInfo"), 2);
    page = openPage();
    settle(page);
    QCOMPARE(list(page)->model()->index(0, 0).data(kOrthoRole).toString(), QString());
}

void TestAllPatients::tapStoresIdAndOpensTheViewer()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    addPatients(QStringLiteral("patientinfo"), 3);
    AllPatients *page = openPage();
    settle(page);
    QListView *view = list(page);
    // Three patients are listed as 3, 2, 1, so the second row is patient 2, the id expected in the
    // selection and in the viewer.
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(SelectedPatient::selected->getString(SessionKeys::pxID), std::optional<QString>(QStringLiteral("2")));
    auto *viewer = qobject_cast<ViewRecord *>(m_nav->currentPage());
    QVERIFY(viewer);
    QVERIFY(!viewer->department());
    QCOMPARE(viewer->state()->pxIdText, QStringLiteral("2"));
    // Closing the viewer shows the list as it was, without reading it again.
    m_recorder->clear();
    // Lets the viewer finish its own loading before it is closed, so that none of its reads is
    // still running when the list comes back.
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->state()->isLoading, 15000);
    viewer->goBack();
    QCOMPARE(m_nav->currentPage(), page);
    spinFor(100);
    QVERIFY(pageReads().isEmpty());
    QCOMPARE(page->patients().size(), 3);
}

QTEST_MAIN(TestAllPatients)
#include "test_all_patients.moc"
