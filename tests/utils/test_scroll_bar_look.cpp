#include "utils/app_colors.h"
#include "utils/scroll_bar_look.h"

#include "support/program_palette.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// Scroll bars drawn with a shared palette look exactly as the toolkit draws
// them with their own, in every state the user can see.
class TestScrollBarLook final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void looksTheSame_data();
    void looksTheSame();
};

namespace {

// A white page (as most pages are) holding a list taller than itself.
struct Page {
    QWidget window;
    QScrollArea *area;

    Page()
    {
        window.resize(300, 260);
        window.setAutoFillBackground(true);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, AppColors::white);
        window.setPalette(white);
        auto *column = new QVBoxLayout(&window);
        area = new QScrollArea(&window);
        auto *content = new QWidget;
        content->setFixedSize(600, 2000);
        area->setWidget(content);
        column->addWidget(area);
    }
};

} // namespace

void TestScrollBarLook::initTestCase()
{
    useProgramPalette();
}

void TestScrollBarLook::looksTheSame_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("at the top") << "top";
    QTest::newRow("in the middle") << "middle";
    QTest::newRow("at the end") << "end";
    QTest::newRow("pointer on the down arrow") << "hover";
    QTest::newRow("down arrow held") << "pressed";
    QTest::newRow("disabled") << "disabled";
}

void TestScrollBarLook::looksTheSame()
{
    QFETCH(QString, state);
    // The page drawn the toolkit's way, then one with shared palettes: both
    // twice, so the second of each draws from the picture cache.
    QList<QImage> shots;
    for (const bool shared : {false, false, true, true}) {
        Page page;
        if (shared)
            ScrollBarLook::shareArrowPictures(page.area);
        page.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QScrollBar *bar = page.area->verticalScrollBar();
        const QPoint down(bar->width() / 2, bar->height() - 4);
        if (state == QLatin1String("middle"))
            bar->setValue(bar->maximum() / 2);
        else if (state == QLatin1String("end"))
            bar->setValue(bar->maximum());
        else if (state == QLatin1String("hover"))
            QTest::mouseMove(bar, down);
        else if (state == QLatin1String("pressed"))
            QTest::mousePress(bar, Qt::LeftButton, {}, down);
        else if (state == QLatin1String("disabled"))
            bar->setEnabled(false);
        const QImage shot = page.window.grab().toImage();
        if (state == QLatin1String("pressed"))
            QTest::mouseRelease(bar, Qt::LeftButton, {}, down);
        shots.append(shot);
    }
    QCOMPARE(shots[1], shots[0]);
    QCOMPARE(shots[2], shots[0]);
    QCOMPARE(shots[3], shots[0]);
}

QTEST_MAIN(TestScrollBarLook)
#include "test_scroll_bar_look.moc"
