#include "infra/mysql_service.h"
#include "pages/app_users.h"
#include "pages/branches.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/viewer_test.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/password_hash.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "reliability/support/desk_server.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

// The server goes away while the program is signed in and idle, then comes
// back on the same port. While it is away every change the user tries shows
// its failure message and stores nothing; once it is back the next try
// succeeds in the same program, and nothing tried during the outage reaches
// the server later.
class TestServerOutage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void outageAndReturn();
    void idleThroughOutage();

private:
    // One change as the user makes it, identified by a marker text that
    // ends up in what it stores.
    struct Change {
        QString name;
        std::function<QString(const QString &marker)> attempt; // returns what the user was told
        QString failure;                                      // what the user is told while the server is away
        QString success;                                      // ... and once it is back ("" for no message)
        QString storedCount; // SQL counting the rows stored with %1 = marker; the sale's counts every sale
    };
    QList<Change> changes();
    static QString markerOf(const Change &change, const char *when);
    // Each change once more with the server back: it succeeds and stores
    // one row; every statement the server hears meanwhile is on record.
    void nextTriesSucceed(const char *when);
    // The server's record of those tries: the statements the program's own
    // sessions sent (the test's look through the socket left out).
    QStringList heard();

    QString addOpticalRecord(const QString &marker);
    QString sellFrame(const QString &marker);
    QString addUser(const QString &marker);
    QString addBranch(const QString &marker);
    // A dialog of the open viewer from its dial entry; SUBMIT in it, and what
    // the user was told once the attempt ended.
    AlertDialog *viewerDialog(const QString &entry, const QString &title);
    QString submitInViewer(QPointer<AlertDialog> dialog);
    // A read: the patient opened anew; "" when the viewer loaded.
    QString openPatient();

    // The dialog titled `title` of `page`, opened with `button` unless a
    // failed try left it open.
    static AlertDialog *dialogOf(QWidget *page, const char *button, const QString &title);
    static QLineEdit *iconField(AlertDialog *dialog, const char *name);
    // The first message shown since `MessageLog` was cleared, once `ended`.
    static QString told(const std::function<bool()> &ended);
    int stored(const Change &change, const QString &marker);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DeskServer> m_server;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QWidget> m_signedIn;
    std::unique_ptr<Navigator> m_viewerNav;
    std::unique_ptr<Navigator> m_usersNav;
    std::unique_ptr<Navigator> m_branchesNav;
    ViewRecord *m_viewer = nullptr;
    QWidget *m_users = nullptr;
    QWidget *m_branches = nullptr;
    QString m_log;
    int m_sales = 0; // frames sold, one each
};

void TestServerOutage::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<DeskServer>(m_dir->filePath(QStringLiteral("server")));
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    PageTest::openSession(*m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_server->useDatabase(m_db->name());
    AppSettings::current().probeHost = QStringLiteral("localhost");

    m_db->exec(QStringLiteral("INSERT INTO app_versions (platform, version, download_url) VALUES "
                              "('windows', '%1', 'https://example.invalid/setup.exe')")
                   .arg(LoginPage::runningVersion()));
    m_db->exec(QStringLiteral("INSERT INTO users (username, name, role, password) VALUES ('ana', 'Ana Cruz', 'Admin',"
                              " '%1')")
                   .arg(PasswordHash::make(QStringLiteral("ana-secret"))));
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main')"));
    m_db->exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch)"
                              " VALUES (1, 'Olivia Reyes', '1990-03-15', 'Main')"));
    m_db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                              " VALUES ('Ray', 'FR 1001', 'Plastic', 50, 1500, 'Main')"));

    // Signed in on the real login page, as a desk starts its day.
    m_signedIn = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_signedIn.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(m_signedIn.get());
    layout->addWidget(navigator);
    m_signedIn->resize(1000, 700);
    m_signedIn->show();
    auto *login = new LoginPage;
    navigator->push(login);
    QVERIFY(PageTest::waitUntil([login] { return !login->isLoading(); }));
    login->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(QStringLiteral("ana"));
    login->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(QStringLiteral("ana-secret"));
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    QVERIFY(PageTest::waitUntil([navigator] { return qobject_cast<MainScreen *>(navigator->currentPage()); }));

    // The pages the desk left open: an optical patient, the accounts, the branches.
    AccInfo::acc->setString(SessionKeys::department, QStringLiteral("Optical"));
    SelectedPatient::selected->setString(SessionKeys::pxID, QStringLiteral("1"));
    m_viewer = new ViewRecord;
    m_viewerNav = PageTest::showOnNavigator(m_viewer, QSize(1000, 760));
    QVERIFY(ViewerTest::waitLoaded(m_viewer) && !m_viewer->loadFailed());
    m_users = new AppUsers;
    m_usersNav = PageTest::showOnNavigator(m_users);
    m_branches = new Branches;
    m_branchesNav = PageTest::showOnNavigator(m_branches);
    spinFor(300); // their first loads end; then the program sits idle
}

void TestServerOutage::cleanupTestCase()
{
    m_viewerNav.reset();
    m_usersNav.reset();
    m_branchesNav.reset();
    m_signedIn.reset();
    PageTest::settleAfterClose();
    MySQLService::instance().forget();
    m_db.reset();
    m_server.reset();
}

QList<TestServerOutage::Change> TestServerOutage::changes()
{
    using namespace std::placeholders;
    return {
        {QStringLiteral("optical record"), std::bind(&TestServerOutage::addOpticalRecord, this, _1),
         QStringLiteral("Database error. Transaction rolled back."), QString(),
         QStringLiteral("SELECT COUNT(*) FROM opticalTreatmentRecord WHERE proce = '%1'")},
        {QStringLiteral("frame sale"), std::bind(&TestServerOutage::sellFrame, this, _1),
         QStringLiteral("An error has occurred."), QString(),
         QStringLiteral("SELECT COUNT(*) FROM opticalTreatmentRecord WHERE proce LIKE 'Buy frame: %'")},
        {QStringLiteral("new user"), std::bind(&TestServerOutage::addUser, this, _1),
         QStringLiteral("An error has occurred"), QStringLiteral("New user added."),
         QStringLiteral("SELECT COUNT(*) FROM users WHERE username = '%1'")},
        {QStringLiteral("new branch"), std::bind(&TestServerOutage::addBranch, this, _1),
         QStringLiteral("An error has occurred"), QStringLiteral("New branch added."),
         QStringLiteral("SELECT COUNT(*) FROM branches WHERE branch = '%1'")},
    };
}

AlertDialog *TestServerOutage::dialogOf(QWidget *page, const char *button, const QString &title)
{
    // A failed try leaves its dialog open on the page, with its entries.
    for (AlertDialog *open : MessageLog::instance().openDialogs())
        if (open && open->title() == title && page->isAncestorOf(open))
            return open;
    auto *add = page->findChild<QAbstractButton *>(QLatin1String(button));
    if (!add)
        return nullptr;
    add->click();
    return PageTest::dialogTitled(title);
}

QLineEdit *TestServerOutage::iconField(AlertDialog *dialog, const char *name)
{
    auto *field = dialog->content()->objectName() == QLatin1String(name)
        ? qobject_cast<IconField *>(dialog->content())
        : dialog->content()->findChild<IconField *>(QLatin1String(name));
    return field ? field->lineEdit() : nullptr;
}

QString TestServerOutage::told(const std::function<bool()> &ended)
{
    if (!PageTest::waitUntil(ended, 20000))
        return QStringLiteral("(no end)");
    spinFor(20);
    const QStringList bars = MessageLog::instance().barTexts();
    return bars.isEmpty() ? QString() : bars.first();
}

AlertDialog *TestServerOutage::viewerDialog(const QString &entry, const QString &title)
{
    SpeedDial *dial = m_viewer->speedDial();
    if (!dial)
        return nullptr;
    dial->trigger(int(dial->labels().indexOf(entry)));
    spinFor(10);
    return PageTest::dialogTitled(title);
}

QString TestServerOutage::submitInViewer(QPointer<AlertDialog> dialog)
{
    MessageLog::instance().clear();
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    ViewRecordState *state = m_viewer->state();
    spinFor(5);
    const QString shown =
        told([state] { return !state->isChanging() && !state->isAddingOpticalRecord && !state->isSellingFrame; });
    if (dialog) // a failed try keeps it open; the desk closes it
        dialog->done(AlertDialog::Dismissed);
    return shown;
}

QString TestServerOutage::addOpticalRecord(const QString &marker)
{
    AlertDialog *dialog = viewerDialog(QString(), QStringLiteral("Add Record")); // the unlabelled add entry
    if (!dialog)
        return QStringLiteral("(no dialog)");
    for (const auto &[name, text] : {std::pair{"procedureField", marker}, std::pair{"amountChargedField", QStringLiteral("100")},
                                     std::pair{"amountPaidField", QStringLiteral("40")}}) {
        QLineEdit *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
        edit->selectAll();
        edit->insert(text);
    }
    PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("branchBox")), QStringLiteral("Main"));
    return submitInViewer(dialog);
}

QString TestServerOutage::sellFrame(const QString &)
{
    AlertDialog *dialog = viewerDialog(QStringLiteral("Frame"), QStringLiteral("Add Frame"));
    if (!dialog)
        return QStringLiteral("(no dialog)");
    PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
    PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("frameNumber")), QStringLiteral("FR 1001"));
    PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("frameQuantity")), QStringLiteral("1"));
    return submitInViewer(dialog);
}

QString TestServerOutage::addUser(const QString &marker)
{
    AlertDialog *dialog = dialogOf(m_users, "addUserButton", QStringLiteral("New User"));
    if (!dialog)
        return QStringLiteral("(no dialog)");
    iconField(dialog, "nameField")->setText(QStringLiteral("Walk In"));
    iconField(dialog, "usernameField")->setText(marker);
    iconField(dialog, "passwordField")->setText(QStringLiteral("walk-in-secret"));
    PageTest::choose(dialog->content()->findChild<QComboBox *>(QStringLiteral("roleChoice")),
                     QStringLiteral("Receptionist"));
    MessageLog::instance().clear();
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    return told([] { return !MessageLog::instance().barTexts().isEmpty(); });
}

QString TestServerOutage::addBranch(const QString &marker)
{
    AlertDialog *dialog = dialogOf(m_branches, "addBranchButton", QStringLiteral("Add Branch"));
    if (!dialog)
        return QStringLiteral("(no dialog)");
    iconField(dialog, "branchNameField")->setText(marker);
    MessageLog::instance().clear();
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    return told([] { return !MessageLog::instance().barTexts().isEmpty(); });
}

QString TestServerOutage::openPatient()
{
    MessageLog::instance().clear();
    auto *viewer = new ViewRecord;
    std::unique_ptr<Navigator> nav = PageTest::showOnNavigator(viewer, QSize(1000, 760));
    ViewerTest::waitLoaded(viewer);
    const QString shown = viewer->loadFailed() ? told([] { return !MessageLog::instance().barTexts().isEmpty(); })
                                               : told([] { return true; });
    nav.reset();
    PageTest::settleAfterClose();
    return shown;
}

int TestServerOutage::stored(const Change &change, const QString &marker)
{
    const QString sql = change.storedCount.contains(QLatin1String("%1")) ? change.storedCount.arg(marker)
                                                                          : change.storedCount;
    return m_server->scalar(sql).toInt();
}

QString TestServerOutage::markerOf(const Change &change, const char *when)
{
    return QStringLiteral("Outage %1 %2").arg(QLatin1String(when), change.name).replace(QLatin1Char(' '), QLatin1Char('_'));
}

void TestServerOutage::nextTriesSucceed(const char *when)
{
    m_log = m_dir->filePath(QStringLiteral("statements-%1.log").arg(QLatin1String(when)));
    m_server->logStatementsTo(m_log);
    spinFor(500); // room for anything left over from the outage to arrive
    for (const Change &change : changes()) {
        const int before = stored(change, markerOf(change, when));
        if (!change.storedCount.contains(QLatin1String("%1")))
            ++m_sales;
        QCOMPARE(change.attempt(markerOf(change, when)), change.success);
        QCOMPARE(stored(change, markerOf(change, when)), before + 1);
    }
    m_server->exec(QStringLiteral("SET GLOBAL general_log = 0"));
}

QStringList TestServerOutage::heard()
{
    QFile log(m_log);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // "[date time]\t<thread> <command>\t<argument>"; a statement's
    // line breaks are removed by the server.
    static const QRegularExpression entry(QStringLiteral(R"(^(?:\d{6}\s+\d{1,2}:\d{2}:\d{2})?\s+(\d+)\s+(\w+)\t(.*)$)"));
    QSet<QString> program;
    QStringList statements;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch())
            continue;
        if (m.captured(2) == QLatin1String("Connect") && m.captured(3).startsWith(QStringLiteral("admins@")))
            program.insert(m.captured(1));
        else if (m.captured(2) == QLatin1String("Query") && program.contains(m.captured(1)))
            statements << m.captured(3);
    }
    return statements;
}

namespace {

int linesWith(const QStringList &lines, const QString &a, const QString &b = {})
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return line.contains(a) && line.contains(b); }));
}

} // namespace

void TestServerOutage::outageAndReturn()
{
    const QList<Change> all = changes();

    // Away while the program sits idle: every change fails with its message.
    QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
    for (const Change &change : all)
        QCOMPARE(change.attempt(markerOf(change, "away")), change.failure);
    QCOMPARE(openPatient(), QStringLiteral("An error has occurred."));
    // The warm-up tick of an idle program meets the same server.
    runTask(MySQLService::instance().warmUp());
    spinFor(500);

    // Back on the same port: the very next try of each change succeeds, in
    // the same program, once.
    const int port = m_server->port();
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    QCOMPARE(m_server->port(), port);
    nextTriesSucceed("back");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(openPatient(), QString());

    // The server heard nothing of what was tried while it was away, and
    // each change that succeeded once.
    const QStringList lines = heard();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(linesWith(lines, QStringLiteral("Outage_away")), 0);
    for (const Change &change : all)
        if (change.storedCount.contains(QLatin1String("%1")))
            QCOMPARE(linesWith(lines, QStringLiteral("INSERT INTO"), markerOf(change, "back")), 1);
    // The statements of the outage that carry no marker: the record's
    // transaction and its ROLLBACK, the sale's look-up.
    QCOMPARE(linesWith(lines, QStringLiteral("START TRANSACTION")), 2);
    QCOMPARE(linesWith(lines, QStringLiteral("COMMIT")), 2);
    QCOMPARE(linesWith(lines, QStringLiteral("ROLLBACK")), 0);
    QCOMPARE(linesWith(lines, QStringLiteral("SELECT * FROM opticalInventoryFrame")), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("UPDATE opticalInventoryFrame SET quantity")), 1);

    // Nothing of the outage was stored, then or later; the sale took one frame.
    for (const Change &change : all)
        if (change.storedCount.contains(QLatin1String("%1")))
            QCOMPARE(stored(change, markerOf(change, "away")), 0);
    QCOMPARE(m_server->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame")),
             QString::number(50 - m_sales));
}

// Away and back while nobody acts: the program still holds the connection
// of before, which the server has dropped. The next try of each change finds
// that out and succeeds on a new one.
void TestServerOutage::idleThroughOutage()
{
    const int port = m_server->port();
    QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
    spinFor(300);
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    QCOMPARE(m_server->port(), port);
    nextTriesSucceed("idle");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_server->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame")),
             QString::number(50 - m_sales));
    QCOMPARE(m_server->scalar(QStringLiteral("SELECT COUNT(*) FROM opticalTreatmentRecord WHERE proce LIKE 'Buy frame: %'")),
             QString::number(m_sales));
}

QTEST_MAIN(TestServerOutage)
#include "test_server_outage.moc"
