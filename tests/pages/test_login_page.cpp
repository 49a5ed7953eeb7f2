// Sign-in against the real database server of the test run.

#include "app.h"
#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/app_settings.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/password_hash.h"
#include "utils/product_name.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/update_dialog.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Marks a fixture field that should reach the database as SQL NULL. An empty field is not the same
// thing: it is passed on as text.
const QString kNull = QStringLiteral("<NULL>");

// The comparison is exact, so "<null>" in a fixture would be stored as those six characters. An
// invalid QVariant stands for NULL when the statement is bound.
QVariant sqlValue(const QString &text)
{
    return text == kNull ? QVariant() : QVariant(text);
}

// Fields of one fixture row, '|' between them.
QStringList fieldsOf(const QString &row)
{
    // There is no escape for '|', so no fixture value may contain one. Empty parts are kept, which
    // holds the later fields at their positions: "a||c" gives three fields. A row must have as
    // many fields as its helper indexes.
    return row.split(QLatin1Char('|'));
}

} // namespace

// Drives the real application window through sign-in and checks what is on screen, what the
// session store holds and which statements were sent. A test adds its rows, fills in the form with
// fillAndSignIn(), waits for settled() and then compares. The tables, the session store, the
// message log and the settings outlive a single test, so init() and openWindow() reset them and
// cleanup() undoes what a test did to the server itself.
class TestLoginPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startUpShowsTheFormAndSetsUpTheWindow();
    // Qt Test pairs a slot with its table through the _data suffix. init() and cleanup() run
    // around every row of the table, so rows share no accounts, grants or window.
    void signIn_data();
    void signIn();
    void identityIsByteForByte_data();
    void identityIsByteForByte();
    void wrongPasswordOfAStaffAccount();
    void legacyPasswordBecomesAHash();
    void legacyUpgradeKeepsThePasswordOutOfTheServerLog();
    void releaseCheck_data();
    void releaseCheck();
    void failedStatement_data();
    void failedStatement();
    void noInternetSendsNothing();
    void secondSignInSendsNothing();
    void pageGoneWhileSignInWaits_data();
    void pageGoneWhileSignInWaits();

private:
    void openWindow();
    LoginPage *page() const;
    QLineEdit *field(const char *name) const;
    void addAccount(const QString &row, bool hashed = true);
    void addGrant(const QString &row);
    void addRelease(const QString &row);
    void fillAndSignIn(const QString &username, const QString &password);
    bool settled() const;
    bool onMainScreen() const;
    QMap<QString, QVariant> storeSnapshot() const;
    void prefillStore();

    // Holds the preferences file behind the session store. The directory is deleted together with
    // this object, so it has to stay for as long as tests use the store.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestDatabase> m_db;
    // Null between cleanup() and the next openWindow(), and whenever a test closes the window
    // itself. page() allows for that, onMainScreen() does not.
    std::unique_ptr<App> m_app;
    QStringList m_undo; // run by cleanup(): tables renamed, triggers made
};

// Runs once before the first test. The store is opened in the temporary directory before
// AccInfo::init(), and only after that do tests use AccInfo::acc.
void TestLoginPage::initTestCase()
{
    // Sends the standard writable locations to test directories, so a run leaves the user's own
    // settings alone.
    QStandardPaths::setTestModeEnabled(true);
    m_dir = std::make_unique<QTemporaryDir>();
    PreferencesStore::openSharedAt(m_dir->filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    m_db = std::make_unique<TestDatabase>();
    // The release row in init(), the start-up test and the table of releaseCheck() are all written
    // against this number and have to change with it.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    // The forced update must not end the test run.
    UpdateDialog::setExitFunctionForTests([](int) {});
}

// Gives a test empty tables, one matching release, a working connection and an empty session. The
// window comes last, so that it starts up against this state.
void TestLoginPage::init()
{
    m_db->exec(QStringLiteral("DELETE FROM users; DELETE FROM permissions; DELETE FROM app_versions;"));
    // Equal to the application version, so the release check lets sign-in through unless a test
    // replaces the row.
    addRelease(QStringLiteral("windows|1.2.0|http://127.0.0.1:9/bl_windows_update.exe"));
    // Needed before every test, because failedStatement() can leave the service configured for a
    // port where nobody listens.
    m_db->useService();
    // noInternetSendsNothing() changes this setting and does not put it back. The name localhost
    // resolves without any network.
    AppSettings::current().probeHost = QStringLiteral("localhost");
    AccInfo::acc->clear();
    openWindow();
}

// Also called in the middle of a test to start the application again on the same data, which is
// why it touches neither the tables nor the session store.
void TestLoginPage::openWindow()
{
    // Cleared before the window exists, so that whatever is logged from start-up on belongs to
    // this window.
    MessageLog::instance().clear();
    m_app = std::make_unique<App>();
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    QVERIFY(page());
    // The page shows its spinner while it reads the version. Tests may use the form only after
    // that, since settled() and the checks on isLoading() would otherwise see the start-up phase.
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isLoading(), 15000);
}

// Runs after a failed test too, which is why repairs are queued in m_undo and not written at the
// end of the test. A table left renamed would break the DELETE statements of the next init().
void TestLoginPage::cleanup()
{
    m_app.reset();
    // Objects given to deleteLater() would otherwise wait for the event loop. This deletes them
    // now, before the tables are repaired.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Runs in the order of adding. Some entries repeat what the test has already done, such as
    // UNLOCK TABLES, and doing that twice does no harm.
    for (const QString &sql : std::as_const(m_undo))
        m_db->exec(sql);
    m_undo.clear();
    // Whatever the main screen started ends before the next test.
    spinFor(50);
}

// Null when there is no window or when another page is current, so a null result after sign-in can
// simply mean that the main screen is showing.
LoginPage *TestLoginPage::page() const
{
    return m_app ? qobject_cast<LoginPage *>(m_app->navigator()->currentPage()) : nullptr;
}

// Looks only inside the current login page, so it must not be called once sign-in has left that
// page.
QLineEdit *TestLoginPage::field(const char *name) const
{
    return page()->findChild<QLineEdit *>(QLatin1String(name));
}

// With hashed false the password is stored as plain text, the form of an account from before
// hashing. Only name and role can be NULL here; the marker in the user name or password would be
// taken as text.
void TestLoginPage::addAccount(const QString &row, bool hashed)
{
    const QStringList f = fieldsOf(row); // username|name|role|password
    const QString password = hashed ? PasswordHash::make(f[3]) : f[3];
    m_db->exec(SqlParams::bind(QStringLiteral("INSERT INTO users (username, name, role, password) "
                                              "VALUES (:u, :n, :r, :p)"),
                               {{QStringLiteral("u"), f[0]},
                                {QStringLiteral("n"), sqlValue(f[1])},
                                {QStringLiteral("r"), sqlValue(f[2])},
                                {QStringLiteral("p"), password}}));
}

// The order of the calls matters. signIn() compares the branch lists in order, so "North Branch"
// added before "Main Branch" is expected back in that order.
void TestLoginPage::addGrant(const QString &row)
{
    const QStringList f = fieldsOf(row); // username|department|branch
    m_db->exec(SqlParams::bind(QStringLiteral("INSERT INTO permissions (username, department, branch) "
                                              "VALUES (:u, :d, :b)"),
                               {{QStringLiteral("u"), f[0]},
                                {QStringLiteral("d"), sqlValue(f[1])},
                                {QStringLiteral("b"), sqlValue(f[2])}}));
}

// The row added last for a platform counts as its current release, because the check goes by the
// highest id. Adding 1.1.9 and then 1.2.0 makes 1.2.0 current.
void TestLoginPage::addRelease(const QString &row)
{
    const QStringList f = fieldsOf(row); // platform|version|download_url
    m_db->exec(SqlParams::bind(QStringLiteral("INSERT INTO app_versions (platform, version, download_url) "
                                              "VALUES (:p, :v, :u)"),
                               {{QStringLiteral("p"), f[0]},
                                {QStringLiteral("v"), sqlValue(f[1])},
                                {QStringLiteral("u"), sqlValue(f[2])}}));
}

// The click is handled before this returns, so the page is already loading by then. The outcome
// arrives later through the event loop, and callers have to wait for settled().
void TestLoginPage::fillAndSignIn(const QString &username, const QString &password)
{
    field("usernameField")->setText(username);
    field("passwordField")->setText(password);
    page()->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
}

// Reads m_app without a check, so it may be called only while the window exists.
bool TestLoginPage::onMainScreen() const
{
    return qobject_cast<MainScreen *>(m_app->navigator()->currentPage()) != nullptr;
}

// Says that the attempt has ended, not how: it is true on the main screen and also on a login page
// that has stopped loading. Tests therefore check onMainScreen() afterwards. It would also be true
// before any click.
bool TestLoginPage::settled() const
{
    return onMainScreen() || (page() && !page()->isLoading());
}

QMap<QString, QVariant> TestLoginPage::storeSnapshot() const
{
    QMap<QString, QVariant> values;
    for (const QString &key : AccInfo::acc->keys()) {
        // The list reading is tried first and the text reading is the fallback. A key that gives
        // neither is recorded as an empty string, so it still shows up in a comparison.
        if (const auto list = AccInfo::acc->getStringList(key))
            values.insert(key, *list);
        else
            values.insert(key, AccInfo::acc->getString(key).value_or(QString()));
    }
    return values;
}

// What an earlier session left behind.
void TestLoginPage::prefillStore()
{
    AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Earlier"));
    AccInfo::acc->setString(SessionKeys::department, QStringLiteral("Earlier"));
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Earlier"));
    AccInfo::acc->setString(SessionKeys::username, QStringLiteral("Earlier"));
    // Two recognisable lists make "left alone" differ from "emptied". An administrator's sign-in
    // has to leave them standing, while an account without grants has to replace both with empty
    // lists.
    AccInfo::acc->setStringList(SessionKeys::dentalPermissions, {QStringLiteral("Kept Dental")});
    AccInfo::acc->setStringList(SessionKeys::opticalPermissions, {QStringLiteral("Kept Optical")});
}

void TestLoginPage::startUpShowsTheFormAndSetsUpTheWindow()
{
    // init() has already waited until its window stopped loading. This test needs to see a page
    // from its first moment, so it drops that window and builds its own.
    m_app.reset();
    App app;
    auto *login = qobject_cast<LoginPage *>(app.navigator()->currentPage());
    QVERIFY(login);
    // The spinner first, until the version has been read.
    QVERIFY(login->isLoading());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_VERIFY_WITH_TIMEOUT(!login->isLoading(), 15000);
    QCOMPARE(login->appVersion(), QStringLiteral("1.2.0"));
    QCOMPARE(login->findChild<QLabel *>(QStringLiteral("versionLabel"))->text(), QStringLiteral("Version 1.2.0"));
    QCOMPARE(app.minimumSize(), QSize(750, 650));
    QCOMPARE(app.windowTitle(), QStringLiteral("Brindell"));
    auto *productName = login->findChild<ProductName *>(QStringLiteral("productName"));
    QVERIFY(productName && productName->isVisible());
    QCOMPARE(productName->text(), QStringLiteral("Brindell"));
    QCOMPARE(productName->headColor(), AppColors::grey600);
    QCOMPARE(productName->tailColor(), AppColors::orange800);

    auto *user = login->findChild<QLineEdit *>(QStringLiteral("usernameField"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    QCOMPARE(user->placeholderText(), QStringLiteral("Enter username"));
    QCOMPARE(password->placeholderText(), QStringLiteral("Enter password"));
    QVERIFY(user->isVisible() && password->isVisible());

    // The password is hidden until the eye shows it.
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    auto *eye = password->findChild<QAction *>(QStringLiteral("passwordVisibility"));
    QVERIFY(eye);
    // Triggered twice, to show that the action goes both ways and ends with the password hidden
    // again.
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QVERIFY(!login->isPasswordHidden());
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    // Enter in the user name goes on to the password.
    app.activateWindow();
    // A widget has the keyboard focus only in the active window, so without this wait hasFocus()
    // below could stay false.
    QVERIFY(QTest::qWaitForWindowActive(&app));
    user->setFocus();
    QTest::keyClicks(user, QStringLiteral("someone"));
    QTest::keyClick(user, Qt::Key_Return);
    QTRY_VERIFY(password->hasFocus());
    QCOMPARE(user->text(), QStringLiteral("someone"));
}

// The first four columns are the stored rows and the typed input, the rest is what the session
// must hold afterwards. grantsRead tells whether a query on the permissions table is expected as
// the third statement.
void TestLoginPage::signIn_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("dental");
    QTest::addColumn<QStringList>("optical");
    QTest::addColumn<bool>("grantsRead");

    // These two lists repeat the values written by prefillStore() and have to change together with
    // them.
    const QStringList kept = {QStringLiteral("Kept Dental")};
    const QStringList keptOptical = {QStringLiteral("Kept Optical")};
    // The Optical grant is there on purpose. The expected department is still Dental and the lists
    // stay as prefilled, which shows that an administrator's grants play no part.
    QTest::newRow("Admin: no grants read, lists left as they were")
        << QStringList{"Boss|The Boss|Admin|pw"} << QStringList{"Boss|Optical|North"} << "Boss" << "pw"
        << "Admin" << "Dental" << "The Boss" << kept << keptOptical << false;
    // With no Dental grant the department becomes Optical, and the prefilled Dental list must be
    // replaced by an empty one. The branches keep the order in which they were granted.
    QTest::newRow("Supervisor with only Optical grants")
        << QStringList{"sup|Sue|Supervisor|pw"}
        << QStringList{"sup|Optical|North Branch", "sup|Optical|Main Branch"} << "sup" << "pw"
        << "Supervisor" << "Optical" << "Sue" << QStringList{}
        << QStringList{"North Branch", "Main Branch"} << true;
    QTest::newRow("no grants at all") << QStringList{"rec|Rita|Receptionist|pw"} << QStringList{} << "rec"
                                      << "pw" << "Receptionist" << "None" << "Rita" << QStringList{}
                                      << QStringList{} << true;
    // Of the seven grants, Lab, the NULL department and lower-case "dental" are dropped. That
    // leaves Main, North, Main for Dental and North for Optical. With both kinds present the
    // department is Dental.
    QTest::newRow("unknown departments skipped, a branch granted twice stands twice")
        << QStringList{"doc|Dan|Doctor|pw"}
        << QStringList{"doc|Dental|Main", "doc|Lab|Main", "doc|<NULL>|North", "doc|Dental|North",
                       "doc|Dental|Main", "doc|Optical|North", "doc|dental|South"}
        << "doc" << "pw" << "Doctor" << "Dental" << "Dan" << QStringList{"Main", "North", "Main"}
        << QStringList{"North"} << true;
    // The same text serves as fixture, typed input and expected value, so any loss in quoting or
    // encoding on the way in or out shows up as a difference.
    QTest::newRow("quotes, backslashes and emoji are data")
        << QStringList{"O'Hara\\ 😀|Zoë \"Q\"|Branch Head|p'; DROP TABLE users; --\\😀"}
        << QStringList{"O'Hara\\ 😀|Dental|Main"} << "O'Hara\\ 😀" << "p'; DROP TABLE users; --\\😀"
        << "Branch Head" << "Dental" << "Zoë \"Q\"" << QStringList{"Main"} << QStringList{} << true;
    // Two accounts that differ only in the case of the first letter. A lookup that ignored case
    // could take the other account's role or mix the two sets of grants.
    QTest::newRow("ana gets ana's grants, not Ana's")
        << QStringList{"Ana|Ana Upper|Supervisor|pw1", "ana|ana lower|Doctor|pw2"}
        << QStringList{"Ana|Dental|Main", "ana|Optical|North"} << "ana" << "pw2" << "Doctor" << "Optical"
        << "ana lower" << QStringList{} << QStringList{"North"} << true;
    QTest::newRow("Ana gets Ana's grants, not ana's")
        << QStringList{"Ana|Ana Upper|Supervisor|pw1", "ana|ana lower|Doctor|pw2"}
        << QStringList{"Ana|Dental|Main", "ana|Optical|North"} << "Ana" << "pw1" << "Supervisor" << "Dental"
        << "Ana Upper" << QStringList{"Main"} << QStringList{} << true;
    QTest::newRow("one name twice: the row whose password matches")
        << QStringList{"dup|First|Doctor|one", "dup|Second|Receptionist|two"} << QStringList{} << "dup"
        << "two" << "Receptionist" << "None" << "Second" << QStringList{} << QStringList{} << true;
    // Grants hang on the user name, so both accounts share the one Optical row. The matching
    // password decides whose role counts: the clerk gets Optical and North, the administrator in
    // the next row ignores the grant.
    QTest::newRow("an administrator and a clerk under one name: the clerk")
        << QStringList{"mix|The Boss|Admin|one", "mix|Clerk|Receptionist|two"} << QStringList{"mix|Optical|North"}
        << "mix" << "two" << "Receptionist" << "Optical" << "Clerk" << QStringList{} << QStringList{"North"} << true;
    QTest::newRow("an administrator and a clerk under one name: the administrator")
        << QStringList{"mix|The Boss|Admin|one", "mix|Clerk|Receptionist|two"} << QStringList{"mix|Optical|North"}
        << "mix" << "one" << "Admin" << "Dental" << "The Boss" << kept << keptOptical << false;
    // SQL NULL ends up in the session as the text "null", not as a missing key. An account without
    // a role still has its grants read.
    QTest::newRow("missing name and role read null")
        << QStringList{"nobody|<NULL>|<NULL>|pw"} << QStringList{"nobody|Dental|Main"} << "nobody" << "pw"
        << "null" << "Dental" << "null" << QStringList{"Main"} << QStringList{} << true;
}

void TestLoginPage::signIn()
{
    QFETCH(QStringList, accounts);
    QFETCH(QStringList, grants);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QString, name);
    QFETCH(QStringList, dental);
    QFETCH(QStringList, optical);
    QFETCH(bool, grantsRead);

    for (const QString &a : accounts)
        addAccount(a);
    for (const QString &g : grants)
        addGrant(g);
    prefillStore();
    // Started after the fixtures and right before the click, so that the first statement it holds
    // is the release check.
    StatementRecorder rec;
    fillAndSignIn(username, password);
    QVERIFY(page()->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    QVERIFY2(onMainScreen(), qPrintable(MessageLog::instance().barTexts().join(QLatin1Char(';'))));
    // A depth of one means that the main screen took the place of the login page and was not
    // stacked on top of it.
    QCOMPARE(m_app->navigator()->depth(), 1);

    PreferencesStore &store = *AccInfo::acc;
    QCOMPARE(store.getString(SessionKeys::role), std::optional<QString>(role));
    QCOMPARE(store.getString(SessionKeys::department), std::optional<QString>(department));
    QCOMPARE(store.getString(SessionKeys::name), std::optional<QString>(name));
    QCOMPARE(store.getString(SessionKeys::username), std::optional<QString>(username));
    QCOMPARE(store.getStringList(SessionKeys::dentalPermissions), std::optional<QStringList>(dental));
    QCOMPARE(store.getStringList(SessionKeys::opticalPermissions), std::optional<QStringList>(optical));

    // The order is part of the check: the release first, then the account, then the grants if they
    // are read at all.
    const QStringList sent = rec.statements();
    QVERIFY2(sent.size() >= 2, qPrintable(sent.join(QLatin1Char('\n'))));
    QVERIFY(sent[0].contains(QLatin1String("FROM app_versions")));
    QVERIFY(sent[0].contains(QLatin1String("'windows'")));
    QVERIFY(sent[1].contains(QLatin1String("FROM users")));
    // Compared as one truth value, so it fails both when an expected query on the grants is
    // missing and when an administrator's sign-in sends one.
    QCOMPARE(sent.size() > 2 && sent[2].contains(QLatin1String("FROM permissions")), grantsRead);
    // The password itself never travels: only its hash is stored.
    for (const QString &statement : sent)
        QVERIFY2(!statement.contains(SqlParams::literal(password)), qPrintable(statement));
}

void TestLoginPage::identityIsByteForByte_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");

    // The rows are near misses of Ana with Secret1 or of old with Plain1. Common MySQL collations
    // ignore case, and many ignore trailing blanks too, so a plain comparison in SQL would let
    // some of them through.
    QTest::newRow("user name in other case") << "ana" << "Secret1";
    QTest::newRow("user name with a trailing blank") << "Ana " << "Secret1";
    QTest::newRow("user name with a leading blank") << " Ana" << "Secret1";
    QTest::newRow("password in other case") << "Ana" << "secret1";
    QTest::newRow("password with a trailing blank") << "Ana" << "Secret1 ";
    QTest::newRow("empty password") << "Ana" << "";
    QTest::newRow("empty both") << "" << "";
    QTest::newRow("legacy password in other case") << "old" << "plain1";
    QTest::newRow("legacy password with a trailing blank") << "old" << "Plain1 ";
    // Pasted into a statement as it is, the first quote would end the string and the OR would hold
    // for every row. Taken as data it is merely a name that nobody has.
    QTest::newRow("a quote that would widen the match") << "Ana' OR '1'='1" << "' OR '1'='1";
    // Under LIKE, "A%" would find Ana, and the password given here is Ana's real one.
    QTest::newRow("a wildcard is no wildcard") << "A%" << "Secret1";
}

void TestLoginPage::identityIsByteForByte()
{
    QFETCH(QString, username);
    QFETCH(QString, password);

    // One account with a hashed and one with a plain text password, so that the rows of the table
    // reach both ways of checking.
    addAccount(QStringLiteral("Ana|Ana|Admin|Secret1"));
    addAccount(QStringLiteral("old|Olga|Receptionist|Plain1"), false);
    StatementRecorder rec;
    fillAndSignIn(username, password);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    QVERIFY(!onMainScreen());

    AlertDialog *dialog = MessageLog::instance().topDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("Try Again"));
    QCOMPARE(dialog->message(), QStringLiteral("Incorrect username or password"));
    QCOMPARE(dialog->actionLabels(), QStringList{QStringLiteral("OK")});
    QVERIFY(dialog->isDismissible());
    QCOMPARE(field("usernameField")->text(), QString());
    QCOMPARE(field("passwordField")->text(), QString());
    // This test does not prefill the store, so one key is enough to show that a refused sign-in
    // wrote something.
    QVERIFY(AccInfo::acc->keys().isEmpty());
    // This holds for "old" as well, although it is a staff account: a plain text password that
    // does not match is expected to end the attempt without a query on the grants.
    // wrongPasswordOfAStaffAccount() covers the hashed case, where three statements are sent.
    QCOMPARE(rec.statements().size(), 2); // release and account, nothing more
    // A failed attempt must not turn the stored plain text into a hash. BINARY compares the user
    // name byte by byte.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE BINARY username = 'old'")),
             QStringLiteral("Plain1"));

    QVERIFY(MessageLog::instance().press(QStringLiteral("OK")));
    QVERIFY(!MessageLog::instance().topDialog());
}

void TestLoginPage::wrongPasswordOfAStaffAccount()
{
    // A staff account's permission rows are read while its password is
    // checked; a wrong password must drop them: no session, nothing written.
    addAccount(QStringLiteral("rec|Rita|Receptionist|Secret2"));
    addGrant(QStringLiteral("rec|Dental|Main"));
    StatementRecorder rec;
    fillAndSignIn(QStringLiteral("rec"), QStringLiteral("Secret3"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    QVERIFY(!onMainScreen());
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Incorrect username or password"));
    QVERIFY(AccInfo::acc->keys().isEmpty());
    // The query on the grants runs beside the password check, so it may be recorded only after the
    // page has settled.
    QTRY_COMPARE_WITH_TIMEOUT(rec.statements().size(), 3, 15000);
    QVERIFY(rec.statements()[2].contains(QLatin1String("FROM permissions")));
    // Leaves time for permission rows that arrive late, then looks at the store again. The check
    // before the wait could pass merely because it came too early.
    spinFor(100);
    QVERIFY(AccInfo::acc->keys().isEmpty());
    QVERIFY(MessageLog::instance().press(QStringLiteral("OK")));

    // The next try with the right password signs in with the rows read then.
    fillAndSignIn(QStringLiteral("rec"), QStringLiteral("Secret2"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    QVERIFY(onMainScreen());
    QCOMPARE(AccInfo::acc->getStringList(SessionKeys::dentalPermissions),
             std::optional<QStringList>(QStringList{QStringLiteral("Main")}));
}

void TestLoginPage::legacyPasswordBecomesAHash()
{
    // Two accounts from before hashing under one name: only the one that
    // matched is rewritten.
    addAccount(QStringLiteral("old|Olga|Receptionist|Plain pw"), false);
    // Shares the user name with the first account, so an UPDATE that went by user name alone would
    // overwrite this password too.
    addAccount(QStringLiteral("old|Other|Doctor|Other pw"), false);
    {
        // The inner block ends this recorder before the second sign-in, which is counted by a
        // recorder of its own.
        StatementRecorder rec;
        fillAndSignIn(QStringLiteral("old"), QStringLiteral("Plain pw"));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        QVERIFY(onMainScreen());
        QCOMPARE(AccInfo::acc->getString(SessionKeys::name), std::optional<QString>(QStringLiteral("Olga")));
        const QStringList updates = rec.statements().filter(QStringLiteral("UPDATE users"));
        QCOMPARE(updates.size(), 1);
    }
    const QString olga = m_db->scalar(QStringLiteral("SELECT password FROM users WHERE name = 'Olga'"));
    // The hash is kept as text in olga and compared again at the end of the test.
    QVERIFY2(PasswordHash::isHash(olga), qPrintable(olga));
    QVERIFY(PasswordHash::verify(QStringLiteral("Plain pw"), olga));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE name = 'Other'")),
             QStringLiteral("Other pw"));

    // The next sign-in goes through the hash and rewrites nothing.
    m_app.reset();
    // Clears away the old window completely before openWindow() builds the next one. init() is not
    // run here, so the rewritten account is still in the table.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openWindow();
    StatementRecorder rec;
    fillAndSignIn(QStringLiteral("old"), QStringLiteral("Plain pw"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    QVERIFY(onMainScreen());
    QVERIFY(rec.statements().filter(QStringLiteral("UPDATE")).isEmpty());
    // The very same text as after the first sign-in, so the stored hash was left untouched.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE name = 'Olga'")), olga);
}

void TestLoginPage::legacyUpgradeKeepsThePasswordOutOfTheServerLog()
{
    // The server's general log holds every statement text as it arrived.
    const QString password = QStringLiteral("Legacy pw 42");
    // Has to come before the log is switched on, because this INSERT carries the password as plain
    // text and would itself put it into the log.
    addAccount(QStringLiteral("old|Olga|Receptionist|") + password, false);
    addAccount(QStringLiteral("old|Other|Doctor|Other pw"), false);
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("general.log"));
    // The server writes this file and the test reads it, so both must run on one machine, and the
    // server must be allowed to write into the directory. Changing global variables also takes an
    // account with that right.
    m_db->exec(QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(logFile));
    m_db->exec(QStringLiteral("SET GLOBAL general_log = 1"));
    m_undo << QStringLiteral("SET GLOBAL general_log = 0");
    fillAndSignIn(QStringLiteral("old"), password);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    // Switched off before the file is read, so that the test's own queries further down are not
    // logged. The entry in m_undo covers the case that the wait above fails.
    m_db->exec(QStringLiteral("SET GLOBAL general_log = 0"));
    QVERIFY(onMainScreen());

    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    // Shows first that the log caught the rewriting of the password. Without this, the next check
    // would also pass on an empty log.
    QVERIFY2(log.contains("UPDATE users SET password"), log.constData());
    QVERIFY2(!log.contains(password.toUtf8()), log.constData());
    // The digest still named Olga's row alone.
    const QString olga = m_db->scalar(QStringLiteral("SELECT password FROM users WHERE name = 'Olga'"));
    QVERIFY(PasswordHash::verify(password, olga));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE name = 'Other'")),
             QStringLiteral("Other pw"));
}

void TestLoginPage::releaseCheck_data()
{
    QTest::addColumn<QStringList>("releases");
    QTest::addColumn<QString>("outcome"); // "in", "update <url>", "unknown"

    // Names under .invalid are reserved and do not resolve, so no test can reach a download.
    const QString url = QStringLiteral("https://example.invalid/bl_windows_update.exe");
    QTest::newRow("the same version") << QStringList{"windows|1.2.0|" + url} << "in";
    // Versions are compared as text, not by order. "1.2.0+5" differs from "1.2.0" and asks for an
    // update, just as the older 1.1.9 and the newer 1.3.0 do.
    QTest::newRow("build metadata makes it differ") << QStringList{"windows|1.2.0+5|" + url} << "update " + url;
    QTest::newRow("an older release") << QStringList{"windows|1.1.9|" + url} << "update " + url;
    QTest::newRow("a newer release") << QStringList{"windows|1.3.0|" + url} << "update " + url;
    QTest::newRow("written otherwise") << QStringList{"windows|1.2.0 |" + url} << "update " + url;
    QTest::newRow("no version reads null") << QStringList{"windows|<NULL>|" + url} << "update " + url;
    // A missing address becomes the text "null" in the dialog, and the sign-in is stopped all the
    // same.
    QTest::newRow("no address reads null") << QStringList{"windows|1.1.9|<NULL>"} << "update null";
    QTest::newRow("the highest id is the current release")
        << QStringList{"windows|1.1.9|" + url, "windows|1.2.0|" + url} << "in";
    QTest::newRow("an older row after the current one")
        << QStringList{"windows|1.2.0|" + url, "windows|1.1.9|" + url} << "update " + url;
    // Without a windows row there is nothing to compare with, even though the mac row has the
    // matching version.
    QTest::newRow("other platforms do not count") << QStringList{"mac|1.2.0|" + url} << "unknown";
    QTest::newRow("no release at all") << QStringList{} << "unknown";
}

void TestLoginPage::releaseCheck()
{
    QFETCH(QStringList, releases);
    QFETCH(QString, outcome);

    // Removes the matching release that init() added, so that only the rows of this test count.
    m_db->exec(QStringLiteral("DELETE FROM app_versions"));
    for (const QString &r : releases)
        addRelease(r);
    addAccount(QStringLiteral("u|User|Admin|pw"));
    StatementRecorder rec;
    fillAndSignIn(QStringLiteral("u"), QStringLiteral("pw"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);

    if (outcome == QLatin1String("in")) {
        QVERIFY(onMainScreen());
        return;
    }
    QVERIFY(!onMainScreen());
    // The release check comes before the account lookup, so an outdated program learns nothing
    // about accounts. The password would have been right here.
    QCOMPARE(rec.statements().size(), 1); // no account was looked up
    QCOMPARE(field("usernameField")->text(), QString());
    QCOMPARE(field("passwordField")->text(), QString());
    QVERIFY(AccInfo::acc->keys().isEmpty());
    auto *update = m_app->findChild<UpdateDialog *>();
    if (outcome == QLatin1String("unknown")) {
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Unknown device.")});
        QVERIFY(!update);
        return;
    }
    QVERIFY(update);
    // Cuts off the seven characters of "update ", so "update null" leaves "null" as the expected
    // address.
    QCOMPARE(update->downloadUrl(), outcome.mid(QStringLiteral("update ").size()));
    QCOMPARE(MessageLog::instance().topDialog(), update->dialog());
    QCOMPARE(update->dialog()->title(), QStringLiteral("App Update Required"));
    // Unlike the dialog for a wrong password, this one cannot be waved away to go on with the old
    // program.
    QVERIFY(!update->dialog()->isDismissible());
}

// Each row breaks one step of the sign-in. breakSql runs before the click and repairSql undoes it
// in cleanup(); both are empty where the server itself is out of reach.
void TestLoginPage::failedStatement_data()
{
    QTest::addColumn<QString>("breakSql");
    QTest::addColumn<QString>("repairSql");
    QTest::addColumn<bool>("legacyAccount");
    QTest::addColumn<bool>("unreachable");

    QTest::newRow("release check") << "RENAME TABLE app_versions TO app_versions_gone"
                                   << "RENAME TABLE app_versions_gone TO app_versions" << false << false;
    QTest::newRow("account check") << "RENAME TABLE users TO users_gone"
                                   << "RENAME TABLE users_gone TO users" << false << false;
    QTest::newRow("grants") << "RENAME TABLE permissions TO permissions_gone"
                            << "RENAME TABLE permissions_gone TO permissions" << false << false;
    // The trigger makes any UPDATE on users fail while reading still works. The password therefore
    // matches, and only its rewriting as a hash goes wrong.
    QTest::newRow("rewriting a legacy password")
        << "CREATE TRIGGER users_frozen BEFORE UPDATE ON users FOR EACH ROW "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'frozen'"
        << "DROP TRIGGER users_frozen" << true << false;
    QTest::newRow("server unreachable") << QString() << QString() << false << true;
}

void TestLoginPage::failedStatement()
{
    QFETCH(QString, breakSql);
    QFETCH(QString, repairSql);
    QFETCH(bool, legacyAccount);
    QFETCH(bool, unreachable);

    addAccount(QStringLiteral("sup|Sue|Supervisor|pw"), !legacyAccount);
    addGrant(QStringLiteral("sup|Dental|Main"));
    prefillStore();
    // Taken after prefilling, so that equality at the end means no key was added, changed or
    // removed, even when the failure comes after the account has been accepted.
    const auto before = storeSnapshot();
    if (!breakSql.isEmpty()) {
        m_db->exec(breakSql);
        // Queued only once the break has gone through. The repair has to happen before the next
        // init(), which deletes from these very tables.
        m_undo << repairSql;
    }
    if (unreachable) {
        // Listening without a port number lets the system pick a free one. After close() nobody
        // listens there, so a connection is normally refused at once instead of running into a
        // time limit.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        DatabaseSettings nowhere = m_db->settings();
        nowhere.port = closed.serverPort();
        closed.close();
        MySQLService::instance().forget();
        MySQLService::instance().configure(nowhere, TimeLimits{});
    }

    fillAndSignIn(QStringLiteral("sup"), QStringLiteral("pw"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
    QVERIFY(!onMainScreen());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred")});
    // After a technical failure the input stays in the fields for another try, whereas a wrong
    // password or a required update empties them.
    QCOMPARE(field("usernameField")->text(), QStringLiteral("sup"));
    QCOMPARE(field("passwordField")->text(), QStringLiteral("pw"));
    QCOMPARE(storeSnapshot(), before);
    QVERIFY(!MessageLog::instance().topDialog());
}

void TestLoginPage::noInternetSendsNothing()
{
    addAccount(QStringLiteral("sup|Sue|Supervisor|pw"));
    // A name that cannot be resolved stands for a missing connection. The database server is still
    // running, so an empty list of statements means that the probe alone stopped the sign-in.
    AppSettings::current().probeHost = QStringLiteral("brindell-probe.invalid");
    StatementRecorder rec;
    fillAndSignIn(QStringLiteral("sup"), QStringLiteral("pw"));
    QVERIFY(page()->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
    QVERIFY(!onMainScreen());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("No internet connection.")});
    QCOMPARE(field("usernameField")->text(), QStringLiteral("sup"));
    QCOMPARE(field("passwordField")->text(), QStringLiteral("pw"));
    // Not even the release check may go out before the probe has succeeded.
    QCOMPARE(rec.statements(), QStringList());
    QVERIFY(AccInfo::acc->keys().isEmpty());
}

void TestLoginPage::secondSignInSendsNothing()
{
    addAccount(QStringLiteral("sup|Sue|Supervisor|pw"));
    StatementRecorder rec;
    // The release check waits on a lock held here.
    m_db->exec(QStringLiteral("LOCK TABLES app_versions WRITE"));
    m_undo << QStringLiteral("UNLOCK TABLES");
    fillAndSignIn(QStringLiteral("sup"), QStringLiteral("pw"));
    // From here on the first sign-in is known to be waiting on the server, so the click and the
    // Enter key below really meet a page that is busy.
    QTRY_VERIFY_WITH_TIMEOUT(!rec.statements().isEmpty(), 15000);
    page()->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
    QTest::keyClick(field("passwordField"), Qt::Key_Return);
    // Gives a wrongly started second attempt time to send its release check while the first one is
    // still held up.
    spinFor(200);
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    QVERIFY(onMainScreen());
    // Counted by table rather than in total, because other statements, such as the query on the
    // grants, are expected as well.
    QCOMPARE(rec.statements().filter(QStringLiteral("FROM app_versions")).size(), 1);
    QCOMPARE(rec.statements().filter(QStringLiteral("FROM users")).size(), 1);
}

void TestLoginPage::pageGoneWhileSignInWaits_data()
{
    QTest::addColumn<bool>("windowClosed");
    QTest::newRow("page replaced") << false;
    QTest::newRow("window closed") << true;
}

void TestLoginPage::pageGoneWhileSignInWaits()
{
    QFETCH(bool, windowClosed);

    // A supervisor, so the sign-in goes on to read the grants. The wait below relies on that query
    // to see that the work continued without its page.
    addAccount(QStringLiteral("sup|Sue|Supervisor|pw"));
    StatementRecorder rec;
    m_db->exec(QStringLiteral("LOCK TABLES app_versions WRITE"));
    m_undo << QStringLiteral("UNLOCK TABLES");
    fillAndSignIn(QStringLiteral("sup"), QStringLiteral("pw"));
    QTRY_VERIFY_WITH_TIMEOUT(!rec.statements().isEmpty(), 15000);

    // Turns null if the widget is deleted, so the comparison at the end never works with a
    // dangling pointer.
    QPointer<QWidget> other;
    if (windowClosed) {
        m_app.reset();
    } else {
        other = new QWidget;
        m_app->navigator()->replace(other);
    }
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    QTRY_VERIFY_WITH_TIMEOUT(rec.statements().filter(QStringLiteral("FROM permissions")).size() == 1, 10000);
    // The permission rows may be in before the password check has ended.
    QTRY_VERIFY_WITH_TIMEOUT(AccInfo::acc->getString(SessionKeys::username).has_value(), 10000);
    // Leaves time for a navigation that would follow the writing of the session, so that the
    // search for a main screen does not come too early.
    spinFor(100);

    // Nothing navigated: no main screen anywhere.
    for (QWidget *w : QApplication::allWidgets())
        QVERIFY(!qobject_cast<MainScreen *>(w));
    // With the window closed m_app is null, so there is no navigator to ask.
    if (!windowClosed)
        QCOMPARE(m_app->navigator()->currentPage(), other.data());
    // What was read is kept all the same.
    QCOMPARE(AccInfo::acc->getString(SessionKeys::username), std::optional<QString>(QStringLiteral("sup")));
}

// The class with Q_OBJECT is declared in a source file and not in a header, so the code that moc
// generates for it has to be included below it.
QTEST_MAIN(TestLoginPage)
#include "test_login_page.moc"
