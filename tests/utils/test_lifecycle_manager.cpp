#include "utils/lifecycle_manager.h"

#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

class TestLifecycleManager final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsToTheWarmupSetting();
    void firstTickAfterOneInterval();
    void secondStartLeavesOneTimer();
    void disposeStops();
};

void TestLifecycleManager::defaultsToTheWarmupSetting()
{
    AppLifecycleManager manager;
    QVERIFY(!manager.warmupTimer());
    manager.setTick([] {});
    manager.init();
    QVERIFY(manager.warmupTimer());
    QCOMPARE(manager.warmupTimer()->interval(), 300 * 1000);
    QVERIFY(!manager.warmupTimer()->isSingleShot());
    QVERIFY(manager.warmupTimer()->isActive());
}

void TestLifecycleManager::firstTickAfterOneInterval()
{
    AppLifecycleManager manager;
    QList<qint64> ticks;
    QElapsedTimer clock;
    manager.setWarmupInterval(150ms);
    manager.setTick([&] { ticks << clock.elapsed(); });
    clock.start();
    manager.init();
    QVERIFY(ticks.isEmpty()); // not at start
    spinFor(100);
    QVERIFY(ticks.isEmpty());
    // Periodic: tick k comes k whole intervals after start (timers may fire
    // up to 5% early). Counted from the start, not from the tick before: a
    // tick delivered late on a busy machine does not move the next one.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 5000);
    QVERIFY2(ticks[0] >= 142, qPrintable(QString::number(ticks[0])));
    QVERIFY2(ticks[1] >= 285, qPrintable(QString::number(ticks[1])));
}

void TestLifecycleManager::secondStartLeavesOneTimer()
{
    AppLifecycleManager manager;
    QList<qint64> ticks;
    QElapsedTimer clock;
    manager.setWarmupInterval(100ms);
    manager.setTick([&] { ticks << clock.elapsed(); });
    clock.start();
    manager.init();
    QPointer<QTimer> first = manager.warmupTimer();
    spinFor(50);
    manager.startDesktopWarmup();
    QVERIFY(!first); // the old timer is gone, not merely stopped
    QVERIFY(manager.warmupTimer());
    QCOMPARE(manager.findChildren<QTimer *>().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
    // Restarted at 50 ms: ticks from 150 ms on, one per interval; a timer
    // left over would have added ticks at 100, 200, ... in between.
    QVERIFY2(ticks[0] >= 140, qPrintable(QString::number(ticks[0])));
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QVERIFY2(ticks[i] - ticks[i - 1] >= 90, qPrintable(QString::number(ticks[i] - ticks[i - 1])));
}

void TestLifecycleManager::disposeStops()
{
    AppLifecycleManager manager;
    int ticks = 0;
    manager.setWarmupInterval(50ms);
    manager.setTick([&] { ++ticks; });
    manager.init();
    spinFor(120);
    QVERIFY(ticks >= 1);
    manager.dispose();
    QVERIFY(!manager.warmupTimer());
    const int before = ticks;
    spinFor(200);
    QCOMPARE(ticks, before);
}

QTEST_GUILESS_MAIN(TestLifecycleManager)
#include "test_lifecycle_manager.moc"
