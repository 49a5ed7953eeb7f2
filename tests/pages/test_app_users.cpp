/*
 * Drives the accounts page as a user would, with clicks, long presses and dialogs, and checks the
 * outcome on the widgets, in the database and in the recorded SQL. One preferences store, one
 * database connection and one statement recorder serve the whole run, while the tables, the
 * message log and the window are renewed for each test. A test usually inserts its accounts, opens
 * the page under a session written to the store, waits for the list, acts, and then waits for a
 * message before it looks at the tables. Sign-ins run in a second window but write to the same
 * store, so they replace the session the next page will read.
 */
#include "infra/mysql_service.h"
#include "pages/app_users.h"
#include "pages/app_users/grant_form.h"
#include "pages/app_users/user_row.h"
#include "pages/branches.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/fonts.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/password_hash.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/side_menu.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// The accounts page against the run's test server, in a real (offscreen)
// window: what each role sees and may do, the life of an account from its
// creation to its deletion, and the grants. Sign-in is the real login page.
class TestAppUsers final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase once, then init and cleanup around each test function, and again
    // around each data row of a function that has rows. A check that fails in initTestCase stops
    // the run before the first test, and one that fails in init skips the test it was preparing.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending. The
    // test then runs once per row and reads its values with QFETCH, so column names and types must
    // match on both sides.
    void whatEachRoleSees_data();
    void whatEachRoleSees();
    void newAccountRefusesBlanks_data();
    void newAccountRefusesBlanks();
    void accountLifecycle();
    void addButtonStandsAboveTheSuccessBar();
    void ownPasswordChange_data();
    void ownPasswordChange();
    void deleteKeepsTheOtherCaseVariant();
    void grantsListAndWithdrawSeparately();
    void grantsReachTheSessionAtTheNextSignIn();
    void failuresEndTheirSpinner();
    void failedChangesSayNothingWasDone();
    void failedPasswordHashEndsTheNewAccountSubmit();
    void untouchedPasswordFieldStoresNothing_data();
    void untouchedPasswordFieldStoresNothing();
    void grantChoicesOutliveAClickBesideButNotCancel();
    void adminSetsUpAReceptionist();

private:
    // The defaults describe a sign-in that did not succeed: signedIn false and everything else
    // empty. A department of "None" is therefore different from an empty one, because "None" was
    // really written by a sign-in.
    struct SignIn {
        bool signedIn = false;
        QString department;
        QStringList dental;
        QStringList optical;
        QStringList menu; // the side menu's entries on offer
    };

    // Without a user name the session holds the role alone. The page is returned and also kept in
    // m_page, which the row and button helpers read.
    AppUsers *openAs(const QString &role, const std::optional<QString> &username);
    void waitForList();
    UserRow *rowOf(const QString &username) const;
    QToolButton *button(const QString &username, const QString &name) const;
    void addAccount(const QString &username, const QString &name, const QString &role, const QString &password);
    void addGrant(const QString &department, const QString &branch, const QString &username);
    QString storedPassword(const QString &username);
    SignIn signIn(const QString &username, const QString &password);
    void openNewUserDialog(const QString &name, const QString &username, const QString &password,
                           const QString &role);
    // Returns the recorded statements that begin with the given text, in the order they were
    // recorded. The comparison is case sensitive, so "update" would not find an UPDATE.
    QStringList statementsLike(const QString &start) const;

    // Members are destroyed in reverse order: the window first, then the recorder, then the
    // database, and the temporary directory with the preferences file last. Keep this order when
    // adding a member.
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<StatementRecorder> m_recorder;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through the widget tree. It dangles once cleanup has reset the window,
    // until init makes the next one.
    Navigator *m_navigator = nullptr;
    // A QPointer turns null when the page is deleted, which lets a test tell a page that stayed
    // from one that was replaced, and lets a wait run on without touching a deleted page.
    QPointer<AppUsers> m_page;
};

namespace {

// Dereferences the pointer at each call, so it may be used only after initTestCase has set up the
// shared store and AccInfo.
PreferencesStore &store()
{
    return *AccInfo::acc;
}

using PageTest::choose;
using PageTest::dialogTitled;
using PageTest::waitUntil;

// A dialog's content can be a form that holds the field or the field itself. findChild searches
// descendants only, so the root's own name is compared first. Gives null when there is no
// IconField of that name, which callers in this file do not test for.
QLineEdit *fieldEdit(QWidget *in, const QString &name)
{
    auto *field = in->objectName() == name ? qobject_cast<IconField *>(in) : in->findChild<IconField *>(name);
    return field ? field->lineEdit() : nullptr;
}

// Holds the left button 200 ms beyond the row's own threshold. qWait keeps the event loop running,
// so a timer in the row can fire during the hold, which a plain sleep would prevent. The point is
// a third across and half way down: a row of 900 by 60 is pressed at (300, 30).
void longPress(QWidget *row)
{
    const QPoint at(row->width() / 3, row->height() / 2);
    QTest::mousePress(row, Qt::LeftButton, {}, at);
    QTest::qWait(UserRow::longPressMs + 200);
    QTest::mouseRelease(row, Qt::LeftButton, {}, at);
}

} // namespace

void TestAppUsers::initTestCase()
{
    // Must come before anything asks for a standard path, so that settings and data of the person
    // running the tests are not touched. The preferences file goes to the temporary directory for
    // the same reason, hence the validity check before its path is used.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    Fonts::loadAll();
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
    // The sign-in's connectivity probe stays on this machine.
    AppSettings::current().probeHost = QStringLiteral("localhost");
}

// Emptying the tables here rather than at the end means a test starts clean whatever the one
// before it left, even after a failure. Tests can therefore count rows absolutely, as in "7
// users", without allowing for leftovers.
void TestAppUsers::init()
{
    for (const char *table : {"users", "permissions", "branches", "app_versions"})
        m_db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    // The row names the version that is running, so for signIn the version on the server and the
    // one in use are equal.
    m_db->exec(QStringLiteral("INSERT INTO app_versions (platform, version, download_url) VALUES "
                              "('windows', '%1', 'https://example.invalid/setup.exe')")
                   .arg(LoginPage::runningVersion()));
    // Waits look for texts in this log, so a message left by an earlier test would end a wait at
    // once.
    MessageLog::instance().clear();
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator fills the window and holds the page under test. Showing the window matters as
    // well: isVisible is true for a widget only when its ancestors are shown, and many checks rest
    // on it.
    m_navigator = new Navigator(m_window.get());
    layout->addWidget(m_navigator);
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Runs after a failed test too, since a failed check merely returns from the test function. It
// therefore undoes everything a test may have switched on, whether or not that test reached its
// own restoring lines.
void TestAppUsers::cleanup()
{
    // Gives work still under way a moment to finish before its widgets go.
    spinFor(50);
    m_window.reset();
    // Objects handed to deleteLater would otherwise wait for a later turn of the event loop.
    // Sending the deferred deletes now destroys them before the next test builds its window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A single test creates these triggers, hence IF EXISTS. Left in place, refuse_withdrawals
    // would also refuse the DELETE FROM permissions with which init empties the tables, as soon as
    // a row was there.
    for (const char *trigger : {"refuse_new_users", "refuse_withdrawals"})
        m_db->exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    // A hook left behind would run on the next matching statement of another test. The hash switch
    // is static and thus shared by the run: left on, it would disturb every later addAccount.
    m_recorder->clearHooks();
    PasswordHash::setFailingForTests(false);
    // Tables a failure test took away come back, even when it stopped early.
    for (const char *table : {"users", "permissions"}) {
        // A test makes a table unreadable by renaming it with the ending _off. For "users" this
        // counts tables called users_off in the current schema: "0" means there is nothing to do,
        // otherwise users_off becomes users again. Without it the next init would try to empty a
        // table that does not exist.
        const QString left = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                                         "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1_off'")
                                              .arg(QLatin1String(table)));
        if (left != QLatin1String("0"))
            m_db->exec(QStringLiteral("RENAME TABLE %1_off TO %1").arg(QLatin1String(table)));
    }
}

// ---- Helpers -------------------------------------------------------------------

AppUsers *TestAppUsers::openAs(const QString &role, const std::optional<QString> &username)
{
    // Clears the whole store, so grants or a department from an earlier sign-in cannot leak into
    // this session. The role and user name are written before the page is constructed, because the
    // page takes its session from the store.
    store().clear();
    store().setString(SessionKeys::role, role);
    if (username)
        store().setString(SessionKeys::username, *username);
    // The page sits inside a stand-in for the main screen, as it does in the program.
    auto *screen = new QWidget;
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new AppUsers(screen);
    layout->addWidget(m_page);
    // The new screen becomes the navigator's sole page, so the depth is 1 afterwards;
    // ownPasswordChange relies on that number.
    m_navigator->replaceAll(screen);
    return m_page;
}

// The closing row appears once loading has ended, and that includes a failed read, so this says
// the list is finished and not that it has accounts. QVERIFY returns only from the function it
// stands in: on a timeout the test is marked failed, but the caller carries on with its next line.
void TestAppUsers::waitForList()
{
    QVERIFY(waitUntil([this] { return m_page && m_page->findChild<QWidget *>(QStringLiteral("closingRow")); }));
}

// Compares exactly, so "ana" and "Ana" are two different rows. Gives null when the account is not
// listed; m_page itself must be alive.
UserRow *TestAppUsers::rowOf(const QString &username) const
{
    for (UserRow *row : m_page->findChildren<UserRow *>())
        if (row->username() == username)
            return row;
    return nullptr;
}

// Null means either no such row or a row without that button. Tests that click the result directly
// count on the signed-in role being offered it.
QToolButton *TestAppUsers::button(const QString &username, const QString &name) const
{
    UserRow *row = rowOf(username);
    return row ? row->findChild<QToolButton *>(name) : nullptr;
}

// Inserts directly through the service, past the page and its checks, and returns when the
// statement has ended. The password goes through the same hashing as real accounts, so signIn
// works with the plain text given here. It also fails with the hash switch on, so accounts must be
// added before that is set.
void TestAppUsers::addAccount(const QString &username, const QString &name, const QString &role,
                              const QString &password)
{
    runTask(MySQLService::instance().execute(
        QStringLiteral("INSERT INTO users (username, name, role, password) VALUES (:u, :n, :r, :p)"),
        {{QStringLiteral("u"), username},
         {QStringLiteral("n"), name},
         {QStringLiteral("r"), role},
         {QStringLiteral("p"), PasswordHash::make(password)}}));
}

void TestAppUsers::addGrant(const QString &department, const QString &branch, const QString &username)
{
    runTask(MySQLService::instance().execute(
        QStringLiteral("INSERT INTO permissions (department, branch, username) VALUES (:d, :b, :u)"),
        {{QStringLiteral("d"), department}, {QStringLiteral("b"), branch}, {QStringLiteral("u"), username}}));
}

// BINARY compares byte for byte, so asking for "ana" never returns the hash of "Ana" even where
// the column's collation ignores case. A missing account gives a null string.
QString TestAppUsers::storedPassword(const QString &username)
{
    const ResultSet r = runTask(MySQLService::instance().execute(
        QStringLiteral("SELECT password FROM users WHERE username = BINARY :u"), {{QStringLiteral("u"), username}}));
    return r.isEmpty() ? QString() : r.first().text(QStringLiteral("password"));
}

// Signs in on the real login page in a window of its own and reports what
// the session received.
TestAppUsers::SignIn TestAppUsers::signIn(const QString &username, const QString &password)
{
    SignIn result;
    // The window lives on the stack and takes its widgets along on return, so what the tests need
    // is copied into result first. The session written to the shared store stays behind, and a
    // page opened later without openAs runs under it.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(&window);
    layout->addWidget(navigator);
    window.resize(1000, 700);
    window.show();
    auto *login = new LoginPage;
    navigator->push(login);
    // The login page starts in a loading state, and its fields are used only after that has ended.
    // A timeout is reported as a warning and an unsuccessful result, which the caller's check on
    // signedIn turns into a failure.
    if (!waitUntil([login] { return !login->isLoading(); })) {
        qWarning("the login page never showed its form");
        return result;
    }
    login->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(username);
    login->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    // Waits for either ending, the main screen or the "Try Again" dialog. A refused password
    // therefore finishes as soon as the dialog appears and does not use up the time limit.
    const bool ended = waitUntil([navigator] {
        return qobject_cast<MainScreen *>(navigator->currentPage()) || dialogTitled(QStringLiteral("Try Again"));
    });
    if (!ended) {
        qWarning("sign-in did not end");
        return result;
    }
    result.signedIn = qobject_cast<MainScreen *>(navigator->currentPage()) != nullptr;
    if (!result.signedIn) {
        // Closes the refusal dialog, so that a later search for the top dialog does not meet it.
        MessageLog::instance().press(QStringLiteral("OK"));
        return result;
    }
    result.department = store().getString(SessionKeys::department).value_or(QString());
    result.dental = store().getStringList(SessionKeys::dentalPermissions).value_or(QStringList());
    result.optical = store().getStringList(SessionKeys::opticalPermissions).value_or(QStringList());
    SideMenu *menu = qobject_cast<MainScreen *>(navigator->currentPage())->sideMenu();
    // isVisibleTo asks whether the entry would show if the menu were shown, so a closed side menu
    // does not empty the result. The department switch is left out because it is not one of the
    // pages, which lets a test compare the list with exactly {"Home"}.
    for (SideMenuEntry *entry : menu->entries())
        if (entry->isVisibleTo(menu) && entry != menu->departmentSwitch())
            result.menu << entry->text();
    spinFor(50); // let the main screen's first loads start before its window goes
    return result;
}

// Fills the dialog and leaves it open; pressing SUBMIT is up to the caller. The three text fields
// are overwritten even when entries were kept from before, but an empty role leaves the role box
// as it stands, which is how the "no role" row reaches SUBMIT with nothing chosen.
void TestAppUsers::openNewUserDialog(const QString &name, const QString &username, const QString &password,
                                     const QString &role)
{
    auto *add = m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"));
    QVERIFY(add && add->isVisible());
    add->click();
    AlertDialog *dialog = dialogTitled(QStringLiteral("New User"));
    QVERIFY(dialog);
    QWidget *form = dialog->content();
    fieldEdit(form, QStringLiteral("nameField"))->setText(name);
    fieldEdit(form, QStringLiteral("usernameField"))->setText(username);
    fieldEdit(form, QStringLiteral("passwordField"))->setText(password);
    if (!role.isEmpty())
        choose(form->findChild<QComboBox *>(QStringLiteral("roleChoice")), role);
}

// The recorded text has the bound values written in, for example BINARY 'ana'. That is why tests
// can search it for a user name, and for a plain password that must not be there.
QStringList TestAppUsers::statementsLike(const QString &start) const
{
    QStringList out;
    for (const QString &s : m_recorder->statements())
        if (s.startsWith(start))
            out << s;
    return out;
}

// ---- What each role sees ---------------------------------------------------------

void TestAppUsers::whatEachRoleSees_data()
{
    // Each listed account as "username:" followed by its buttons: P the
    // password button, G the grant button, E the permission list button.
    QTest::addColumn<QString>("role");
    // The user name must match a listed account exactly for the test to find an own row. Expected
    // rows may be given in any order, since both sides are sorted before they are compared.
    QTest::addColumn<QString>("username");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("mayAddAndDelete");

    QTest::newRow("Admin: every account, every password, grants on all but admins")
        << QString("Admin") << QString("boss")
        << QStringList{"boss:P", "chief:P", "sup:PGE", "sup2:PGE", "rec:PGE", "doc:PGE", "head:PGE"} << true;
    // A supervisor gets the password button on one row only: "sup:PGE" is the own account, while
    // "sup2:GE" is a colleague. The two administrators end with nothing after the colon, listed
    // but without buttons.
    QTest::newRow("Supervisor: every account, own password, grants on own and other supervisors")
        << QString("Supervisor") << QString("sup")
        << QStringList{"boss:", "chief:", "sup:PGE", "sup2:GE", "rec:GE", "doc:GE", "head:GE"} << false;
    QTest::newRow("Receptionist: the own account only") << QString("Receptionist") << QString("rec") << QStringList{"rec:P"} << false;
    QTest::newRow("Doctor: the own account only") << QString("Doctor") << QString("doc") << QStringList{"doc:P"} << false;
    QTest::newRow("Branch Head: the own account only") << QString("Branch Head") << QString("head") << QStringList{"head:P"} << false;
    // The table holds "rec" but no "Rec". A comparison that ignored case would list rec's account
    // here; the empty list shows that the match is exact. With no own row the long press below is
    // skipped.
    QTest::newRow("own account by exact name: 'Rec' is not 'rec'") << QString("Receptionist") << QString("Rec") << QStringList{}
                                                                 << false;
}

void TestAppUsers::whatEachRoleSees()
{
    QFETCH(QString, role);
    QFETCH(QString, username);
    QFETCH(QStringList, rows);
    QFETCH(bool, mayAddAndDelete);

    addAccount("boss", "Boss", "Admin", "x");
    addAccount("chief", "Chief", "Admin", "x");
    addAccount("sup", "Sup One", "Supervisor", "x");
    addAccount("sup2", "Sup Two", "Supervisor", "x");
    addAccount("rec", "Rec", "Receptionist", "x");
    addAccount("doc", "Doc", "Doctor", "x");
    addAccount("head", "Head", "Branch Head", "x");
    // Drops the statements of the seven inserts, so that what is counted further down is the
    // page's own traffic.
    m_recorder->clear();

    openAs(role, username);
    waitForList();
    // Turns each row into the notation of the data table. The letters are appended in the fixed
    // order P, G, E, so a row with the password and permission list buttons would read "name:PE".
    QStringList seen;
    for (UserRow *row : m_page->findChildren<UserRow *>()) {
        QString buttons;
        if (row->findChild<QToolButton *>(QStringLiteral("passwordButton")))
            buttons += QLatin1Char('P');
        if (row->findChild<QToolButton *>(QStringLiteral("grantButton")))
            buttons += QLatin1Char('G');
        if (row->findChild<QToolButton *>(QStringLiteral("permissionsButton")))
            buttons += QLatin1Char('E');
        seen << row->username() + QLatin1Char(':') + buttons;
    }
    // Sorting both lists leaves the display order out of this test.
    seen.sort();
    rows.sort();
    QCOMPARE(seen, rows);

    // The list never reads a password.
    const QStringList sent = m_recorder->statements();
    // Loading the list takes exactly one statement. The size is checked first because first() may
    // not be called on an empty list.
    QCOMPARE(sent.size(), 1);
    QVERIFY2(!sent.first().contains(QStringLiteral("password")), qPrintable(sent.first()));

    auto *add = m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"));
    // A missing button and a hidden one count the same: the role cannot add accounts.
    QCOMPARE(add != nullptr && add->isVisible(), mayAddAndDelete);
    // The own row is listed for every role that has an account here, so it serves to try the long
    // press. For roles that may not delete, the press must open nothing; for an administrator it
    // opens the confirmation, and CANCEL must leave all seven accounts in place.
    if (UserRow *own = rowOf(username)) {
        longPress(own);
        AlertDialog *confirm = dialogTitled(QStringLiteral("CONFIRM USER DELETE"));
        QCOMPARE(confirm != nullptr, mayAddAndDelete);
        if (confirm) {
            QCOMPARE(confirm->message(), QStringLiteral("Are you sure you want to delete this user?"));
            QCOMPARE(confirm->actionLabels(), (QStringList{"CANCEL", "YES"}));
            MessageLog::instance().press(QStringLiteral("CANCEL"));
        }
    }
    QCOMPARE(m_db->count("users"), 7);
}

// ---- The life of an account --------------------------------------------------------

void TestAppUsers::newAccountRefusesBlanks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("role");
    // Each row blanks exactly one of the four entries, so a refusal can be put down to that entry
    // alone.
    QTest::newRow("no name") << QString("") << QString("ana") << QString("pw") << QString("Doctor");
    QTest::newRow("no user name") << QString("Ana") << QString("") << QString("pw") << QString("Doctor");
    QTest::newRow("no password") << QString("Ana") << QString("ana") << QString("") << QString("Doctor");
    QTest::newRow("no role") << QString("Ana") << QString("ana") << QString("pw") << QString("");
}

void TestAppUsers::newAccountRefusesBlanks()
{
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, role);
    addAccount("boss", "Boss", "Admin", "x");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    openNewUserDialog(name, username, password, role);
    // Cleared after the dialog is filled, so anything recorded from here on was caused by SUBMIT.
    m_recorder->clear();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(MessageLog::instance().barTexts().contains(QStringLiteral("Please fill in all the blanks.")));
    QVERIFY(dialogTitled(QStringLiteral("New User"))); // stays open
    // Proving that nothing was sent needs time for a late statement to turn up. The single
    // remaining user is boss.
    spinFor(100);
    QVERIFY(m_recorder->statements().isEmpty());
    QCOMPARE(m_db->count("users"), 1);
}

void TestAppUsers::accountLifecycle()
{
    // "Ana" is the control account: its hash is kept here and compared near the end, after the
    // password of "ana" has changed, to show that the change did not spill over.
    addAccount("boss", "Boss", "Admin", "x");
    addAccount("Ana", "Ana Upper", "Doctor", "upper-pw");
    const QString upperHash = storedPassword("Ana");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();

    // The roles an administrator may give, none chosen at first.
    m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"))->click();
    // An index of -1 means no role is preselected, so the administrator has to choose one before
    // SUBMIT is accepted.
    auto *roles = dialogTitled("New User")->content()->findChild<QComboBox *>(QStringLiteral("roleChoice"));
    QStringList offered;
    for (int i = 0; i < roles->count(); ++i)
        offered << roles->itemText(i);
    QCOMPARE(offered, (QStringList{"Doctor", "Receptionist", "Supervisor", "Branch Head", "Admin"}));
    QCOMPARE(roles->currentIndex(), -1);
    MessageLog::instance().press(QStringLiteral("CANCEL"));

    // An exact duplicate is refused and the entries survive a CANCEL.
    openNewUserDialog("Ana Lower", "Ana", "lower-pw", "Receptionist");
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("Username is already taken."); }));
    QVERIFY(dialogTitled("New User"));
    // Still boss and Ana, so the refused duplicate stored nothing.
    QCOMPARE(m_db->count("users"), 2);
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"))->click();
    QWidget *form = dialogTitled("New User")->content();
    QCOMPARE(fieldEdit(form, "nameField")->text(), QStringLiteral("Ana Lower"));
    QCOMPARE(fieldEdit(form, "usernameField")->text(), QStringLiteral("Ana"));
    QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("roleChoice"))->currentText(), QStringLiteral("Receptionist"));

    // "ana" beside "Ana" is another account.
    fieldEdit(form, "usernameField")->setText(QStringLiteral("ana"));
    // From here the recorder covers the creation of "ana", whose statements are searched for the
    // plain password below.
    m_recorder->clear();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("New user added."); }));
    QVERIFY(!MessageLog::instance().topDialog());
    waitForList();
    QVERIFY(rowOf("ana") && rowOf("Ana"));
    const QString lowerHash = storedPassword("ana");
    QVERIFY2(PasswordHash::isHash(lowerHash), "only the hash is stored");
    for (const QString &s : m_recorder->statements())
        QVERIFY2(!s.contains(QStringLiteral("lower-pw")), qPrintable(s));
    // The next opening starts empty.
    m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"))->click();
    QVERIFY(fieldEdit(dialogTitled("New User")->content(), "usernameField")->text().isEmpty());
    MessageLog::instance().press(QStringLiteral("CANCEL"));

    // The same password pair is tried crosswise: "ana" is refused with Ana's password, which shows
    // that sign-in picks the account by exact name. These sign-ins also overwrite the stored
    // session, so the page is opened again as boss afterwards.
    QVERIFY(signIn("ana", "lower-pw").signedIn);
    QVERIFY(!signIn("ana", "upper-pw").signedIn);
    QVERIFY(signIn("Ana", "upper-pw").signedIn);

    // The password dialog opens empty; the same text again changes nothing
    // and sends no UPDATE.
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    button("ana", "passwordButton")->click();
    AlertDialog *edit = dialogTitled("Edit Password");
    QVERIFY(edit);
    QVERIFY(fieldEdit(edit->content(), "newPasswordField")->text().isEmpty());
    QCOMPARE(fieldEdit(edit->content(), "newPasswordField")->echoMode(), QLineEdit::Password);
    fieldEdit(edit->content(), "newPasswordField")->setText(QStringLiteral("lower-pw"));
    // Not cleared again until the end of the test. The unchanged submit sends no UPDATE, so the
    // later count of 1 belongs entirely to the real change.
    m_recorder->clear();
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("No changes were made."); }));
    QVERIFY(!MessageLog::instance().topDialog());
    QVERIFY(statementsLike("UPDATE").isEmpty());
    // Comparing the stored text itself shows that it was left alone; verifying the password would
    // pass for any hash of "lower-pw".
    QCOMPARE(storedPassword("ana"), lowerHash);

    // A new text is stored as a new hash of that one account.
    button("ana", "passwordButton")->click();
    fieldEdit(dialogTitled("Edit Password")->content(), "newPasswordField")->setText(QStringLiteral("new-pw"));
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("Password changed"); }));
    QCOMPARE(statementsLike("UPDATE").size(), 1);
    QVERIFY(statementsLike("UPDATE").first().contains(QStringLiteral("BINARY 'ana'")));
    QVERIFY(!statementsLike("UPDATE").first().contains(QStringLiteral("new-pw")));
    waitForList(); // an administrator stays on the page, which reloads
    QCOMPARE(storedPassword("Ana"), upperHash);
    QVERIFY(!signIn("ana", "lower-pw").signedIn);
    QVERIFY(signIn("ana", "new-pw").signedIn);
    QVERIFY(signIn("Ana", "upper-pw").signedIn);
}

// "New user added." stays its 4 s at the window's foot: meanwhile the add
// button stands above it, so the next account is a tap away, and it comes
// back to its corner once the bar has gone.
void TestAppUsers::addButtonStandsAboveTheSuccessBar()
{
    addAccount("boss", "Boss", "Admin", "x");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    auto *add = m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"));
    QVERIFY(add);
    // The resting place is taken before any bar is shown and is in window coordinates, so it can
    // be compared with the bar's geometry.
    const QRect corner = PageTest::placeInWindow(add);
    openNewUserDialog("Nina Reyes", "nina", "nina-pw", "Doctor");
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([add] { return PageTest::standsAboveSnackBar(add); }));
    QCOMPARE(MessageLog::instance().barTexts().last(), QStringLiteral("New user added."));
    // The bar overlaps the button's usual corner. Without this check the test could pass in a
    // layout where the two never meet and the button has no reason to move.
    QVERIFY(corner.intersects(PageTest::snackBarIn(add->window())->geometry()));
    // The limit of 20 s is well over the bar's stay. The button's return has a wait of its own, as
    // it need not be in place at the moment the bar disappears.
    QVERIFY(waitUntil([add] { return !PageTest::snackBarIn(add->window()); }, 20000));
    QVERIFY(waitUntil([add, corner] { return PageTest::placeInWindow(add) == corner; }));
}

void TestAppUsers::ownPasswordChange_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("backToLogin");
    // Which side a role falls on is the whole point of this table: Receptionist, Doctor and Branch
    // Head must sign in again after changing their own password, Supervisor and Admin stay on the
    // page.
    QTest::newRow("Receptionist") << QString("Receptionist") << true;
    QTest::newRow("Doctor") << QString("Doctor") << true;
    QTest::newRow("Branch Head") << QString("Branch Head") << true;
    QTest::newRow("Supervisor") << QString("Supervisor") << false;
    QTest::newRow("Admin") << QString("Admin") << false;
}

void TestAppUsers::ownPasswordChange()
{
    QFETCH(QString, role);
    QFETCH(bool, backToLogin);
    addAccount("me", "Me", role, "old-pw");
    openAs(role, QStringLiteral("me"));
    // The extra name and grant give the session something to lose. The keys are noted after the
    // list has loaded, so that the final comparison covers the password change alone.
    store().setString(SessionKeys::name, QStringLiteral("Me"));
    store().setStringList(SessionKeys::dentalPermissions, {QStringLiteral("Main")});
    waitForList();
    const QStringList keysBefore = store().keys();

    button("me", "passwordButton")->click();
    fieldEdit(dialogTitled("Edit Password")->content(), "newPasswordField")->setText(QStringLiteral("new-pw"));
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("Password changed"); }));
    QVERIFY(PasswordHash::verify("new-pw", storedPassword("me")));

    if (backToLogin) {
        // The login page must replace the users page rather than be stacked on it: a depth of 1
        // leaves no page to go back to.
        QVERIFY(waitUntil([this] { return qobject_cast<LoginPage *>(m_navigator->currentPage()) != nullptr; }));
        QCOMPARE(m_navigator->depth(), 1);
        // The message is read over the login page, not lost with the users page.
        QVERIFY2(waitUntil([this] {
                     // The label is searched for anew on each try and under the whole window,
                     // because the message has to outlive the page that caused it.
                     auto *shown = m_window->findChild<QLabel *>(QStringLiteral("snackBarText"));
                     return shown && shown->isVisible();
                 }),
                 "no snack bar over the login page");
        QLabel *bar = m_window->findChild<QLabel *>(QStringLiteral("snackBarText"));
        QCOMPARE(bar->text(), QStringLiteral("Password changed"));
    } else {
        // The page pointer is tested as well as the row, since it would be null if the page had
        // been replaced.
        waitForList();
        QVERIFY(m_page && rowOf("me"));
        QCOMPARE(m_navigator->depth(), 1);
        QVERIFY(!qobject_cast<LoginPage *>(m_navigator->currentPage()));
    }
    // The session is left as it was; the next sign-in writes over it.
    QCOMPARE(store().keys(), keysBefore);
    QCOMPARE(store().getString(SessionKeys::role), std::optional<QString>(role));
    QCOMPARE(store().getStringList(SessionKeys::dentalPermissions), std::optional<QStringList>(QStringList{"Main"}));
}

void TestAppUsers::deleteKeepsTheOtherCaseVariant()
{
    // The two names differ in case only, and both accounts hold a Dental grant on Main. A deletion
    // that ignored case, or one that matched grants by department and branch, would take Ana's row
    // too and turn one of the counts of 1 below into 0.
    addAccount("boss", "Boss", "Admin", "x");
    addAccount("Ana", "Ana Upper", "Doctor", "x");
    addAccount("ana", "Ana Lower", "Receptionist", "x");
    addGrant("Dental", "Main", "Ana");
    addGrant("Optical", "North", "ana");
    addGrant("Dental", "Main", "ana");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    m_recorder->clear();

    longPress(rowOf("ana"));
    QVERIFY(dialogTitled("CONFIRM USER DELETE"));
    MessageLog::instance().press(QStringLiteral("YES"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("User deleted."); }));
    waitForList();
    QVERIFY(!rowOf("ana"));
    QVERIFY(rowOf("Ana"));

    QCOMPARE(m_db->count("users", "username = BINARY 'ana'"), 0);
    QCOMPARE(m_db->count("users", "username = BINARY 'Ana'"), 1);
    QCOMPARE(m_db->count("permissions", "username = BINARY 'ana'"), 0);
    QCOMPARE(m_db->count("permissions", "username = BINARY 'Ana'"), 1);
    // The grants go before the account.
    const QStringList deletes = statementsLike("DELETE");
    // The size comes first because at() needs the index to exist. It also shows that no third
    // DELETE was sent.
    QCOMPARE(deletes.size(), 2);
    QVERIFY(deletes.at(0).startsWith(QStringLiteral("DELETE FROM permissions")));
    QVERIFY(deletes.at(1).startsWith(QStringLiteral("DELETE FROM users")));

    // An administrator may delete their own account and stays on the page.
    longPress(rowOf("boss"));
    MessageLog::instance().press(QStringLiteral("YES"));
    // Waits on the table and not on the message: "User deleted." is already in the log from the
    // first deletion, so waiting for it would end at once.
    QVERIFY(waitUntil([this] { return m_db->count("users", "username = BINARY 'boss'") == 0; }));
    waitForList();
    QVERIFY(m_page);
}

// ---- Grants ----------------------------------------------------------------------

void TestAppUsers::grantsListAndWithdrawSeparately()
{
    m_db->exec("INSERT INTO branches (branch) VALUES ('Main'), ('North'), ('South')");
    addAccount("sup", "Sup", "Supervisor", "x");
    addAccount("rec", "Rec Name", "Receptionist", "x");
    addGrant("Dental", "Main", "sup"); // the editor's own grants do not narrow the choices
    openAs("Supervisor", QStringLiteral("sup"));
    waitForList();

    // Opens the dialog, tries an empty SUBMIT and then stores Optical on North. The checks inside
    // return from the lambda only, so a failure in it marks the test failed but does not leave the
    // test function.
    auto grantOnce = [this] {
        button("rec", "grantButton")->click();
        AlertDialog *dialog = dialogTitled("Add Permissions");
        QVERIFY(dialog);
        auto *branch = dialog->content()->findChild<QComboBox *>(QStringLiteral("branchChoice"));
        // The branches arrive after the dialog has opened, so the box is read once its count has
        // reached the three rows inserted above.
        QVERIFY(waitUntil([branch] { return branch->count() == 3; }));
        QStringList offered;
        for (int i = 0; i < branch->count(); ++i)
            offered << branch->itemText(i);
        offered.sort();
        QCOMPARE(offered, (QStringList{"Main", "North", "South"}));
        // Nothing chosen yet: refused, the dialog stays.
        MessageLog::instance().press(QStringLiteral("SUBMIT"));
        QVERIFY(MessageLog::instance().barTexts().contains("Fill up all fields"));
        QVERIFY(dialogTitled("Add Permissions"));
        choose(dialog->content()->findChild<QComboBox *>(QStringLiteral("departmentChoice")), "Optical");
        choose(branch, "North");
        MessageLog::instance().press(QStringLiteral("SUBMIT"));
        QVERIFY(waitUntil([] { return !dialogTitled("Add Permissions"); }));
        QVERIFY(MessageLog::instance().contains("New permission added"));
    };
    grantOnce();
    // The second round waits for the same texts as the first; without clearing, its checks would
    // be met by the old messages.
    MessageLog::instance().clear();
    grantOnce();
    // Granting the same thing twice makes two identical rows. They are what the withdrawals below
    // need: taking back one must leave the other.
    QCOMPARE(m_db->count("permissions", "username = BINARY 'rec' AND department = 'Optical' AND branch = 'North'"), 2);

    button("rec", "permissionsButton")->click();
    // The title carries the account's display name, "Rec Name", not the user name "rec".
    AlertDialog *list = dialogTitled(QStringLiteral("Edit Permissions  |  Rec Name"));
    QVERIFY(list);
    QCOMPARE(list->actionLabels(), QStringList{"CLOSE"});
    // Searches afresh at each call, because the rows can be replaced after a withdrawal and a kept
    // pointer could then be stale.
    auto grantRows = [list] { return list->content()->findChildren<QWidget *>(QStringLiteral("grantRow")); };
    QVERIFY(waitUntil([&] { return grantRows().size() == 2; }));
    grantRows().first()->findChild<QToolButton *>(QStringLiteral("withdrawButton"))->click();
    // Waiting for visibility as well as for the count makes sure the remaining row is back on show
    // before its button is clicked.
    QVERIFY(waitUntil([&] { return grantRows().size() == 1 && grantRows().first()->isVisible(); }));
    // One of two identical grants is left, so the withdrawal addressed a single row and not
    // everything with that department, branch and user.
    QCOMPARE(m_db->count("permissions", "username = BINARY 'rec'"), 1);
    grantRows().first()->findChild<QToolButton *>(QStringLiteral("withdrawButton"))->click();
    auto *empty = list->content()->findChild<QWidget *>(QStringLiteral("noPermissions"));
    QVERIFY(waitUntil([empty] { return empty->isVisible(); }));
    QCOMPARE(m_db->count("permissions", "username = BINARY 'rec'"), 0);
    QCOMPARE(m_db->count("permissions", "username = BINARY 'sup'"), 1);
    MessageLog::instance().press(QStringLiteral("CLOSE"));
}

void TestAppUsers::grantsReachTheSessionAtTheNextSignIn()
{
    m_db->exec("INSERT INTO branches (branch) VALUES ('Main')");
    // Two accounts with the same password whose names differ in case only. If grants were looked
    // up without regard to case, Sup's Optical grant would show in the session of sup.
    addAccount("sup", "Sup", "Supervisor", "pw");
    addAccount("Sup", "Other Sup", "Supervisor", "pw");
    addGrant("Optical", "Main", "Sup"); // another account's grant, never this one's
    SignIn first = signIn("sup", "pw");
    QVERIFY(first.signedIn);
    QCOMPARE(first.department, QStringLiteral("None"));
    QVERIFY(first.dental.isEmpty() && first.optical.isEmpty());

    // Signed in as sup, the page grants sup a dental branch: the session
    // keeps what sign-in wrote.
    auto openSignedIn = [this] {
        // Unlike openAs, this leaves the store untouched, so the page runs under the session that
        // signIn just wrote.
        auto *screen = new QWidget;
        auto *layout = new QVBoxLayout(screen);
        m_page = new AppUsers(screen);
        layout->addWidget(m_page);
        m_navigator->replaceAll(screen);
    };
    openSignedIn();
    waitForList();
    button("sup", "grantButton")->click();
    AlertDialog *dialog = dialogTitled("Add Permissions");
    auto *branch = dialog->content()->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    QVERIFY(waitUntil([branch] { return branch->count() == 1; }));
    choose(dialog->content()->findChild<QComboBox *>(QStringLiteral("departmentChoice")), "Dental");
    choose(branch, "Main");
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("New permission added"); }));
    // The list is expected to be present and empty, not missing: an optional without a value would
    // not equal one holding an empty list.
    QCOMPARE(store().getString(SessionKeys::department), std::optional<QString>("None"));
    QCOMPARE(store().getStringList(SessionKeys::dentalPermissions), std::optional<QStringList>(QStringList{}));

    SignIn second = signIn("sup", "pw");
    QVERIFY(second.signedIn);
    QCOMPARE(second.department, QStringLiteral("Dental"));
    QCOMPARE(second.dental, QStringList{"Main"});
    QVERIFY(second.optical.isEmpty());

    // Withdrawn: the session keeps the branch until the next sign-in.
    openSignedIn();
    waitForList();
    button("sup", "permissionsButton")->click();
    AlertDialog *list = MessageLog::instance().topDialog();
    QVERIFY(waitUntil([list] { return list->content()->findChildren<QWidget *>("grantRow").size() == 1; }));
    list->content()->findChild<QToolButton *>(QStringLiteral("withdrawButton"))->click();
    QVERIFY(waitUntil([list] { return list->content()->findChild<QWidget *>("noPermissions")->isVisible(); }));
    MessageLog::instance().press(QStringLiteral("CLOSE"));
    QCOMPARE(store().getStringList(SessionKeys::dentalPermissions), std::optional<QStringList>(QStringList{"Main"}));
    SignIn third = signIn("sup", "pw");
    QCOMPARE(third.department, QStringLiteral("None"));
    QVERIFY(third.dental.isEmpty());
}

// ---- Failures --------------------------------------------------------------------

void TestAppUsers::failuresEndTheirSpinner()
{
    addAccount("boss", "Boss", "Admin", "x");
    addAccount("rec", "Rec", "Receptionist", "x");

    // The list cannot be read: no spinner for ever, a message instead.
    m_db->exec("RENAME TABLE users TO users_off");
    openAs("Admin", QStringLiteral("boss"));
    // The closing row comes after a failed read as well, so this wait does not hang on the missing
    // table.
    waitForList();
    QVERIFY(!m_page->findChild<QWidget *>(QStringLiteral("spinner"))->isVisible());
    QVERIFY(MessageLog::instance().barTexts().contains("An error has occurred"));
    m_db->exec("RENAME TABLE users_off TO users");

    // A fresh page is needed to have rows to click. The log is cleared next because it already
    // holds the error text that the following waits look for.
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    MessageLog::instance().clear();
    m_db->exec("RENAME TABLE permissions TO permissions_off");

    // A failed grant list shows "No permissions yet" once the message has gone.
    button("rec", "permissionsButton")->click();
    AlertDialog *list = MessageLog::instance().topDialog();
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    auto *empty = list->content()->findChild<QWidget *>(QStringLiteral("noPermissions"));
    // The empty notice must stay hidden while the message is up and appear later. The longer limit
    // of 15 s leaves room for the message to run its course.
    QVERIFY(!empty->isVisible());
    QVERIFY(waitUntil([empty] { return empty->isVisible(); }, 15000));
    MessageLog::instance().press(QStringLiteral("CLOSE"));

    // A failed deletion says so, and the account is still there.
    MessageLog::instance().clear();
    // The users table is intact here, so the failure comes from the grants, which are deleted
    // first. Deleting the account first would have lost it, and the count of 1 below would fail.
    longPress(rowOf("rec"));
    MessageLog::instance().press(QStringLiteral("YES"));
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    QVERIFY(!MessageLog::instance().contains("User deleted."));
    QCOMPARE(m_db->count("users", "username = BINARY 'rec'"), 1);

    // A failed grant keeps the dialog open with its choices.
    m_db->exec("INSERT INTO branches (branch) VALUES ('Main')");
    MessageLog::instance().clear();
    button("rec", "grantButton")->click();
    AlertDialog *grant = dialogTitled("Add Permissions");
    auto *branch = grant->content()->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    // The branches table was not renamed, so the choices load as usual and only storing the grant
    // can fail.
    QVERIFY(waitUntil([branch] { return branch->count() == 1; }));
    choose(grant->content()->findChild<QComboBox *>(QStringLiteral("departmentChoice")), "Dental");
    choose(branch, "Main");
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    QVERIFY(dialogTitled("Add Permissions"));
    // The choice is kept and the box is on show again, so the user can press SUBMIT once more
    // without filling in anything.
    QCOMPARE(branch->currentText(), QStringLiteral("Main"));
    QVERIFY(branch->isVisible());
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    m_db->exec("RENAME TABLE permissions_off TO permissions");
}

void TestAppUsers::failedChangesSayNothingWasDone()
{
    // The rows go in before the triggers are made, since refuse_new_users would refuse these
    // inserts too.
    addAccount("boss", "Boss", "Admin", "x");
    addAccount("rec", "Rec", "Receptionist", "rec-pw");
    addGrant("Dental", "Main", "rec");
    addGrant("Optical", "North", "rec");
    // SIGNAL makes the statement fail inside the server while reads keep working. The duplicate
    // check therefore passes and the failure strikes exactly at the INSERT; the second trigger
    // does the same for withdrawals.
    m_db->exec("CREATE TRIGGER refuse_new_users BEFORE INSERT ON users FOR EACH ROW"
               " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'");
    m_db->exec("CREATE TRIGGER refuse_withdrawals BEFORE DELETE ON permissions FOR EACH ROW"
               " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();

    // A refused insert: the dialog closes with its entries cleared, the
    // message says so, and neither a success nor a reload follows.
    openNewUserDialog("Nina Cruz", "nina", "nina-pw", "Doctor");
    MessageLog::instance().clear();
    m_recorder->clear();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    QVERIFY(!dialogTitled("New User"));
    spinFor(100);
    QVERIFY(!MessageLog::instance().contains("New user added."));
    // A reload of the list would add a third statement, which is what the short spin above leaves
    // time for.
    QCOMPARE(m_recorder->statements().size(), 2); // the duplicate check and the refused insert
    QVERIFY(m_recorder->statements().last().startsWith(QStringLiteral("INSERT INTO users")));
    QCOMPARE(m_db->count("users"), 2);
    m_page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"))->click();
    QWidget *form = dialogTitled("New User")->content();
    QVERIFY(fieldEdit(form, "nameField")->text().isEmpty());
    QVERIFY(fieldEdit(form, "usernameField")->text().isEmpty());
    QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("roleChoice"))->currentIndex(), -1);
    MessageLog::instance().press(QStringLiteral("CANCEL"));

    // A refused withdrawal: the message, and the list as it was.
    button("rec", "permissionsButton")->click();
    AlertDialog *list = dialogTitled(QStringLiteral("Edit Permissions  |  Rec"));
    QVERIFY(list);
    auto grantRows = [list] { return list->content()->findChildren<QWidget *>(QStringLiteral("grantRow")); };
    QVERIFY(waitUntil([&] { return grantRows().size() == 2 && grantRows().first()->isVisible(); }));
    MessageLog::instance().clear();
    grantRows().first()->findChild<QToolButton *>(QStringLiteral("withdrawButton"))->click();
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    // The rows are awaited again after the message, so the list has to return to view with both
    // grants and not stay in a busy state.
    QVERIFY(waitUntil([&] { return grantRows().size() == 2 && grantRows().first()->isVisible(); }));
    QCOMPARE(m_db->count("permissions", "username = BINARY 'rec'"), 2);
    MessageLog::instance().press(QStringLiteral("CLOSE"));

    // The account went away between the dialog and its UPDATE: no row
    // changed, so nothing is reported changed and nobody is sent to sign in.
    openAs("Receptionist", QStringLiteral("rec"));
    waitForList();
    button("rec", "passwordButton")->click();
    fieldEdit(dialogTitled("Edit Password")->content(), "newPasswordField")->setText(QStringLiteral("new-pw"));
    TestDatabase *db = m_db.get();
    // The hook removes the account just before the UPDATE runs, so the statement succeeds but
    // matches no row. The delete itself goes through because refuse_withdrawals guards
    // permissions, not users. The hook stays set until cleanup clears it.
    m_recorder->before(QStringLiteral("UPDATE users"), [db] { db->exec("DELETE FROM users WHERE username = 'rec'"); });
    MessageLog::instance().clear();
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    spinFor(100);
    QVERIFY(!MessageLog::instance().contains("Password changed"));
    QVERIFY(dialogTitled("Edit Password")); // open, for another try or CANCEL
    QVERIFY(m_page);
    QVERIFY(!qobject_cast<LoginPage *>(m_navigator->currentPage()));
    // One UPDATE was sent, so the error comes from its having changed nothing and not from the
    // page giving up earlier.
    QCOMPARE(statementsLike("UPDATE users").size(), 1);
    MessageLog::instance().press(QStringLiteral("CANCEL"));
}

void TestAppUsers::failedPasswordHashEndsTheNewAccountSubmit()
{
    // libsodium finds no memory for the hash: the submit ends as a failed
    // store does, with nothing sent and the dialog free for another try.
    addAccount("boss", "Boss", "Admin", "x");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    openNewUserDialog("Nina Cruz", "nina", "nina-pw", "Doctor");
    AlertDialog *dialog = dialogTitled("New User");
    // Kept from before the submit, so that its visibility afterwards tells whether the same dialog
    // has left its busy state.
    QAbstractButton *submit = dialog->actionButton(QStringLiteral("SUBMIT"));
    // Set only after boss was stored, because addAccount hashes as well.
    PasswordHash::setFailingForTests(true);
    MessageLog::instance().clear();
    m_recorder->clear();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([] { return MessageLog::instance().barTexts().contains("An error has occurred"); }));
    QVERIFY(dialog->isOpen());
    QVERIFY2(submit->isVisible(), "the dialog is still busy");
    // Not even the duplicate check was sent, so the hash is made before the first statement.
    QVERIFY(m_recorder->statements().isEmpty());
    QCOMPARE(m_db->count("users"), 1);

    // The next SUBMIT is heard and stores the account.
    PasswordHash::setFailingForTests(false);
    // Nothing is typed again: the entries must have survived the failed attempt for this SUBMIT to
    // store nina with her password.
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("New user added."); }));
    QVERIFY(!dialogTitled("New User"));
    QVERIFY(PasswordHash::verify("nina-pw", storedPassword("nina")));
}

void TestAppUsers::untouchedPasswordFieldStoresNothing_data()
{
    QTest::addColumn<QStringList>("typed"); // what the field holds after each edit; none: untouched
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored"); // the password that signs in afterwards
    // In both rows the field is empty at SUBMIT; they differ in whether it was edited. "n"
    // followed by "" counts as a change to the empty password, while an untouched field keeps
    // "old-pw".
    QTest::newRow("untouched") << QStringList{} << QString("No changes were made.") << QString("old-pw");
    QTest::newRow("typed in and emptied again")
        << QStringList{"n", ""} << QString("Password changed") << QString("");
}

void TestAppUsers::untouchedPasswordFieldStoresNothing()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    addAccount("boss", "Boss", "Admin", "x");
    addAccount("ana", "Ana", "Doctor", "old-pw");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    button("ana", "passwordButton")->click();
    QLineEdit *field = fieldEdit(dialogTitled("Edit Password")->content(), "newPasswordField");
    QVERIFY(field->text().isEmpty());
    // setText emits textChanged whenever the text differs, so the dialog can notice both edits
    // even though the field ends as it began.
    for (const QString &text : typed)
        field->setText(text);
    m_recorder->clear();
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([&] { return MessageLog::instance().contains(message); }));
    QVERIFY(!dialogTitled("Edit Password"));
    QCOMPARE(statementsLike("UPDATE").size(), typed.isEmpty() ? 0 : 1);
    // An untouched field is settled without asking the server at all, so not even a SELECT may
    // appear.
    if (typed.isEmpty())
        QVERIFY(m_recorder->statements().isEmpty());
    QVERIFY(PasswordHash::verify(stored, storedPassword("ana")));
}

void TestAppUsers::grantChoicesOutliveAClickBesideButNotCancel()
{
    m_db->exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
    addAccount("boss", "Boss", "Admin", "x");
    addAccount("rec", "Rec", "Receptionist", "x");
    openAs("Admin", QStringLiteral("boss"));
    waitForList();
    // Gives null if the dialog or its form is missing or the two branches never load. Waiting for
    // the branches matters for the checks on a kept choice, as a branch can be selected only once
    // it is in the box.
    auto open = [this]() -> GrantForm * {
        button("rec", "grantButton")->click();
        AlertDialog *dialog = dialogTitled("Add Permissions");
        auto *form = dialog ? qobject_cast<GrantForm *>(dialog->content()) : nullptr;
        if (form && !waitUntil([form] { return form->branchBox()->count() == 2; }))
            return nullptr;
        return form;
    };

    GrantForm *form = open();
    QVERIFY(form);
    choose(form->departmentBox(), "Optical");
    choose(form->branchBox(), "North");
    // A click beside the dialog closes it and keeps both choices.
    QTest::mouseClick(MessageLog::instance().topDialog(), Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(waitUntil([] { return !dialogTitled("Add Permissions"); }));
    // The form is fetched again after every opening, since the earlier pointer belongs to a dialog
    // that has closed.
    form = open();
    QVERIFY(form);
    QCOMPARE(form->departmentBox()->currentText(), QStringLiteral("Optical"));
    QCOMPARE(form->branchBox()->currentText(), QStringLiteral("North"));
    // CANCEL forgets them.
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    QVERIFY(waitUntil([] { return !dialogTitled("Add Permissions"); }));
    form = open();
    QVERIFY(form);
    // An index of -1 in both boxes means nothing is chosen. The SUBMIT that follows confirms it:
    // the form is refused as incomplete and no INSERT is sent.
    QCOMPARE(form->departmentBox()->currentIndex(), -1);
    QCOMPARE(form->branchBox()->currentIndex(), -1);
    m_recorder->clear();
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(MessageLog::instance().barTexts().contains("Fill up all fields"));
    QVERIFY(statementsLike("INSERT").isEmpty());
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    QCOMPARE(m_db->count("permissions"), 0);
}

// ---- The whole road ------------------------------------------------------------

void TestAppUsers::adminSetsUpAReceptionist()
{
    addAccount("boss", "Boss", "Admin", "boss-pw");
    // Puts a page into a plain screen and makes it the navigator's only one. The store is not
    // touched, so the page runs as whoever signed in last.
    auto show = [this](QWidget *page) {
        auto *screen = new QWidget;
        auto *layout = new QVBoxLayout(screen);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_navigator->replaceAll(screen);
    };
    auto branchRows = [this] {
        return m_navigator->currentPage()->findChildren<QWidget *>(QStringLiteral("branchRow"));
    };

    // A new branch.
    QVERIFY(signIn("boss", "boss-pw").signedIn);
    show(new Branches);
    // An empty list looks the same before loading and after it, so the spinner must be hidden too
    // before the list counts as loaded and empty.
    QVERIFY(waitUntil([&] { return m_navigator->currentPage()->findChild<Branches *>() && branchRows().isEmpty()
                                   && !m_navigator->currentPage()->findChild<QWidget *>("spinner")->isVisible(); }));
    m_navigator->currentPage()->findChild<QAbstractButton *>(QStringLiteral("addBranchButton"))->click();
    // Here the dialog's content is the field itself, so it is cast and not searched for among
    // children.
    qobject_cast<IconField *>(dialogTitled("Add Branch")->content())->lineEdit()->setText(QStringLiteral("East Wing"));
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([&] { return branchRows().size() == 1; }));

    // A Receptionist with a dental grant on it.
    m_page = new AppUsers;
    // m_page has to be set by hand as openAs is not used; rowOf, button and waitForList work on
    // it.
    show(m_page);
    waitForList();
    openNewUserDialog("Rita Lim", "rita", "rita-pw", "Receptionist");
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    // Waits for the new account's own row, because the list from before the submit may still be
    // standing with its closing row.
    QVERIFY(waitUntil([this] { return m_page && rowOf("rita"); }));
    button("rita", "grantButton")->click();
    AlertDialog *grant = dialogTitled("Add Permissions");
    auto *branch = grant->content()->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    QVERIFY(waitUntil([branch] { return branch->count() == 1; }));
    choose(grant->content()->findChild<QComboBox *>(QStringLiteral("departmentChoice")), "Dental");
    choose(branch, "East Wing");
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    QVERIFY(waitUntil([] { return MessageLog::instance().contains("New permission added"); }));

    // She signs in and is offered the Receptionist's pages.
    const SignIn rita = signIn("rita", "rita-pw");
    QVERIFY(rita.signedIn);
    QCOMPARE(rita.department, QStringLiteral("Dental"));
    QCOMPARE(rita.dental, QStringList{"East Wing"});
    // Checks that certain entries are there and, below, that others are not, and so leaves room
    // for further entries in the menu. The entry doubles as the failure message and names the one
    // that went wrong.
    for (const char *entry : {"Home", "All Patients", "Patients Today", "New Patient", "Expenses", "Users"})
        QVERIFY2(rita.menu.contains(QLatin1String(entry)), entry);
    for (const char *entry : {"Inventory", "Branches", "Sales", "Financials"})
        QVERIFY2(!rita.menu.contains(QLatin1String(entry)), entry);

    // The administrator withdraws the grant and deletes the branch.
    QVERIFY(signIn("boss", "boss-pw").signedIn);
    // Built only after boss has signed in again, because Rita's sign-in had replaced the session
    // with that of a Receptionist.
    m_page = new AppUsers;
    show(m_page);
    waitForList();
    button("rita", "permissionsButton")->click();
    AlertDialog *list = dialogTitled("Edit Permissions  |  Rita Lim");
    QVERIFY(list);
    QVERIFY(waitUntil([list] { return list->content()->findChildren<QWidget *>("grantRow").size() == 1; }));
    list->content()->findChild<QToolButton *>(QStringLiteral("withdrawButton"))->click();
    // Waits for the empty notice, which shows that the withdrawal has ended, before the branch it
    // referred to is deleted.
    QVERIFY(waitUntil([list] { return list->content()->findChild<QWidget *>("noPermissions")->isVisible(); }));
    MessageLog::instance().press(QStringLiteral("CLOSE"));
    show(new Branches);
    QVERIFY(waitUntil([&] { return branchRows().size() == 1; }));
    branchRows().first()->findChild<QToolButton *>(QStringLiteral("deleteBranchButton"))->click();
    MessageLog::instance().press(QStringLiteral("YES"));
    // Both conditions are needed: the message shows that the deletion succeeded, the empty list
    // that the page has caught up with it.
    QVERIFY(waitUntil([&] { return MessageLog::instance().contains("Branch deleted.") && branchRows().isEmpty(); }));
    QCOMPARE(m_db->count("branches"), 0);
    QCOMPARE(m_db->count("permissions"), 0);

    // Without a grant she is offered the home page alone.
    const SignIn after = signIn("rita", "rita-pw");
    QVERIFY(after.signedIn);
    QCOMPARE(after.department, QStringLiteral("None"));
    // Compared as a whole list, unlike the earlier check, so a single additional entry would fail
    // it.
    QCOMPARE(after.menu, QStringList{"Home"});
}

// Generates the main function, which creates the application object and runs the private slots in
// their declared order. The moc file is included below because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestAppUsers)
#include "test_app_users.moc"
