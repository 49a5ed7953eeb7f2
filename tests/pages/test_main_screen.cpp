/*
 * Runs the App window under Qt Test and clicks through the side menu to see how MainScreen makes,
 * retires and replaces pages. init() signs in and opens a new window before each test function or
 * data row, showMainScreen() puts a screen on its navigator, and the tests compare the page, its
 * object name and the page counter. The signed-in user lives in a preferences store shared by the
 * process, so a test that needs another department calls signInAs() before showMainScreen(). A
 * replaced page is first marked retired and deleted later, and the tests check these stages
 * separately.
 */
#include "app.h"
#include "infra/mysql_service.h"
#include "pages/home_page.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/lifecycle_manager.h"
#include "utils/message_bars.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/side_menu.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The main screen in the program's window: which page each index makes and
// when a page is made anew, the department switch, and logout. The pages
// that load data get a fresh, empty database of the run's test server.
class TestMainScreen final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheHomePage();
    void pageTable_data();
    void pageTable();
    void sameEntryTwiceMakesTwoPages();
    void groupToggleKeepsThePage();
    void departmentSwitchShowsTheNewDepartment();
    void logout_data();
    void logout();

private:
    MainScreen *showMainScreen();
    SideMenuEntry *entry(const QString &title) const;

    // Members are destroyed in reverse order of declaration, so the directory with the preferences
    // file outlives the database and the window.
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<App> m_app;
    // Not owned here: showMainScreen() hands the screen to the navigator. The pointer is set back
    // to null wherever the screen has been deleted, in cleanup() and after a confirmed logout.
    MainScreen *m_screen = nullptr;
};

namespace {

PreferencesStore &store()
{
    return *AccInfo::acc;
}

// Writes the session straight into the store, without the login page. Clearing first removes keys
// a previous test left, such as the patient id and branch filter that logout() sets.
void signInAs(const QString &role, const QString &department)
{
    store().clear();
    store().setStringList(SessionKeys::dentalPermissions, {QStringLiteral("Main")});
    store().setStringList(SessionKeys::opticalPermissions, {QStringLiteral("North")});
    store().setString(SessionKeys::role, role);
    store().setString(SessionKeys::department, department);
    store().setString(SessionKeys::name, QStringLiteral("Ana Cruz"));
    store().setString(SessionKeys::username, QStringLiteral("ana"));
}

// A null receiver delivers the pending deleteLater() calls of all objects at once, so a QPointer
// to a retired page turns null right here instead of at some later pass of the event loop.
void dropRetiredPages()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void TestMainScreen::initTestCase()
{
    // Test mode moves Qt's standard locations away from the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    SelectedPatient::init();
    BranchFilter::init();
    Fonts::loadAll();
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
}

// The sign-in comes before the App is built, so no part of the window starts without a user. The
// size of 1100 by 750 is what the geometry checks in startsOnTheHomePage() are computed from.
void TestMainScreen::init()
{
    MessageLog::instance().clear();
    signInAs(QStringLiteral("Admin"), QStringLiteral("Dental"));
    m_app = std::make_unique<App>();
    m_app->resize(1100, 750);
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
}

void TestMainScreen::cleanup()
{
    // Let the pages' first loads end before their window goes.
    spinFor(50);
    // Destroying the window takes the screen with it, so the pointer is cleared next. Pages still
    // waiting for deletion are then flushed, so that they do not live on into the next test.
    m_app.reset();
    m_screen = nullptr;
    dropRetiredPages();
}

MainScreen *TestMainScreen::showMainScreen()
{
    m_screen = new MainScreen;
    m_app->navigator()->replace(m_screen);
    return m_screen;
}

// Looks a visible entry up by its exact text. An entry inside a closed group counts as absent and
// gives null, which the tests use to check that it is hidden; the department switch is left out
// even if its text matches. Needs m_screen to be set.
SideMenuEntry *TestMainScreen::entry(const QString &title) const
{
    SideMenu *menu = m_screen->sideMenu();
    for (SideMenuEntry *e : menu->entries())
        if (e->isVisibleTo(menu) && e->text() == title && e != menu->departmentSwitch())
            return e;
    return nullptr;
}

void TestMainScreen::startsOnTheHomePage()
{
    showMainScreen();
    QCOMPARE(m_screen->selectedIndex(), 0);
    QCOMPARE(m_screen->pageKeyCounter(), 0);
    QVERIFY(qobject_cast<HomePage *>(m_screen->currentPage()));
    QCOMPARE(m_screen->currentPage()->objectName(), QStringLiteral("home_0"));
    // The menu on the left, the page filling the rest of the window.
    QCOMPARE(m_screen->sideMenu()->geometry(), QRect(0, 0, 220, 750));
    // With the menu taking 220 of the 1100 pixels, the page must start at x = 220 and be 880 wide.
    QCOMPARE(m_screen->currentPage()->geometry(), QRect(220, 0, 1100 - 220, 750));
    QCOMPARE(entry(QStringLiteral("Home"))->color(), AppColors::mainColor);
}

void TestMainScreen::pageTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("prefix");
    // Index 0 is already selected when the row runs, yet the expected name is home_1: choosing the
    // current index still makes a new page.
    QTest::newRow("0") << 0 << "HomePage" << "home_";
    QTest::newRow("1") << 1 << "AllPatients" << "allpx_";
    QTest::newRow("2") << 2 << "PatientsToday" << "pxtoday_";
    QTest::newRow("3") << 3 << "NewPatient" << "newpx_";
    QTest::newRow("4") << 4 << "InventoryDental" << "invD_";
    QTest::newRow("5") << 5 << "InventoryFrames" << "frames_";
    QTest::newRow("6") << 6 << "InventoryLenses" << "lenses_";
    QTest::newRow("7") << 7 << "Branches" << "branches_";
    QTest::newRow("8") << 8 << "SalesToday" << "sales_";
    QTest::newRow("9") << 9 << "Expenses" << "expenses_";
    QTest::newRow("10") << 10 << "Financials" << "financials_";
    QTest::newRow("11") << 11 << "AppUsers" << "users_";
    // These two rows lie just outside the range 0 to 11. They show a home page, but
    // selectedIndex() keeps the 12 or -1 it was given.
    QTest::newRow("12 is home") << 12 << "HomePage" << "home_";
    QTest::newRow("-1 is home") << -1 << "HomePage" << "home_";
}

void TestMainScreen::pageTable()
{
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(QString, prefix);
    showMainScreen();
    QPointer<QWidget> home = m_screen->currentPage();

    m_screen->changePage(index);
    QWidget *shown = m_screen->currentPage();
    // Compares the exact class name, where a qobject_cast would also accept a derived class.
    QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), page);
    QCOMPARE(shown->objectName(), prefix + QStringLiteral("1"));
    QCOMPARE(m_screen->selectedIndex(), index);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->geometry().left(), SideMenu::menuWidth);
    // Right after the change the old page is retired but still exists; only delivering the
    // deferred delete makes the QPointer null.
    QVERIFY(PageLife::isRetired(home));
    dropRetiredPages();
    QVERIFY(!home);
}

void TestMainScreen::sameEntryTwiceMakesTwoPages()
{
    showMainScreen();
    entry(QStringLiteral("All Patients"))->click();
    QPointer<QWidget> first = m_screen->currentPage();
    QCOMPARE(first->objectName(), QStringLiteral("allpx_1"));
    QCOMPARE(entry(QStringLiteral("All Patients"))->color(), AppColors::mainColor);

    entry(QStringLiteral("All Patients"))->click();
    QWidget *second = m_screen->currentPage();
    QVERIFY(second != first);
    QCOMPARE(second->objectName(), QStringLiteral("allpx_2"));
    // The counter rises by one per page made, and its value ends the object name: the home page
    // had 0, the two clicks gave allpx_1 and allpx_2.
    QCOMPARE(m_screen->pageKeyCounter(), 2);
    QVERIFY(PageLife::isRetired(first));
    dropRetiredPages();
    QVERIFY(!first);

    // A rebuild without a page change keeps the page.
    m_screen->rebuild();
    QCOMPARE(m_screen->currentPage(), second);
    QVERIFY(!PageLife::isRetired(second));
}

void TestMainScreen::groupToggleKeepsThePage()
{
    // Replaces the dental sign-in from init(), because the inventory group is visible only in the
    // optical department.
    signInAs(QStringLiteral("Admin"), QStringLiteral("Optical"));
    showMainScreen();
    m_screen->sideMenu()->inventoryGroup()->click();
    entry(QStringLiteral("Frames"))->click();
    QWidget *frames = m_screen->currentPage();
    QCOMPARE(frames->objectName(), QStringLiteral("frames_1"));

    // Closing and opening the group rebuilds the menu only.
    m_screen->sideMenu()->inventoryGroup()->click();
    QVERIFY(!entry(QStringLiteral("Frames")));
    m_screen->sideMenu()->inventoryGroup()->click();
    QCOMPARE(m_screen->currentPage(), frames);
    QVERIFY(!PageLife::isRetired(frames));
    // Still 1, from the click on Frames: closing and opening the group made no page.
    QCOMPARE(m_screen->pageKeyCounter(), 1);
    QCOMPARE(entry(QStringLiteral("Frames"))->color(), AppColors::mainColor);
}

// The page names trace the counter through the whole test: home_0 at the start, lenses_1, home_2
// after the first switch and home_3 after the second.
void TestMainScreen::departmentSwitchShowsTheNewDepartment()
{
    signInAs(QStringLiteral("Admin"), QStringLiteral("Optical"));
    showMainScreen();
    SideMenu *menu = m_screen->sideMenu();
    menu->inventoryGroup()->click();
    entry(QStringLiteral("Lenses"))->click();
    QPointer<QWidget> lenses = m_screen->currentPage();

    // The switch names the department it leads to, so it reads "Dental" while the optical one is
    // active.
    QCOMPARE(menu->departmentSwitch()->text(), QStringLiteral("Dental"));
    menu->departmentSwitch()->click();
    QCOMPARE(store().getString(SessionKeys::department), std::optional<QString>(QStringLiteral("Dental")));
    auto *home = qobject_cast<HomePage *>(m_screen->currentPage());
    QVERIFY(home);
    QCOMPARE(home->objectName(), QStringLiteral("home_2"));
    // The page gives the department in capitals, while the store keeps "Dental".
    QCOMPARE(home->dept(), QStringLiteral("DENTAL"));
    QVERIFY(PageLife::isRetired(lenses));
    QVERIFY(!menu->inventoryExpanded());
    QVERIFY(!entry(QStringLiteral("Lenses")));
    QCOMPARE(menu->departmentSwitch()->text(), QStringLiteral("Optical"));
    // The dental stock entry appears with the dental department.
    QVERIFY(entry(QStringLiteral("Inventory")));
    QVERIFY(!menu->inventoryGroup()->isVisibleTo(menu));

    menu->departmentSwitch()->click();
    home = qobject_cast<HomePage *>(m_screen->currentPage());
    QCOMPARE(home->objectName(), QStringLiteral("home_3"));
    QCOMPARE(home->dept(), QStringLiteral("OPTICAL"));
    QCOMPARE(menu->departmentSwitch()->text(), QStringLiteral("Dental"));
}

void TestMainScreen::logout_data()
{
    QTest::addColumn<QString>("answer"); // an action label, or "beside" for a click outside
    QTest::addColumn<bool>("loggedOut");
    QTest::newRow("Log out") << "Log out" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("click beside the dialog") << "beside" << false;
}

void TestMainScreen::logout()
{
    QFETCH(QString, answer);
    QFETCH(bool, loggedOut);

    signInAs(QStringLiteral("Admin"), QStringLiteral("Dental"));
    // These two keys show whether logout clears the patient and the branch filter, and whether a
    // refused logout leaves them alone.
    store().setString(SessionKeys::pxID, QStringLiteral("17"));
    store().setString(SessionKeys::bFilter, QStringLiteral("Main"));
    const QStringList keysBefore = store().keys();
    QPointer<MainScreen> screen = showMainScreen();

    // A live connection and the warm-up, as they stand when the user leaves.
    m_db->useService(); // a fresh start: no connection yet
    // Created after the service was reset, so the single connect counted below is the one this
    // SELECT opens.
    StatementRecorder recorder;
    runTask(MySQLService::instance().execute(QStringLiteral("SELECT 1 AS alive;")));
    QCOMPARE(recorder.connects(), 1);
    // Compared again at the end: a difference would mean that logging out, or refusing to, sent a
    // statement.
    const QStringList sentBefore = recorder.all();
    QTimer *warmup = m_app->lifecycle()->warmupTimer();
    QVERIFY(warmup && warmup->isActive());

    // The last user's messages, still on screen when the dialog opens.
    SnackBar::show(m_screen->currentPage(), QStringLiteral("New user added."));
    // The task is kept so that the logged-out case can wait for it and see that removing the bar
    // also ends its coroutine.
    QCoro::Task<void> overlay = OverlayBar::show(m_screen->currentPage(), QStringLiteral("An error has occurred"));
    // Finds the bars by object name anywhere under the window and counts only the visible ones,
    // since a hidden bar may still exist.
    auto barsShown = [this] {
        int shown = 0;
        for (const QString &name : {QStringLiteral("snackBar"), QStringLiteral("overlayBar")})
            for (const QWidget *bar : m_app->findChildren<QWidget *>(name))
                shown += bar->isVisible() ? 1 : 0;
        return shown;
    };
    QCOMPARE(barsShown(), 2);

    m_screen->sideMenu()->logoutButton()->click();
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("LOG OUT"));
    QCOMPARE(dialog->message(), QStringLiteral("Are you sure you want to log out?"));
    QCOMPARE(dialog->actionLabels(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Log out")}));
    // The point (5, 5) is in the dialog widget's own coordinates, near its corner and outside the
    // panel with the buttons.
    if (answer == QStringLiteral("beside"))
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    else
        QVERIFY(MessageLog::instance().press(answer));
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().openDialogs().isEmpty(), 10000);
    spinFor(20);

    Navigator *navigator = m_app->navigator();
    if (loggedOut)
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage *>(navigator->currentPage()), 10000);
    // One page in both outcomes: the login page takes the place of the main screen and is not
    // stacked on it.
    QCOMPARE(navigator->depth(), 1);
    if (loggedOut) {
        QVERIFY(store().keys().isEmpty());
        QVERIFY(!SelectedPatient::selected->getString(SessionKeys::pxID));
        QVERIFY(!BranchFilter::bFilter->getString(SessionKeys::bFilter));
        QVERIFY(qobject_cast<LoginPage *>(navigator->currentPage()));
        QCOMPARE(barsShown(), 0); // nothing carries over to the next user
        runTask(std::move(overlay), 1000);
        // The event loop may already have deleted the screen while the test waited, so null is as
        // good as retired here.
        QVERIFY(!screen || PageLife::isRetired(screen));
        dropRetiredPages();
        QVERIFY(!screen);
        m_screen = nullptr;
    } else {
        QCOMPARE(store().keys().size(), keysBefore.size());
        QCOMPARE(store().getString(SessionKeys::pxID), std::optional<QString>(QStringLiteral("17")));
        QCOMPARE(navigator->currentPage(), m_screen);
        QCOMPARE(barsShown(), 2);
        QVERIFY(!PageLife::isRetired(m_screen));
        QCOMPARE(m_screen->currentPage()->objectName(), QStringLiteral("home_0"));
    }

    // Nothing was sent or closed, and the next statement uses the same
    // connection; the warm-up runs on.
    QCOMPARE(recorder.all(), sentBefore);
    runTask(MySQLService::instance().execute(QStringLiteral("SELECT 2 AS still;")));
    QCOMPARE(recorder.connects(), 1);
    // The same timer object, not merely an active one: a restart with a new timer would fail this
    // comparison.
    QCOMPARE(m_app->lifecycle()->warmupTimer(), warmup);
    QVERIFY(warmup->isActive());
}

// The Q_OBJECT class is defined in this .cpp, so its generated moc code has to be included below
// the class.
QTEST_MAIN(TestMainScreen)
#include "test_main_screen.moc"
