/*
 * Checks a controller that adds a fixed step to each wheel notch on a scroll area and leaves other
 * moves of the scroll bar alone. init() builds a list with offsets from 0 to 1000 and attaches the
 * controller; the tests set a start offset, send wheel events or move the bar from code, and
 * compare the resulting value.
 */
#include "utils/scroll_adjust.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

// A 200-pixel view over 1200 pixels of content: offsets from 0 to 1000.
std::unique_ptr<QScrollArea> makeList()
{
    auto area = std::make_unique<QScrollArea>();
    // A frame or a horizontal bar would take height from the viewport, and the largest offset
    // would no longer be 1200 - 200 = 1000.
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setFixedSize(280, 1200);
    area->setWidget(content);
    area->resize(300, 200);
    area->show();
    return area;
}

// An angle of 120 is one notch; negative angles scroll toward the end. sendEvent delivers before
// it returns, so callers can read the bar straight away.
void wheel(QAbstractScrollArea *area, int angle)
{
    QWidget *viewport = area->viewport();
    const QPointF pos(50, 50);
    QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class TestScrollAdjust final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_list.reset(); }
    void notchMovesToolkitAmountPlusStep();
    void notchNearTheEndStopsAtTheEnd();
    void notchUpAtTheTopStaysAtMinimum();
    void notchUpNearTheTopStopsAtMinimum();
    void programmaticJumpIsNotAmplified();
    void jumpAfterABlockedNotchIsNotAmplified();

private:
    QScrollBar *bar() const { return m_list->verticalScrollBar(); }
    std::unique_ptr<QScrollArea> m_list;
};

void TestScrollAdjust::init()
{
    m_list = makeList();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    QCOMPARE(bar()->minimum(), 0);
    QCOMPARE(bar()->maximum(), 1000);
    // This 120 is the extra distance in pixels, not the 120 angle units of a notch.
    auto *controller = new AdjustableScrollController(120, m_list.get());
    controller->attach(m_list.get());
}

void TestScrollAdjust::notchMovesToolkitAmountPlusStep()
{
    // What the toolkit alone does with one notch.
    auto plain = makeList();
    plain->verticalScrollBar()->setValue(100);
    wheel(plain.get(), -120);
    const int toolkitAmount = plain->verticalScrollBar()->value() - 100;
    QVERIFY(toolkitAmount > 0);

    bar()->setValue(100);
    wheel(m_list.get(), -120); // toward the end
    // If the toolkit alone moved 60, the bar would have to stand at 100 + 60 + 120 = 280.
    QCOMPARE(bar()->value(), 100 + toolkitAmount + 120);
    wheel(m_list.get(), 120); // and back toward the start
    QCOMPARE(bar()->value(), 100);
}

void TestScrollAdjust::notchNearTheEndStopsAtTheEnd()
{
    bar()->setValue(950);
    wheel(m_list.get(), -120);
    QCOMPARE(bar()->value(), 1000);
    wheel(m_list.get(), -120);
    QCOMPARE(bar()->value(), 1000);
}

void TestScrollAdjust::notchUpAtTheTopStaysAtMinimum()
{
    bar()->setValue(0);
    wheel(m_list.get(), 120);
    QCOMPARE(bar()->value(), 0);
}

void TestScrollAdjust::notchUpNearTheTopStopsAtMinimum()
{
    // The extra step alone, 90 - 120, would already pass the minimum.
    bar()->setValue(90);
    wheel(m_list.get(), 120);
    QCOMPARE(bar()->value(), 0);
}

void TestScrollAdjust::programmaticJumpIsNotAmplified()
{
    bar()->setValue(500);
    QCOMPARE(bar()->value(), 500);
    m_list->ensureVisible(0, 0);
    QCOMPARE(bar()->value(), 0);
    bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // One plain page: from 0 to 200, where an added step would give 320.
    QCOMPARE(bar()->value(), bar()->pageStep());
}

void TestScrollAdjust::jumpAfterABlockedNotchIsNotAmplified()
{
    // A notch at the end moves nothing; its direction must not linger and
    // amplify the next programmatic move.
    bar()->setValue(1000);
    wheel(m_list.get(), -120);
    bar()->setValue(400);
    // A leftover step toward the end would show here as 520.
    QCOMPARE(bar()->value(), 400);
}

QTEST_MAIN(TestScrollAdjust)
#include "test_scroll_adjust.moc"
