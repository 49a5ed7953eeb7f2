/*
 * Drives the branch, user and login pages with one shared table of awkward texts and compares what
 * the field shows, the message bar and the database with a prediction. The table supplies a text
 * and an entry mode per row; Hostile::expected() works out what the field keeps, and that value
 * decides which message and row count must follow. One database lasts for the whole run, while its
 * rows, the window and the navigator are renewed before each data row. The login session in
 * AccInfo is global, so open() and signInRefused() reset it before they build a page.
 */
#include "pages/app_users.h"
#include "pages/app_users/user_row.h"
#include "pages/branches.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/fonts.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/password_hash.h"
#include "utils/shared_pref/acc_info.h"

#include "reliability/support/hostile_texts.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using Hostile::Entry;
using PageTest::dialogTitled;
using PageTest::waitUntil;

// Every text of the hostile table typed and pasted into the fields of the
// branch, new-account and password dialogs: stored as the field leaves it
// (and signed in with, for a new account), or refused with its message and
// nothing stored.
class TestHostileInputAccounts final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a _data slot with the test of the same name and runs that test once per row,
    // with init() and cleanup() around each run. The rows carry the two columns fetched as text
    // and entry.
    void branchName_data() { Hostile::addTextRows(); }
    void branchName();
    void newAccount_data() { Hostile::addTextRows(); }
    void newAccount();
    void passwordChange_data() { Hostile::addTextRows(); }
    void passwordChange();
    void signInRefused_data() { Hostile::addTextRows(); }
    void signInRefused();

private:
    template <typename Page>
    Page *open(const QString &role, const QString &username);
    bool signIn(const QString &username, const QString &password);
    // Looks through the log's collected messages, which is why init() clears them: a message left
    // from an earlier row would satisfy the wait at once.
    bool barShown(const QString &text) const { return MessageLog::instance().contains(text); }

    // Members are destroyed in reverse order, so a window still open at the end goes before the
    // database and the preferences folder.
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QWidget> m_window;
    // Child of m_window, so it is usable only between init() and cleanup().
    Navigator *m_navigator = nullptr;
};

void TestHostileInputAccounts::initTestCase()
{
    // Set first, so that standard paths looked up from here on lead to test folders and not to the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    Fonts::loadAll();
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    AppSettings::current().probeHost = QStringLiteral("localhost");
}

void TestHostileInputAccounts::init()
{
    for (const char *table : {"users", "permissions", "branches", "app_versions"})
        m_db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    // The listed version is the running one, so the login page finds no difference between the
    // two.
    m_db->exec(QStringLiteral("INSERT INTO app_versions (platform, version, download_url) VALUES "
                              "('windows', '%1', 'https://example.invalid/setup.exe')")
                   .arg(LoginPage::runningVersion()));
    // Two branches and two users are the baseline: the tests below expect a count of 3 after an
    // accepted entry and 2 after a refused one.
    m_db->exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
    // Both hashes go into one arg() call, which fills the places in a single pass; in chained
    // calls a percent sign inside the first hash could be taken for a place marker.
    m_db->exec(QStringLiteral("INSERT INTO users (username, name, role, password) VALUES "
                              "('boss', 'Boss', 'Admin', '%1'), ('ana', 'Ana', 'Doctor', '%2')")
                   .arg(PasswordHash::make(QStringLiteral("boss-pw")), PasswordHash::make(QStringLiteral("ana-pw"))));
    MessageLog::instance().clear();
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(m_window.get());
    layout->addWidget(m_navigator);
    m_window->resize(1000, 700);
    m_window->show();
    // The tests send key and mouse events, which need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestHostileInputAccounts::cleanup()
{
    spinFor(30);
    m_window.reset();
    PageTest::settleAfterClose();
}

template <typename Page>
Page *TestHostileInputAccounts::open(const QString &role, const QString &username)
{
    // The session is filled before the page is constructed, so the page already sees this role and
    // user in its constructor. No login takes place.
    AccInfo::acc->clear();
    AccInfo::acc->setString(SessionKeys::role, role);
    AccInfo::acc->setString(SessionKeys::username, username);
    auto *screen = new QWidget;
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new Page(screen);
    layout->addWidget(page);
    m_navigator->replaceAll(screen);
    return page;
}

// The real login page, the credentials pasted (a typed Return there signs
// in at once, so typing is swept on the dialogs that store them).
bool TestHostileInputAccounts::signIn(const QString &username, const QString &password)
{
    // Uses a window and navigator of its own, so the page under test stays in m_window, and both
    // are destroyed on return.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(&window);
    layout->addWidget(navigator);
    window.resize(1000, 700);
    window.show();
    auto *login = new LoginPage;
    navigator->push(login);
    if (!waitUntil([login] { return !login->isLoading(); }))
        return false;
    Hostile::enter(Hostile::field(login, QStringLiteral("usernameField")), username, Entry::Pasted);
    Hostile::enter(Hostile::field(login, QStringLiteral("passwordField")), password, Entry::Pasted);
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    // Either outcome ends the wait. On a timeout neither page nor dialog is there, so signedIn
    // stays false and no button is pressed.
    const bool ended = waitUntil([navigator] {
        return qobject_cast<MainScreen *>(navigator->currentPage()) || dialogTitled(QStringLiteral("Try Again"));
    });
    const bool signedIn = ended && qobject_cast<MainScreen *>(navigator->currentPage());
    if (ended && !signedIn)
        MessageLog::instance().press(QStringLiteral("OK"));
    spinFor(30);
    // The session must hold exactly the given name, so signing in as a similar account counts as a
    // failure too. False therefore covers refusal, timeout and a different user.
    return signedIn && AccInfo::acc->getString(SessionKeys::username).value_or(QString()) == username;
}

// ---- Branches ------------------------------------------------------------------

void TestHostileInputAccounts::branchName()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    auto *page = open<Branches>(QStringLiteral("Admin"), QStringLiteral("boss"));
    // Waits for both baseline rows, so the list is loaded before the dialog opens.
    QVERIFY(waitUntil([page] { return page->findChildren<QWidget *>(QStringLiteral("branchRow")).size() == 2; }));
    page->findChild<QAbstractButton *>(QStringLiteral("addBranchButton"))->click();
    AlertDialog *dialog = dialogTitled(QStringLiteral("Add Branch"));
    QVERIFY(dialog);
    QWidget *field = Hostile::field(dialog, QStringLiteral("branchNameField"));
    QVERIFY(field);
    Hostile::enter(field, text, Entry(entry));
    // The prediction is made from the raw text, the way it was entered and the field's own rule.
    // Checking the field before SUBMIT separates a fault in the input from one in the storing.
    const QString held = Hostile::expected(text, Entry(entry), Hostile::sentences());
    QCOMPARE(Hostile::shown(field), held);
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));

    // The name is trimmed before its checks and its insert.
    const QString name = held.trimmed();
    // The checks stand in the order in which the messages take precedence. Blanks only trim to
    // nothing and ask for a name; "A/B" is refused for the slash, even if it is also too long for
    // the column; only a name that passes both can fail in the database.
    QString message = QStringLiteral("New branch added.");
    if (name.isEmpty())
        message = QStringLiteral("Please enter a branch name.");
    else if (name.contains(QLatin1Char('/'))) // it would split a patient's branch list
        message = QStringLiteral("Branch name cannot contain /.");
    else if (!Hostile::fits(*m_db, QStringLiteral("branches"), QStringLiteral("branch"), name))
        message = QStringLiteral("An error has occurred");
    QVERIFY2(waitUntil([&] { return barShown(message); }), qPrintable(MessageLog::instance().barTexts().join('|')));
    const bool stored = message == QLatin1String("New branch added.");
    QCOMPARE(m_db->count("branches"), stored ? 3 : 2);
    if (!stored)
        return;
    // BINARY compares bytes, so a name stored with changed case or accents is not counted,
    // whatever the collation of the column.
    QCOMPARE(m_db->count("branches", QStringLiteral("branch = BINARY %1").arg(Hostile::sqlText(name))), 1);
    // The rows are read without a further wait, so the page must have rebuilt its list by the time
    // the message bar shows.
    QStringList listed;
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("branchRow")))
        listed << row->property("branch").toString();
    QVERIFY(listed.contains(name));
}

// ---- New account and its sign-in ---------------------------------------------------

void TestHostileInputAccounts::newAccount()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    auto *page = open<AppUsers>(QStringLiteral("Admin"), QStringLiteral("boss"));
    QVERIFY(waitUntil([page] { return page->findChild<QWidget *>(QStringLiteral("closingRow")); }));
    page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"))->click();
    AlertDialog *dialog = dialogTitled(QStringLiteral("New User"));
    QVERIFY(dialog);
    // One text goes into three fields, but each has its own rule, so the held values can differ.
    // The loop fills in held.
    struct Entered {
        const char *field;
        Hostile::Rule rule;
        QString held;
    };
    QList<Entered> fields{{"nameField", Hostile::words(), {}},
                          {"usernameField", Hostile::freeText(), {}},
                          {"passwordField", Hostile::freeText(), {}}};
    for (Entered &f : fields) {
        QWidget *edit = Hostile::field(dialog, QLatin1String(f.field));
        QVERIFY2(edit, f.field);
        Hostile::enter(edit, text, Entry(entry));
        f.held = Hostile::expected(text, Entry(entry), f.rule);
        QCOMPARE(Hostile::shown(edit), f.held);
    }
    PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("roleChoice")), QStringLiteral("Doctor"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));

    // The indexes follow the order of the list above; reordering it would swap the values without
    // any compile error.
    const QString &name = fields[0].held;
    const QString &username = fields[1].held;
    const QString &password = fields[2].held;
    // The password is left out because only its hash is stored, so its own length or characters
    // cannot overflow the column. Unlike a branch name, these values are expected untrimmed.
    const bool fit = Hostile::fits(*m_db, "users", "name", name) && Hostile::fits(*m_db, "users", "username", username);
    const QString message = fit ? QStringLiteral("New user added.") : QStringLiteral("An error has occurred");
    QVERIFY2(waitUntil([&] { return barShown(message); }), qPrintable(MessageLog::instance().barTexts().join('|')));
    QCOMPARE(m_db->count("users"), fit ? 3 : 2);
    if (!fit)
        return;
    const auto rows = m_db->rows(QStringLiteral("SELECT name, role, password FROM users WHERE username = BINARY %1")
                                     .arg(Hostile::sqlText(username)));
    QCOMPARE(rows.size(), 1);
    // A database NULL is turned into a readable word, so a failed comparison shows it.
    QCOMPARE(rows.first().at(0).value_or("NULL"), name);
    QCOMPARE(rows.first().at(1).value_or("NULL"), QStringLiteral("Doctor"));
    QVERIFY(PasswordHash::verify(password, rows.first().at(2).value_or(QString())));
    // The new row may appear after the message, so the list is polled here. The outer loop looks
    // the rows up afresh on each poll, as a reload can replace them.
    QVERIFY(waitUntil([page, &username] {
        for (UserRow *row : page->findChildren<UserRow *>())
            if (row->username() == username)
                return true;
        return false;
    }));
    // The account signs in with exactly what was stored, and only with it.
    QVERIFY(signIn(username, password));
    QVERIFY(!signIn(username, password + QLatin1Char('x')));
}

// ---- Password change ---------------------------------------------------------------

void TestHostileInputAccounts::passwordChange()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    auto *page = open<AppUsers>(QStringLiteral("Admin"), QStringLiteral("boss"));
    QVERIFY(waitUntil([page] { return page->findChild<QWidget *>(QStringLiteral("closingRow")); }));
    // Stays null if no row belongs to ana, and the check after the loop then stops the test before
    // the click.
    QToolButton *button = nullptr;
    for (UserRow *row : page->findChildren<UserRow *>())
        if (row->username() == QLatin1String("ana"))
            button = row->findChild<QToolButton *>(QStringLiteral("passwordButton"));
    QVERIFY(button);
    button->click();
    AlertDialog *dialog = dialogTitled(QStringLiteral("Edit Password"));
    QVERIFY(dialog);
    QWidget *edit = Hostile::field(dialog, QStringLiteral("newPasswordField"));
    Hostile::enter(edit, text, Entry(entry));
    const QString password = Hostile::expected(text, Entry(entry), Hostile::freeText());
    QCOMPARE(Hostile::shown(edit), password);
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    // There is no refused case here: any text of the table has to be accepted as a password,
    // however the field has altered it.
    QVERIFY2(waitUntil([this] { return barShown(QStringLiteral("Password changed")); }),
             qPrintable(MessageLog::instance().barTexts().join('|')));
    const QString stored = m_db->scalar("SELECT password FROM users WHERE username = 'ana'");
    QVERIFY(PasswordHash::verify(password, stored));
    // Verifying the new password alone would not show that the old one has stopped working.
    QVERIFY(!PasswordHash::verify(QStringLiteral("ana-pw"), stored));
    QCOMPARE(m_db->count("users"), 2);
}

// ---- Sign-in ------------------------------------------------------------------------

// The text as user name and as password on the login page: no account has
// it, so every try ends in "Try Again" and nobody is signed in. A typed line
// break is Return, which moves on from the user name and signs in from the
// password at once.
void TestHostileInputAccounts::signInRefused()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    // Starts without a session, so the missing role checked at the end shows that no attempt here
    // signed anyone in.
    AccInfo::acc->clear();
    auto *login = new LoginPage;
    m_navigator->replaceAll(login);
    QVERIFY(waitUntil([login] { return !login->isLoading(); }));
    Hostile::enter(Hostile::field(login, QStringLiteral("usernameField")), text, Entry(entry));
    Hostile::enter(Hostile::field(login, QStringLiteral("passwordField")), text, Entry(entry));
    const auto ended = [this] {
        return qobject_cast<MainScreen *>(m_navigator->currentPage()) || dialogTitled(QStringLiteral("Try Again"));
    };
    // Typing a line break has already submitted the form, so that first refusal is awaited and
    // dismissed here. Left open, its dialog would satisfy the next wait before the click had any
    // effect. The field is compared only in the other case, where a pasted line break goes too,
    // since nothing has been submitted yet.
    if (text.contains(QLatin1Char('\n')) && Entry(entry) == Entry::Typed) {
        QVERIFY(waitUntil(ended));
        QVERIFY(!qobject_cast<MainScreen *>(m_navigator->currentPage()));
        MessageLog::instance().press(QStringLiteral("OK"));
        QVERIFY(waitUntil([login] { return !login->isLoading(); }));
    } else {
        QCOMPARE(Hostile::shown(Hostile::field(login, QStringLiteral("usernameField"))),
                 Hostile::expected(text, Entry(entry), Hostile::freeText()));
    }
    // The click makes a try for the rows that have not submitted yet, and a second one for those
    // with a typed line break.
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    QVERIFY(waitUntil(ended));
    QVERIFY(dialogTitled(QStringLiteral("Try Again")));
    QVERIFY(!qobject_cast<MainScreen *>(m_navigator->currentPage()));
    QVERIFY(!AccInfo::acc->getString(SessionKeys::role).has_value());
    MessageLog::instance().press(QStringLiteral("OK"));
}

QTEST_MAIN(TestHostileInputAccounts)
#include "test_hostile_input_accounts.moc"
