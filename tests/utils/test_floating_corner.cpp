#include "utils/floating_add_button.h"
#include "utils/message_bars.h"
#include "utils/message_log.h"

#include "support/page_test.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <memory>

namespace {
constexpr int kMenuWidth = 200;
}

// A page's floating add button in a real (offscreen) window laid out as the
// main screen is, a menu column beside the page: it keeps to the page's
// corner, stands above a snack bar while one shows and comes back down when
// it has gone; an overlay bar is laid over it.
class TestFloatingCorner final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void standsAboveTheSnackBar_data();
    void standsAboveTheSnackBar();
    void overlayBarLeavesItWhereItIs();

private:
    // A page with its add button, put beside the menu as a menu tap does.
    FloatingAddButton *openPage();
    // Where the button belongs on its page when no bar is in the way.
    static QRect corner(const FloatingAddButton *button);

    std::unique_ptr<QWidget> m_window;
    QHBoxLayout *m_row = nullptr;
};

void TestFloatingCorner::init()
{
    MessageLog::instance().clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_row = new QHBoxLayout(m_window.get());
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    auto *menu = new QWidget;
    menu->setFixedWidth(kMenuWidth);
    m_row->addWidget(menu);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFloatingCorner::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

FloatingAddButton *TestFloatingCorner::openPage()
{
    auto *page = new QWidget;
    auto *button = new FloatingAddButton(page);
    m_row->addWidget(page, 1);
    // The layout shows it and gives it the rest of the window a moment later.
    const bool laidOut = QTest::qWaitFor(
        [this, page] {
            return page->isVisible() && page->geometry() == m_window->rect().adjusted(kMenuWidth, 0, 0, 0);
        },
        10000);
    return laidOut ? button : nullptr;
}

QRect TestFloatingCorner::corner(const FloatingAddButton *button)
{
    const QWidget *page = button->parentWidget();
    const int side = FloatingAddButton::diameter;
    const int margin = FloatingAddButton::margin;
    return {page->width() - side - margin, page->height() - side - margin, side, side};
}

void TestFloatingCorner::standsAboveTheSnackBar_data()
{
    QTest::addColumn<bool>("pageFirst");     // the page was open before the bar came
    QTest::addColumn<QSize>("resizedTo");   // the window's size while the bar shows; empty: kept
    QTest::newRow("bar over an open page") << true << QSize();
    // A page opened after the bar: a viewer renewed by its own change.
    QTest::newRow("page opened while the bar shows") << false << QSize();
    QTest::newRow("window resized while the bar shows") << true << QSize(1000, 720);
}

void TestFloatingCorner::standsAboveTheSnackBar()
{
    QFETCH(bool, pageFirst);
    QFETCH(QSize, resizedTo);
    FloatingAddButton *button = pageFirst ? openPage() : nullptr;
    if (pageFirst) {
        QVERIFY(button);
        QCOMPARE(button->geometry(), corner(button));
    }
    SnackBar::show(m_window.get(), QStringLiteral("New user added."));
    if (!pageFirst)
        button = openPage();
    QVERIFY(button);
    QWidget *bar = PageTest::snackBarIn(m_window.get());
    QVERIFY(bar);
    QTRY_VERIFY_WITH_TIMEOUT(PageTest::standsAboveSnackBar(button), 10000);
    if (resizedTo.isValid()) {
        m_window->resize(resizedTo);
        QTRY_VERIFY_WITH_TIMEOUT(button->parentWidget()->height() == resizedTo.height()
                                     && bar->geometry().bottom() == resizedTo.height() - 1
                                     && PageTest::standsAboveSnackBar(button),
                                 10000);
    }
    // In its corner the bar would cover it.
    const QPoint pageAt = button->parentWidget()->mapTo(m_window.get(), QPoint(0, 0));
    QVERIFY(corner(button).translated(pageAt).intersects(bar->geometry()));
    // It keeps to the right edge and stands its margin above the bar.
    QCOMPARE(button->geometry().right(), corner(button).right());
    QCOMPARE(PageTest::placeInWindow(button).bottom(), bar->geometry().top() - FloatingAddButton::margin - 1);

    QTRY_VERIFY_WITH_TIMEOUT(!PageTest::snackBarIn(m_window.get()), SnackBar::defaultDurationMs * 4);
    QTRY_COMPARE_WITH_TIMEOUT(button->geometry(), corner(button), 10000);
}

void TestFloatingCorner::overlayBarLeavesItWhereItIs()
{
    FloatingAddButton *button = openPage();
    QVERIFY(button);
    QCOMPARE(button->geometry(), corner(button));
    QCoro::Task<void> overlay =
        OverlayBar::show(m_window.get(), QStringLiteral("Please fill in all the blanks."), 60000);
    auto *bar = m_window->findChild<QWidget *>(QStringLiteral("overlayBar"));
    QVERIFY(bar && bar->isVisible());
    QVERIFY(PageTest::placeInWindow(button).intersects(bar->geometry()));
    // A snack bar comes and goes meanwhile: once it has gone the button is
    // back in its corner, under the overlay.
    SnackBar::show(m_window.get(), QStringLiteral("No changes made."), SnackBar::Style::Message, 300);
    QTRY_VERIFY_WITH_TIMEOUT(!PageTest::snackBarIn(m_window.get()), 10000);
    QCoreApplication::sendPostedEvents();
    QTRY_COMPARE_WITH_TIMEOUT(button->geometry(), corner(button), 10000);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(button->geometry(), corner(button));
    QVERIFY(bar->isVisible());
    // The overlay ends with its window.
    m_window.reset();
    runTask(std::move(overlay), 10000);
}

QTEST_MAIN(TestFloatingCorner)
#include "test_floating_corner.moc"
