/*
 * Checks when a coroutine waiting on Navigator::pushUntilClosed() resumes, and with what value.
 * waitFor() starts the wait and notes its end in a shared Waited, apply() plays a short script of
 * page changes, and the tests then spin the event loop to see whether the wait has ended. The end
 * must never come from inside the navigator call itself.
 */
#include "utils/navigator.h"

#include "support/task_runner.h"

#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// Shared between a test and the coroutine. The result starts out invalid, just like that of a page
// popped without one, so it means something only once ended is true.
struct Waited {
    bool ended = false;
    QVariant result;
};

// The task is dropped by its callers and runs on by itself. Taking the shared_ptr by value keeps
// the record alive in the coroutine, even when a test returns while the wait is still pending.
QCoro::Task<void> waitFor(Navigator *navigator, QWidget *page, std::shared_ptr<Waited> out)
{
    out->result = co_await navigator->pushUntilClosed(page);
    // Set last, so whoever sees it true can also read the result.
    out->ended = true;
}

// Steps in turn, blank-separated: push, pop, pop:true (a pop with that
// result), replace, replaceAll.
void apply(Navigator &navigator, const QString &steps)
{
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("pop:true"))
            navigator.pop(true);
        else if (step == QLatin1String("pop"))
            navigator.pop();
        else if (step == QLatin1String("push"))
            navigator.push(new QWidget);
        else if (step == QLatin1String("replace"))
            navigator.replace(new QWidget);
        else if (step == QLatin1String("replaceAll"))
            navigator.replaceAll(new QWidget);
    }
}

} // namespace

// The wait of a page for the page it pushed: it ends when that page closes,
// whichever way it goes, and only then.
class TestNavigatorWait final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsWhenThePushedPageCloses_data();
    void endsWhenThePushedPageCloses();
    void endsWithTheNavigator();
    void givesWhatThePageWasPoppedWith_data();
    void givesWhatThePageWasPoppedWith();
};

// The wait passes on to a replacement: "replace" alone doesn't end it, "replace pop" does. Pages
// pushed on top have to go first, so "push pop" leaves it pending.
void TestNavigatorWait::endsWhenThePushedPageCloses_data()
{
    QTest::addColumn<QString>("steps"); // what happens after the push, in turn
    QTest::addColumn<bool>("ended");
    QTest::newRow("popped") << "pop" << true;
    QTest::newRow("a page pushed over it and popped") << "push pop" << false;
    QTest::newRow("a page over it, both popped") << "push pop pop" << true;
    QTest::newRow("replaced by another page") << "replace" << false;
    QTest::newRow("its replacement popped") << "replace pop" << true;
    QTest::newRow("every page replaced (logout)") << "replaceAll" << true;
    QTest::newRow("pages come and go over it") << "push pop push" << false;
}

void TestNavigatorWait::endsWhenThePushedPageCloses()
{
    QFETCH(QString, steps);
    QFETCH(bool, ended);
    Navigator navigator;
    // A page underneath, so that popping the awaited page doesn't empty the navigator.
    navigator.push(new QWidget);
    auto out = std::make_shared<Waited>();
    waitFor(&navigator, new QWidget, out);
    spinFor(10);
    QVERIFY(!out->ended);
    apply(navigator, steps);
    // Never inside the pop itself: from the event loop.
    QVERIFY(!out->ended);
    if (ended) {
        QTRY_VERIFY_WITH_TIMEOUT(out->ended, 10000);
    } else {
        // That something does not happen can only be shown by giving it time: 20 ms of events pass
        // with no end.
        spinFor(20);
        QVERIFY(!out->ended);
    }
}

// Destroying the navigator must release the waiter too, or its coroutine would stay suspended for
// good.
void TestNavigatorWait::endsWithTheNavigator()
{
    auto navigator = std::make_unique<Navigator>();
    navigator->push(new QWidget);
    auto out = std::make_shared<Waited>();
    waitFor(navigator.get(), new QWidget, out);
    navigator.reset();
    QTRY_VERIFY_WITH_TIMEOUT(out->ended, 10000);
}

void TestNavigatorWait::givesWhatThePageWasPoppedWith_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QVariant>("result");
    QTest::newRow("popped with true") << "pop:true" << QVariant(true);
    QTest::newRow("popped without a result") << "pop" << QVariant();
    // The value belongs to the page it was popped with. Here true goes to the upper page, so the
    // awaited one still ends with an invalid QVariant.
    QTest::newRow("a page over it popped with a result, then it without")
        << "push pop:true pop" << QVariant();
    QTest::newRow("its replacement popped with a result") << "replace pop:true" << QVariant(true);
    QTest::newRow("every page replaced") << "replaceAll" << QVariant();
}

void TestNavigatorWait::givesWhatThePageWasPoppedWith()
{
    QFETCH(QString, steps);
    QFETCH(QVariant, result);
    Navigator navigator;
    navigator.push(new QWidget);
    auto out = std::make_shared<Waited>();
    waitFor(&navigator, new QWidget, out);
    apply(navigator, steps);
    // Has to come before the comparison: several rows expect an invalid QVariant, which an
    // unfinished wait would also show.
    QTRY_VERIFY_WITH_TIMEOUT(out->ended, 10000);
    QCOMPARE(out->result, result);
}

QTEST_MAIN(TestNavigatorWait)
#include "test_navigator_wait.moc"
