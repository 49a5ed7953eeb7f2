/*
 * Checks the window shell: the title bar that moves, maximises and closes a frameless window, the
 * navigator that stacks pages, and the guards that tell whether a page is still in use. The title
 * bar tests send mouse events to a small window built by FramelessWindow. The navigator tests
 * push, pop and replace plain widgets; a page that leaves the stack is retired at once and deleted
 * later by a posted event, and the guard tests look at the time between the two. The last test
 * starts the whole App and checks its first page.
 */
#include "app.h"
#include "pages/login_page.h"
#include "utils/app_colors.h"
#include "utils/lifecycle_manager.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/title_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A top-level window with a page bar, as every page has.
struct FramelessWindow {
    // Owns the window, and through Qt's parent link the bar as well, so a bar passed in must not
    // be deleted by the test.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TitleBar *bar = nullptr;

    explicit FramelessWindow(TitleBar *titleBar = nullptr)
    {
        window->setWindowFlag(Qt::FramelessWindowHint);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bar = titleBar ? titleBar : TitleBar::forPage(window.get());
        bar->setParent(window.get());
        layout->addWidget(bar);
        // Takes up the remaining height, which keeps the bar at the top edge.
        layout->addStretch(1);
        window->setGeometry(100, 100, 640, 480);
        window->show();
    }
};

// A loud background: wherever a bar paints nothing of its own, red shows through in the grabbed
// picture.
class RedPage final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

} // namespace

class TestShell final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void doubleClickMaximisesAndRestores();
    void maximiseButtonTogglesAndCloseCloses();
    void dragMovesTheWindow();
    void smallMovesAreNoDrag();
    void barHeightsAndBackgrounds();
    void leftContentDoesNotBlockDragging();

    void pushKeepsThePageBelow();
    void popRetiresAndDeletes();
    void popKeepsTheLastPage();
    void replaceAndReplaceAll();
    void navigatorOfAWidgetInsideAPage();
    void guardSeesRetiredParents();

    void appStartsOnTheLoginPage();
};

void TestShell::doubleClickMaximisesAndRestores()
{
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QVERIFY(!w.window->isMaximized());
    QTest::mouseDClick(w.bar->dragArea(), Qt::LeftButton, {}, QPoint(20, 10));
    // A window manager may change the state some time after the request, so the result is waited
    // for and not read at once.
    QTRY_VERIFY(w.window->isMaximized());
    QTest::mouseDClick(w.bar->dragArea(), Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY(!w.window->isMaximized());
}

void TestShell::maximiseButtonTogglesAndCloseCloses()
{
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // The buttons are looked up by object name, so these names must stay in step with the ones
    // TitleBar sets.
    auto *maximise = w.bar->findChild<QAbstractButton *>(QStringLiteral("maximiseButton"));
    auto *close = w.bar->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
    QVERIFY(maximise && close && w.bar->findChild<QAbstractButton *>(QStringLiteral("minimiseButton")));
    maximise->click();
    QTRY_VERIFY(w.window->isMaximized());
    maximise->click();
    QTRY_VERIFY(!w.window->isMaximized());
    // The buttons sit at the right end of the bar.
    QCOMPARE(close->mapTo(w.bar, close->rect().topRight()).x(), w.bar->width() - 1);
    close->click();
    QVERIFY(!w.window->isVisible());
}

void TestShell::dragMovesTheWindow()
{
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    const QPoint before = w.window->pos();
    QWidget *area = w.bar->dragArea();
    // From (50, 10) to (90, 40) the pointer moves by (40, 30), which is the distance the window
    // must cover.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(area, QPoint(90, 40));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(90, 40));
    // Offscreen there is no system move: the hand-made one moves the window
    // by what the pointer moved.
    QTRY_COMPARE(w.window->pos(), before + QPoint(40, 30));
}

void TestShell::smallMovesAreNoDrag()
{
    // A hand that trembles between the two clicks of a double click must not
    // start a move: a window manager's move would swallow the second click.
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    const QPoint before = w.window->pos();
    QWidget *area = w.bar->dragArea();
    // The longest move that is still no drag: 9 pixels if the start distance is 10.
    const int slack = QApplication::startDragDistance() - 1;
    QVERIFY(slack > 0);
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(area, QPoint(50 + slack, 10));
    // The distance counts from the press and is not added up. With a slack of 9 the pointer has
    // now travelled 9 right, 9 back and 9 down, yet it is only 9 away from the press.
    QTest::mouseMove(area, QPoint(50, 10 + slack));
    QCOMPARE(w.window->pos(), before);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(50, 10 + slack));
    QCOMPARE(w.window->pos(), before);
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(50, 10));
    QTRY_VERIFY(w.window->isMaximized());
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(50, 10));
    QTRY_VERIFY(!w.window->isMaximized());

    // Once past the distance the window follows the whole way from the press.
    const QPoint start = w.window->pos();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(area, QPoint(50 + slack, 10));
    // With a slack of 9 this point is (27, 9) from the press. The window must end at start + (27,
    // 9), so the first 9 pixels, which did not move it, are made up for.
    QTest::mouseMove(area, QPoint(50 + 3 * slack, 10 + slack));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(50 + 3 * slack, 10 + slack));
    QTRY_COMPARE(w.window->pos(), start + QPoint(3 * slack, slack));
}

void TestShell::barHeightsAndBackgrounds()
{
    RedPage page;
    page.resize(400, 200);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *clear = new TitleBar(&page); // the home page's: no colour of its own
    auto *login = new TitleBar(&page, TitleBar::loginHeight, AppColors::loginTitleBG);
    auto *ordinary = TitleBar::forPage(&page);
    layout->addWidget(clear);
    layout->addWidget(login);
    layout->addWidget(ordinary);
    layout->addStretch(1);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(clear->height(), 30);
    QCOMPARE(login->height(), 40);
    QCOMPARE(ordinary->height(), 30);
    const QImage shot = page.grab().toImage();
    // With no spacing the bars cover rows 0 to 29, 30 to 69 and 70 to 99; rows 15, 50 and 85 lie
    // in their middles, and column 10 is far from the buttons on the right.
    QCOMPARE(QColor(shot.pixel(10, 15)), QColor(Qt::red));
    QCOMPARE(QColor(shot.pixel(10, 30 + 20)), AppColors::loginTitleBG);
    QCOMPARE(QColor(shot.pixel(10, 70 + 15)), AppColors::mainColor);
}

void TestShell::leftContentDoesNotBlockDragging()
{
    // Made without a parent, because the window does not exist yet; FramelessWindow adopts it
    // below.
    auto *bar = new TitleBar(nullptr, TitleBar::loginHeight, AppColors::loginTitleBG);
    auto *name = new QLabel(QStringLiteral("Brindell"));
    bar->setLeftContent(name);
    FramelessWindow w(bar);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QCOMPARE(name->parentWidget(), bar->dragArea());
    // childAt passes over children that are transparent to the mouse, so nullptr at the label's
    // centre means that a real press there lands on the drag area. The double click below is sent
    // to the drag area directly and could not show this.
    QCOMPARE(bar->dragArea()->childAt(name->geometry().center()), nullptr);
    QTest::mouseDClick(bar->dragArea(), Qt::LeftButton, {}, name->geometry().center());
    QTRY_VERIFY(w.window->isMaximized());
}

void TestShell::pushKeepsThePageBelow()
{
    Navigator navigator;
    navigator.resize(300, 200);
    navigator.show();
    auto *list = new QWidget;
    auto *record = new QWidget;
    navigator.push(list);
    navigator.push(record);
    QCOMPARE(navigator.depth(), 2);
    QCOMPARE(navigator.currentPage(), record);
    QVERIFY(record->isVisible());
    QVERIFY(!list->isVisible());
    // The hidden page stays a child of the navigator, so it is kept alive for the way back.
    QCOMPARE(list->parentWidget(), &navigator);
}

void TestShell::popRetiresAndDeletes()
{
    Navigator navigator;
    auto *list = new QWidget;
    navigator.push(list);
    auto *record = new QWidget;
    navigator.push(record);
    PageGuard<QWidget> guard(record);
    QVERIFY(guard);
    QVERIFY(navigator.pop());
    QVERIFY(!guard); // gone at once, before the deletion
    QVERIFY(!guard.get());
    QVERIFY(guard.exists()); // its own members may still take what was read
    QCOMPARE(navigator.currentPage(), list);
    // The record can still be pointed to here because pop() only schedules its deletion.
    QPointer<QWidget> deleted(record);
    QVERIFY(deleted);
    // No event loop is running in this test, so the deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!deleted);
    QVERIFY(!guard.get());
    QVERIFY(!guard.exists());
    // A state object's guard before it is given its page.
    const PageGuard<QWidget> empty;
    QVERIFY(!empty);
    QVERIFY(!empty.exists());
}

void TestShell::popKeepsTheLastPage()
{
    Navigator navigator;
    // pop() returns false both on an empty navigator and when a single page is left, and that page
    // is not retired.
    QVERIFY(!navigator.pop());
    auto *only = new QWidget;
    navigator.push(only);
    QVERIFY(!navigator.pop());
    QCOMPARE(navigator.currentPage(), only);
    QVERIFY(PageGuard<QWidget>(only));
}

void TestShell::replaceAndReplaceAll()
{
    Navigator navigator;
    QList<QWidget *> changes;
    connect(&navigator, &Navigator::currentPageChanged, &navigator, [&](QWidget *p) { changes << p; });
    auto *login = new QWidget;
    navigator.push(login);
    auto *main = new QWidget;
    // Replacing swaps the top page only: the depth stays 1 and login is retired.
    navigator.replace(main);
    QCOMPARE(navigator.depth(), 1);
    QVERIFY(PageLife::isRetired(login));
    auto *record = new QWidget;
    navigator.push(record);
    auto *form = new QWidget;
    navigator.push(form);
    auto *again = new QWidget;
    navigator.replaceAll(again, Navigator::Transition::Standard);
    QCOMPARE(navigator.pages(), QList<QWidget *>{again});
    // The old pages must be looked at before the wait below, whose event loop carries out their
    // deferred deletion and would leave these pointers dangling.
    for (QWidget *old : {main, record, form})
        QVERIFY(PageLife::isRetired(old));
    // Five calls, five signals, each with the new top page; pages removed from underneath cause
    // none. The outer parentheses keep the macro from splitting its argument at the commas in the
    // braces.
    QCOMPARE(changes, (QList<QWidget *>{login, main, record, form, again}));
    QTRY_VERIFY(!again->graphicsEffect()); // the fade has ended
}

void TestShell::navigatorOfAWidgetInsideAPage()
{
    Navigator navigator;
    auto *page = new QWidget;
    // Two levels below the page, so the search has to climb through several parents and not just
    // one.
    auto *button = new QWidget(new QWidget(page));
    navigator.push(page);
    QCOMPARE(Navigator::of(button), &navigator);
    QCOMPARE(Navigator::of(page), &navigator);
    QWidget loose;
    QCOMPARE(Navigator::of(&loose), nullptr);
}

void TestShell::guardSeesRetiredParents()
{
    auto *page = new QWidget;
    auto *dialogContent = new QLabel(page);
    PageGuard<QLabel> guard(dialogContent);
    QVERIFY(guard);
    PageLife::retire(page);
    // The label itself was not retired; the guard turns false because a parent was.
    QVERIFY(!guard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard.get());
}

void TestShell::appStartsOnTheLoginPage()
{
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QVERIFY(app.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(app.navigator()->depth(), 1);
    // The cast gives null for a page of another type, so the check below tests the type as well as
    // the presence of a page.
    auto *start = qobject_cast<LoginPage *>(app.navigator()->currentPage());
    QVERIFY(start);
    auto *bar = start->findChild<TitleBar *>();
    QVERIFY(bar);
    QCOMPARE(bar->height(), 40);
    QCOMPARE(bar->geometry().top(), 0);
    QCOMPARE(bar->width(), app.width());
    QVERIFY(app.lifecycle()->warmupTimer());
    QVERIFY(app.lifecycle()->warmupTimer()->isActive());
    // The interval is in milliseconds: 300 * 1000 is five minutes.
    QCOMPARE(app.lifecycle()->warmupTimer()->interval(), 300 * 1000);
}

QTEST_MAIN(TestShell)
#include "test_shell.moc"
