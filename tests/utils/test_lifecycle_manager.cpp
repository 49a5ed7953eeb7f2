#include "utils/lifecycle_manager.h"

#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QSignalSpy>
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

// Timers may fire up to 5% early, and late by any amount on a busy machine:
// the checks below are lower bounds on when ticks come, and counts, never
// gaps between ticks (a late tick makes the next gap short).
constexpr double kEarliest = 0.95;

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
    // Periodic: tick k comes k whole intervals after start at the earliest.
    // Counted from the start, not from the tick before: a tick delivered
    // late on a busy machine does not move the next one.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 10000);
    QVERIFY2(ticks[0] >= qint64(150 * kEarliest), qPrintable(QString::number(ticks[0])));
    QVERIFY2(ticks[1] >= qint64(2 * 150 * kEarliest), qPrintable(QString::number(ticks[1])));
}

void TestLifecycleManager::secondStartLeavesOneTimer()
{
    constexpr int interval = 200;
    AppLifecycleManager manager;
    QList<qint64> ticks;
    QElapsedTimer clock;
    manager.setWarmupInterval(std::chrono::milliseconds(interval));
    manager.setTick([&] { ticks << clock.elapsed(); });
    clock.start();
    manager.init();
    QPointer<QTimer> first = manager.warmupTimer();
    spinFor(interval / 2);
    // The first timer may have ticked already if the machine stalled; only
    // what comes after the restart counts.
    ticks.clear();
    const qint64 restartedAt = clock.elapsed();
    manager.startDesktopWarmup();
    QVERIFY(!first); // the old timer is gone, not merely stopped
    QVERIFY(manager.warmupTimer());
    QVERIFY(manager.warmupTimer()->isActive());
    QCOMPARE(manager.warmupTimer()->interval(), interval);
    QCOMPARE(manager.findChildren<QTimer *>().size(), 1);
    // Every tick is one time-out of the one timer, never two per time-out.
    QSignalSpy timeouts(manager.warmupTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 10000);
    QCOMPARE(ticks.size(), timeouts.size());
    // Ticks from the restart on: tick k no earlier than k intervals after it.
    // The old schedule would have put one half an interval after the
    // restart, and a timer left over one between each two of the new one's.
    for (qsizetype k = 0; k < ticks.size(); ++k)
        QVERIFY2(ticks[k] - restartedAt >= qint64((k + 1) * interval * kEarliest),
                 qPrintable(QStringLiteral("tick %1 at %2 ms after the restart").arg(k + 1).arg(ticks[k] - restartedAt)));
}

void TestLifecycleManager::disposeStops()
{
    AppLifecycleManager manager;
    int ticks = 0;
    manager.setWarmupInterval(50ms);
    manager.setTick([&] { ++ticks; });
    manager.init();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 10000);
    manager.dispose();
    QVERIFY(!manager.warmupTimer());
    QVERIFY(manager.findChildren<QTimer *>().isEmpty());
    const int before = ticks;
    spinFor(200); // a timer left running would tick four times meanwhile
    QCOMPARE(ticks, before);
}

QTEST_GUILESS_MAIN(TestLifecycleManager)
#include "test_lifecycle_manager.moc"
