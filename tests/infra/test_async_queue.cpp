#include "infra/async.h"

#include "support/task_runner.h"

#include <QTest>

namespace {

QCoro::Task<int> job(QStringList *log, QString name, int ms, bool fail)
{
    log->append(name + QStringLiteral(" start"));
    co_await Async::sleep(ms);
    log->append(name + QStringLiteral(" end"));
    if (fail)
        throw std::runtime_error("job failed");
    co_return ms;
}

QCoro::Task<void> collect(QCoro::Task<int> t, QStringList *results, QString name)
{
    try {
        co_await std::move(t);
        results->append(name + QStringLiteral(" ok"));
    } catch (const std::exception &) {
        results->append(name + QStringLiteral(" failed"));
    }
}

} // namespace

class TestAsyncQueue final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsInOrderPastAFailure()
    {
        Async::AsyncQueue queue;
        QStringList log, results;
        auto a = collect(queue.run<int>([&] { return job(&log, "a", 30, false); }), &results, "a");
        auto b = collect(queue.run<int>([&] { return job(&log, "b", 5, true); }), &results, "b");
        auto c = collect(queue.run<int>([&] { return job(&log, "c", 1, false); }), &results, "c");
        runTask(std::move(c));
        QCOMPARE(log, QStringList({"a start", "a end", "b start", "b end", "c start", "c end"}));
        QCOMPARE(results, QStringList({"a ok", "b failed", "c ok"}));
    }

    void resetLetsALaterTaskFinishFirst()
    {
        Async::AsyncQueue queue;
        QStringList log, results;
        auto slow = collect(queue.run<int>([&] { return job(&log, "slow", 80, false); }), &results, "slow");
        queue.reset();
        auto quick = collect(queue.run<int>([&] { return job(&log, "quick", 1, false); }), &results, "quick");
        runTask(std::move(slow));
        QCOMPARE(results, QStringList({"quick ok", "slow ok"}));
    }

    void timeLimitDropsTheLateOutcome()
    {
        QStringList log;
        QElapsedTimer clock;
        clock.start();
        try {
            runTask(Async::withTimeLimit(job(&log, "late", 300, false), 50, QStringLiteral("job")));
            QFAIL("no time-out");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbError::Kind::Timeout);
            QVERIFY(e.text().toLower().contains(QLatin1String("timeout")));
        }
        QVERIFY(clock.elapsed() >= 50 && clock.elapsed() < 250);
        spinFor(350); // the abandoned job ends on its own without touching anyone
        QCOMPARE(log, QStringList({"late start", "late end"}));
    }
};

QTEST_GUILESS_MAIN(TestAsyncQueue)
#include "test_async_queue.moc"
