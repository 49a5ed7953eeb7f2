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
    spinFor(400);
    // Periodic: ticks at about 150, 300, 450 ms.
    QVERIFY2(ticks.size() >= 2, qPrintable(QString::number(ticks.size())));
    QVERIFY(ticks.first() >= 140);
}

void TestLifecycleManager::secondStartLeavesOneTimer()
{
    AppLifecycleManager manager;
    int ticks = 0;
    manager.setWarmupInterval(100ms);
    manager.setTick([&] { ++ticks; });
    manager.init();
    QTimer *first = manager.warmupTimer();
    manager.startDesktopWarmup();
    QVERIFY(manager.warmupTimer() != first);
    QCOMPARE(manager.findChildren<QTimer *>().size(), 1);
    spinFor(350);
    // One timer's worth of ticks (3), not two timers' (6).
    QVERIFY2(ticks >= 2 && ticks <= 4, qPrintable(QString::number(ticks)));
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
