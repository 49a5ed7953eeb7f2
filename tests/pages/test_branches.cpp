/*
 * Drives the branches page through its own buttons and dialogs on a real database, then compares
 * the rows on screen, the messages, the table contents and the recorded SQL. One database
 * connection and one statement recorder serve the whole run, while the tables are refilled and the
 * window rebuilt for every test row. A test opens the page with openAs(), waits until the list has
 * loaded, and only then clicks, because loading and saving finish later in the event loop. Some
 * tests lock or rename tables or add a trigger to force a wait or a failure; cleanup() undoes
 * whatever a failed check left behind.
 */
#include "infra/change_gate.h"
#include "pages/branches.h"
#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// The branches page against the run's test server, in a real (offscreen)
// window: who may add and delete, the checks of a new name, and what a
// deletion removes and what it leaves.
class TestBranches final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these three by name: initTestCase() runs once before the tests, init() and
    // cleanup() around each data row.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row.
    void whatEachRoleSees_data();
    void whatEachRoleSees();
    void addChecksTheName_data();
    void addChecksTheName();
    void addDialogKeepsItsText();
    void failedInsertClosesTheDialog();
    void deleteRemovesTheBranchAndItsGrantsOnly();
    void failuresEndTheirSpinner();
    void confirmationWaitsWhileADeletionRuns();
    void changesWaitForTheirTurn_data();
    void changesWaitForTheirTurn();

private:
    Branches *openAs(const std::optional<QString> &role);
    QStringList listed() const;
    QStringList branchesInTable();
    QLineEdit *openAddDialog();
    QStringList statementsLike(const QString &start) const;

    // Holds the preferences file for the run; the directory is removed when this object is
    // destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<StatementRecorder> m_recorder;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as a child, so it is valid only between init() and the window's reset in
    // cleanup().
    Navigator *m_navigator = nullptr;
    // Follows the page opened last and turns null by itself when the screen holding that page is
    // destroyed.
    QPointer<Branches> m_page;
};

namespace {

using PageTest::dialogTitled;
using PageTest::waitUntil;

bool barShown(const QString &text)
{
    return MessageLog::instance().barTexts().contains(text);
}

} // namespace

void TestBranches::initTestCase()
{
    // Sends standard paths to Qt's test locations, so a run does not touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // A failure here makes Qt Test skip the test functions, so none runs with preferences in an
    // unusable place.
    QVERIFY(m_dir.isValid());
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    Fonts::loadAll();
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
}

void TestBranches::init()
{
    // Emptying the tables here, not after a test, also clears what an aborted test left in them.
    for (const char *table : {"branches", "permissions", "patientinfo", "opticalPatientInfo", "TreatmentRecord",
                              "opticalInventoryLens", "opticalInventoryFrame", "expenses"})
        m_db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    // Two branches are the starting point that the tests wait for with listed().size() == 2.
    m_db->exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
    MessageLog::instance().clear();
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(m_window.get());
    layout->addWidget(m_navigator);
    m_window->resize(1000, 700);
    // The window has to be shown for real: isVisible(), used by several checks, is false while any
    // ancestor is hidden.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Order matters. The lock goes first, so a statement waiting behind it can finish while the event
// loop spins; then the window is destroyed, and only then are the trigger and the table names put
// right, when the page can no longer react.
void TestBranches::cleanup()
{
    m_db->exec("UNLOCK TABLES"); // a failed check may leave a table held
    spinFor(50);
    m_window.reset();
    // Objects handed to deleteLater() are destroyed now, so they do not live on into the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_db->exec("DROP TRIGGER IF EXISTS branches_refuse");
    const QString left = m_db->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                      "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'permissions_off'");
    // The old name exists only if a test stopped between its two renames. Normally the count is
    // "0" and the rename, which would fail, is skipped.
    if (left != QLatin1String("0"))
        m_db->exec("RENAME TABLE permissions_off TO permissions");
    if (m_db->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                     "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'branches_off'") != QLatin1String("0"))
        m_db->exec("RENAME TABLE branches_off TO branches");
}

// ---- Helpers -------------------------------------------------------------------

Branches *TestBranches::openAs(const std::optional<QString> &role)
{
    // The session is emptied first, so a role from an earlier test cannot linger. It must be set
    // before the page is built below; without a role the key stays absent instead of holding an
    // empty string.
    AccInfo::acc->clear();
    if (role)
        AccInfo::acc->setString(SessionKeys::role, *role);
    auto *screen = new QWidget;
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new Branches(screen);
    layout->addWidget(m_page);
    // Returns with the new screen in place but without waiting for the list, so callers wait for
    // it themselves.
    m_navigator->replaceAll(screen);
    return m_page;
}

// Names of the rows on screen, read from the "branch" property of the row widgets. Sorting makes
// comparisons independent of the order in which the page shows them.
QStringList TestBranches::listed() const
{
    QStringList names;
    for (QWidget *row : m_page->findChildren<QWidget *>(QStringLiteral("branchRow")))
        names << row->property("branch").toString();
    names.sort();
    return names;
}

// Asks the database directly, past the page, so a list that was not reloaded cannot hide a wrong
// table. A null name comes out as the text NULL.
QStringList TestBranches::branchesInTable()
{
    QStringList names;
    for (const auto &row : m_db->rows("SELECT branch FROM branches ORDER BY branch"))
        names << row.first().value_or(QStringLiteral("NULL"));
    return names;
}

// Gives null if the page has no add button, no dialog opened, or its content is not an IconField.
// The dialog is looked up right after the click without spinning, so it has to open within the
// click itself.
QLineEdit *TestBranches::openAddDialog()
{
    auto *add = m_page->findChild<QAbstractButton *>(QStringLiteral("addBranchButton"));
    if (!add)
        return nullptr;
    add->click();
    AlertDialog *dialog = dialogTitled(QStringLiteral("Add Branch"));
    auto *field = dialog ? qobject_cast<IconField *>(dialog->content()) : nullptr;
    return field ? field->lineEdit() : nullptr;
}

// Matches the start of the statement, case included, among those recorded since the last clear(),
// and keeps their order. The deletion test relies on that order.
QStringList TestBranches::statementsLike(const QString &start) const
{
    QStringList out;
    for (const QString &s : m_recorder->statements())
        if (s.startsWith(start))
            out << s;
    return out;
}

// ---- Roles -------------------------------------------------------------------------

void TestBranches::whatEachRoleSees_data()
{
    QTest::addColumn<QString>("role"); // null: no role in the session
    QTest::addColumn<bool>("mayEdit");
    QTest::newRow("Admin") << QString("Admin") << true;
    QTest::newRow("Supervisor") << QString("Supervisor") << false;
    QTest::newRow("Branch Head") << QString("Branch Head") << false;
    QTest::newRow("Receptionist") << QString("Receptionist") << false;
    // QString() is null, not just empty, which is how whatEachRoleSees() tells a missing role from
    // one that is set.
    QTest::newRow("no role in the session") << QString() << false;
}

void TestBranches::whatEachRoleSees()
{
    QFETCH(QString, role);
    QFETCH(bool, mayEdit);
    openAs(role.isNull() ? std::nullopt : std::optional<QString>(role));
    // The delete buttons sit inside the rows, so counting them before the list has loaded would
    // give 0 for Admin too, and the other roles would pass without proving anything.
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    QCOMPARE(listed(), (QStringList{"Main", "North"}));
    auto *add = m_page->findChild<QAbstractButton *>(QStringLiteral("addBranchButton"));
    // The add button may be absent or merely hidden for the other roles; the delete buttons must
    // not exist at all. For Admin there is one in each of the two rows.
    QCOMPARE(add != nullptr && add->isVisible(), mayEdit);
    QCOMPARE(m_page->findChildren<QToolButton *>(QStringLiteral("deleteBranchButton")).size(), mayEdit ? 2 : 0);
}

// ---- Adding --------------------------------------------------------------------------

void TestBranches::addChecksTheName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // The whole table after SUBMIT, sorted by name; a refused name leaves it as it was.
    QTest::addColumn<QStringList>("stored");
    const QStringList before{"Main", "North"};
    QTest::newRow("trimmed before the check and the insert")
        << QString("  South Branch \t") << QString("New branch added.") << QStringList{"Main", "North", "South Branch"};
    QTest::newRow("blanks only") << QString("   ") << QString("Please enter a branch name.") << before;
    QTest::newRow("nothing") << QString() << QString("Please enter a branch name.") << before;
    QTest::newRow("same name") << QString("Main") << QString("Branch already exists.") << before;
    QTest::newRow("same name under the database's equality") << QString(" mAIN ") << QString("Branch already exists.")
                                                              << before;
    // A patient of two branches is stored as 'Main/North', so a branch named East/West would read
    // as the two branches East and West.
    QTest::newRow("a slash would split a patient's branch list")
        << QString("East/West") << QString("Branch name cannot contain /.") << before;
}

void TestBranches::addChecksTheName()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    QLineEdit *field = openAddDialog();
    QVERIFY(field);
    field->setText(typed);
    // Cleared after the list has loaded, so that only statements caused by SUBMIT are counted
    // below.
    m_recorder->clear();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([&] { return MessageLog::instance().contains(message); }));
    QCOMPARE(branchesInTable(), stored);

    // The table starts with two names, so three expected names mean that this row is accepted.
    const bool added = stored.size() == 3;
    if (added) {
        QVERIFY(!dialogTitled("Add Branch"));
        QCOMPARE(listed(), stored); // reloaded before the message
        QCOMPARE(statementsLike("INSERT").size(), 1);
        // The next opening starts empty.
        QVERIFY(openAddDialog()->text().isEmpty());
    } else {
        // Refused: the dialog stays open with the text, its buttons back.
        AlertDialog *dialog = dialogTitled("Add Branch");
        QVERIFY(dialog);
        // The field keeps exactly what was typed: " mAIN " still has its blanks, as trimming
        // applies only to the value that is checked and stored.
        QCOMPARE(field->text(), typed);
        QVERIFY(dialog->actionButton(QStringLiteral("SUBMIT"))->isVisible());
        // The refusal has to come from the page's own check, not from an INSERT that the database
        // turned down.
        QVERIFY(statementsLike("INSERT").isEmpty());
    }
}

void TestBranches::addDialogKeepsItsText()
{
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    QLineEdit *field = openAddDialog();
    // The first letter of a sentence is capitalised as it is typed.
    QTest::keyClicks(field, QStringLiteral("east wing. level two"));
    QCOMPARE(field->text(), QStringLiteral("East wing. Level two"));

    // A click outside keeps the text; CANCEL clears it.
    QTest::mouseClick(dialogTitled("Add Branch"), Qt::LeftButton, {}, QPoint(5, 5));
    // The point (5, 5) is relative to the dialog widget, which reaches beyond its visible panel; a
    // click near its corner therefore counts as outside and closes it.
    QVERIFY(!dialogTitled("Add Branch"));
    field = openAddDialog();
    QCOMPARE(field->text(), QStringLiteral("East wing. Level two"));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    QVERIFY(openAddDialog()->text().isEmpty());
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    QCOMPARE(branchesInTable(), (QStringList{"Main", "North"}));
}

void TestBranches::failedInsertClosesTheDialog()
{
    // The duplicate check passes; the insert itself is refused by the server.
    m_db->exec("CREATE TRIGGER branches_refuse BEFORE INSERT ON branches FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    // The trigger fires only on INSERT, so the list and the duplicate check still work and the
    // failure falls on the last step. cleanup() drops it.
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    openAddDialog()->setText(QStringLiteral("South"));
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return barShown("An error has occurred"); }));
    QVERIFY(!dialogTitled("Add Branch"));
    QVERIFY(!MessageLog::instance().contains("New branch added."));
    QCOMPARE(branchesInTable(), (QStringList{"Main", "North"}));
    // The text went with the failed insert; a new try may start.
    QLineEdit *again = openAddDialog();
    QVERIFY(again->text().isEmpty());
    // The new dialog must not inherit the waiting state of the failed attempt, in which SUBMIT is
    // hidden.
    QVERIFY(dialogTitled("Add Branch")->actionButton(QStringLiteral("SUBMIT"))->isVisible());
}

// ---- Deleting --------------------------------------------------------------------------

void TestBranches::deleteRemovesTheBranchAndItsGrantsOnly()
{
    // Three grants for Main, two of them for names differing only in case, and two for North:
    // afterwards the counts must be 0 and 2.
    m_db->exec("INSERT INTO permissions (department, branch, username) VALUES "
               "('Dental', 'Main', 'ana'), ('Optical', 'Main', 'bob'), ('Dental', 'Main', 'Ana'), "
               "('Dental', 'North', 'ana'), ('Optical', 'North', 'bob')");
    // One patient belongs to both branches and one to Main alone; neither record may be altered or
    // removed with the branch.
    m_db->exec("INSERT INTO patientinfo (name, branch) VALUES ('Px One', 'Main/North'), ('Px Two', 'Main')");
    m_db->exec("INSERT INTO opticalPatientInfo (name, branch) VALUES ('Px Three', 'Main')");
    m_db->exec("INSERT INTO TreatmentRecord (proce, branch) VALUES ('Cleaning', 'Main')");
    m_db->exec("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) "
               "VALUES ('Single Vision Blue', '-1.00 Dsph = 0.00 Dcyl', 3, 500, 'Main')");
    m_db->exec("INSERT INTO opticalInventoryFrame (brand, framenumber, quantity, price, branch) "
               "VALUES ('Acme', 'F-1', 2, 900, 'Main')");
    m_db->exec("INSERT INTO expenses (purpose, amount, addedBy, branch) VALUES ('Rent', 1000, 'Ana', 'Main')");
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));

    QToolButton *remove = nullptr;
    for (QWidget *row : m_page->findChildren<QWidget *>(QStringLiteral("branchRow")))
        if (row->property("branch").toString() == QLatin1String("Main"))
            remove = row->findChild<QToolButton *>(QStringLiteral("deleteBranchButton"));
    // Stops here if no row is named Main, before the pointer is used.
    QVERIFY(remove);

    // CANCEL deletes nothing.
    remove->click();
    AlertDialog *confirm = dialogTitled("CONFIRM BRANCH DELETE");
    QVERIFY(confirm);
    QCOMPARE(confirm->message(), QStringLiteral("Are you sure you want to delete this branch?"));
    QCOMPARE(confirm->actionLabels(), (QStringList{"CANCEL", "YES"}));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    // Gives a deletion started by mistake time to reach the database; without the pause the next
    // check could pass too early.
    spinFor(100);
    QCOMPARE(branchesInTable(), (QStringList{"Main", "North"}));

    m_recorder->clear();
    remove->click();
    MessageLog::instance().press(QStringLiteral("YES"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("Branch deleted."); }));
    // The list is awaited separately, so the test does not depend on whether it reloads before or
    // after the message.
    QVERIFY(waitUntil([this] { return listed() == QStringList{"North"}; }));
    QCOMPARE(branchesInTable(), QStringList{"North"});
    // Every account's grants of the branch, in both departments; nothing else.
    QCOMPARE(m_db->count("permissions", "branch = 'Main'"), 0);
    QCOMPARE(m_db->count("permissions", "branch = 'North'"), 2);
    QCOMPARE(m_db->count("patientinfo", "branch = 'Main/North'"), 1);
    QCOMPARE(m_db->count("patientinfo", "branch = 'Main'"), 1);
    QCOMPARE(m_db->count("opticalPatientInfo", "branch = 'Main'"), 1);
    QCOMPARE(m_db->count("TreatmentRecord", "branch = 'Main'"), 1);
    QCOMPARE(m_db->count("opticalInventoryLens", "branch = 'Main'"), 1);
    QCOMPARE(m_db->count("opticalInventoryFrame", "branch = 'Main'"), 1);
    QCOMPARE(m_db->count("expenses", "branch = 'Main'"), 1);
    // The grants go before the branch.
    const QStringList deletes = statementsLike("DELETE");
    // One statement per table: the three grants of Main go in a single DELETE. With the grants
    // first, a failure there leaves the branch in place, as failuresEndTheirSpinner() checks.
    QCOMPARE(deletes.size(), 2);
    QVERIFY(deletes.at(0).startsWith(QStringLiteral("DELETE FROM permissions")));
    QVERIFY(deletes.at(1).startsWith(QStringLiteral("DELETE FROM branches")));
}

// ---- Failures ----------------------------------------------------------------------------

void TestBranches::failuresEndTheirSpinner()
{
    // The first list cannot be read: the spinner goes, a message says so.
    m_db->exec("RENAME TABLE branches TO branches_off");
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([] { return barShown("An error has occurred"); }));
    // The spinner widget has to exist still, but hidden; the failed load ends the waiting without
    // removing it.
    QVERIFY(!m_page->findChild<QWidget *>(QStringLiteral("spinner"))->isVisible());
    QVERIFY(listed().isEmpty());
    m_db->exec("RENAME TABLE branches_off TO branches");

    // A failed deletion says so, deletes nothing, and may be tried again.
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    // The first failure left the same error text in the log, which would satisfy the next wait at
    // once.
    MessageLog::instance().clear();
    // Without its table the grants statement fails, and the branch statement that follows it must
    // not run.
    m_db->exec("RENAME TABLE permissions TO permissions_off");
    // Takes whichever row comes first, which is why the end of the test checks how many branches
    // remain and not which one.
    m_page->findChildren<QToolButton *>(QStringLiteral("deleteBranchButton")).first()->click();
    MessageLog::instance().press(QStringLiteral("YES"));
    QVERIFY(waitUntil([] { return barShown("An error has occurred"); }));
    QVERIFY(!MessageLog::instance().contains("Branch deleted."));
    QCOMPARE(branchesInTable(), (QStringList{"Main", "North"}));
    m_db->exec("RENAME TABLE permissions_off TO permissions");
    m_page->findChildren<QToolButton *>(QStringLiteral("deleteBranchButton")).first()->click();
    MessageLog::instance().press(QStringLiteral("YES"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("Branch deleted."); }));
    QCOMPARE(branchesInTable().size(), 1);
}

// ---- While a deletion runs -------------------------------------------------------------

void TestBranches::confirmationWaitsWhileADeletionRuns()
{
    m_db->exec("INSERT INTO permissions (department, branch, username) VALUES ('Dental', 'Main', 'ana'),"
               " ('Optical', 'North', 'bob')");
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    // Finds the button by branch name at the moment of the call and returns null if no row carries
    // that name.
    auto deleteButton = [this](const QString &branch) -> QToolButton * {
        for (QWidget *row : m_page->findChildren<QWidget *>(QStringLiteral("branchRow")))
            if (row->property("branch").toString() == branch)
                return row->findChild<QToolButton *>(QStringLiteral("deleteBranchButton"));
        return nullptr;
    };

    // The first deletion's grants statement waits behind a lock.
    m_db->exec("LOCK TABLES permissions WRITE");
    deleteButton("Main")->click();
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    // Lets the first deletion get as far as the blocked statement before the second dialog is
    // opened.
    spinFor(100);
    deleteButton("North")->click();
    AlertDialog *second = dialogTitled("CONFIRM BRANCH DELETE");
    QVERIFY(second);
    // isVisibleTo() asks whether the button would show if the dialog did, so the result concerns
    // the button's own state and not that of the window around it.
    QVERIFY(!second->actionButton(QStringLiteral("YES"))->isVisibleTo(second));
    QVERIFY(!second->actionButton(QStringLiteral("CANCEL"))->isVisibleTo(second));
    QVERIFY(second->findChild<Spinner *>()->isVisibleTo(second));
    // press() reports false when there is no such button to press, so a second deletion cannot be
    // started meanwhile.
    QVERIFY(!MessageLog::instance().press(QStringLiteral("YES")));

    m_db->exec("UNLOCK TABLES");
    // The vanished row shows that the first deletion has finished and the page has reloaded, with
    // the second dialog still open.
    QVERIFY(waitUntil([this] { return listed() == QStringList{"North"}; }));
    // The first deletion has ended: the pair is back, and YES deletes.
    QVERIFY(dialogTitled("CONFIRM BRANCH DELETE") == second);
    QVERIFY(second->actionButton(QStringLiteral("YES"))->isVisibleTo(second));
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    QVERIFY(waitUntil([this] { return listed().isEmpty(); }));
    QVERIFY(branchesInTable().isEmpty());
    // Counts the whole table: North's grant has to go with the second deletion just as Main's went
    // with the first.
    QCOMPARE(m_db->count("permissions"), 0);
}

void TestBranches::changesWaitForTheirTurn_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("add") << true;
    QTest::newRow("delete") << false;
}

void TestBranches::changesWaitForTheirTurn()
{
    // Another change of stored data (a sale, a record) runs meanwhile.
    QFETCH(bool, adding);
    openAs(QStringLiteral("Admin"));
    QVERIFY(waitUntil([this] { return listed().size() == 2; }));
    // The test takes the turn itself and keeps the pass in an optional, so that reset() can give
    // it back at a chosen moment.
    std::optional<ChangeGate::Pass> other(runTask(ChangeGate::enter()));
    m_recorder->clear();
    if (adding) {
        QLineEdit *name = openAddDialog();
        QVERIFY(name);
        name->setText(QStringLiteral("East"));
    } else {
        m_page->findChildren<QToolButton *>(QStringLiteral("deleteBranchButton")).first()->click();
    }
    QVERIFY(MessageLog::instance().press(adding ? QStringLiteral("SUBMIT") : QStringLiteral("YES")));
    spinFor(200);
    // Not even a SELECT may run before the turn comes, so the duplicate check has to wait as well.
    // On failure the statements that slipped through are printed.
    QVERIFY2(m_recorder->statements().isEmpty(), qPrintable(m_recorder->statements().join(QLatin1Char('\n'))));
    if (adding)
        QVERIFY(!MessageLog::instance().topDialog()->actionButton(QStringLiteral("SUBMIT"))->isVisibleTo(
            MessageLog::instance().topDialog()));

    // Giving up the pass lets the waiting change go ahead without another click.
    other.reset();
    // From two branches, adding leads to 3 and deleting to 1.
    QVERIFY(waitUntil([this, adding] { return listed().size() == (adding ? 3 : 1); }));
    QCOMPARE(branchesInTable().size(), adding ? 3 : 1);
    // The change's own turn ends with its reload.
    QVERIFY(waitUntil([] { return !ChangeGate::busy(); }));
    // With the gate free again, the last statement recorded must be the list's SELECT, so the turn
    // covers the reload as well as the change.
    QCOMPARE(m_recorder->statements().last(), QStringLiteral("SELECT branch FROM branches"));
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBranches)
#include "test_branches.moc"
