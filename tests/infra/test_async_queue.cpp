#include "infra/async.h"

#include "support/task_runner.h"

#include <QTest>

#include <memory>
#include <optional>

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

// The same job as a Step, the form the service's round trips take.
Async::Step<int> stepJob(QStringList *log, QString name, int ms, bool fail)
{
    co_return co_await job(log, std::move(name), ms, fail);
}

QCoro::Task<int> limited(QCoro::Task<int> task, int ms)
{
    co_return co_await Async::withTimeLimit(std::move(task), ms, QStringLiteral("job"));
}

QCoro::Task<int> limitedStep(Async::Step<int> step, int ms)
{
    co_return co_await Async::withTimeLimit(std::move(step), ms, QStringLiteral("job"));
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

    void timeLimitDropsTheLateOutcome_data()
    {
        QTest::addColumn<bool>("step");
        QTest::newRow("task") << false;
        QTest::newRow("step") << true;
    }

    void timeLimitDropsTheLateOutcome()
    {
        QFETCH(bool, step);
        QStringList log;
        try {
            if (step)
                runTask(limitedStep(stepJob(&log, "late", 300, false), 50));
            else
                runTask(limited(job(&log, "late", 300, false), 50));
            QFAIL("no time-out");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbError::Kind::Timeout);
            QVERIFY(e.text().toLower().contains(QLatin1String("timeout")));
        }
        // The limit ended the wait, not the job's end.
        QCOMPARE(log, QStringList({"late start"}));
        spinFor(350); // the abandoned job ends on its own without touching anyone
        QCOMPARE(log, QStringList({"late start", "late end"}));
    }

    // The limits share one toolkit timer, armed for the earliest of them: a
    // shorter limit started after a longer one, a stopped one, and one
    // started from inside another's firing must each keep its own time.
    void limitsFireInTheirOwnOrder()
    {
        QStringList fired;
        std::optional<Async::OneShot> chained;
        auto longer = std::make_unique<Async::OneShot>(120, [&] { fired << "long"; });
        Async::OneShot shorter(20, [&] {
            fired << "short";
            chained.emplace(10, [&] { fired << "chained"; });
        });
        auto stopped = std::make_unique<Async::OneShot>(5, [&] { fired << "stopped"; });
        stopped.reset();
        spinFor(250);
        QCOMPARE(fired, QStringList({"short", "chained", "long"}));

        // Many limits started and stopped before they are due leave the
        // timer armed for nothing: a later limit still fires.
        for (int i = 0; i < 1000; ++i)
            Async::OneShot gone(3000, [&] { fired << "gone"; });
        Async::OneShot later(15, [&] { fired << "later"; });
        spinFor(100);
        QCOMPARE(fired.last(), QStringLiteral("later"));
        QVERIFY(!fired.contains(QStringLiteral("gone")));
    }
};

QTEST_GUILESS_MAIN(TestAsyncQueue)
#include "test_async_queue.moc"
