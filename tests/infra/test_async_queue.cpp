/*
 * Runs small timed coroutines through Async::AsyncQueue and Async::withTimeLimit and checks the
 * order and outcome of their ends. job() logs its start and end, so the log shows whether two jobs
 * overlapped, while collect() notes what each caller was told. runTask() drives the event loop
 * until the given task has ended, and the other tasks move on meanwhile.
 */
#include "infra/async.h"

#include "support/task_runner.h"

#include <QTest>

#include <QCoroTimer>

#include <chrono>

namespace {

// The name is taken by value because the coroutine outlives the call; the log is only pointed to
// and must outlive the job. A failing job logs its end before it throws, and a successful one
// returns its own duration.
QCoro::Task<int> job(QStringList *log, QString name, int ms, bool fail)
{
    log->append(name + QStringLiteral(" start"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    log->append(name + QStringLiteral(" end"));
    if (fail)
        throw std::runtime_error("job failed");
    co_return ms;
}

// Ends without ever suspending, so the time limit is handed a task that is already done.
QCoro::Task<int> ready(int value)
{
    co_return value;
}

QCoro::Task<int> limited(QCoro::Task<int> task, int ms)
{
    co_return co_await Async::withTimeLimit(std::move(task), ms, QStringLiteral("job"));
}

// Turns a failure into a line of results, so that it does not reach whoever waits on this task.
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
        // The queue gets a function, not a task, so a job starts only at its turn. The times fall
        // from 30 to 5 to 1 ms: run side by side, the jobs would end in the reverse order.
        auto a = collect(queue.run<int>([&] { return job(&log, "a", 30, false); }), &results, "a");
        auto b = collect(queue.run<int>([&] { return job(&log, "b", 5, true); }), &results, "b");
        auto c = collect(queue.run<int>([&] { return job(&log, "c", 1, false); }), &results, "c");
        // Waiting for the last one is enough, as its turn comes after the other two have ended.
        runTask(std::move(c));
        QCOMPARE(log, QStringList({"a start", "a end", "b start", "b end", "c start", "c end"}));
        QCOMPARE(results, QStringList({"a ok", "b failed", "c ok"}));
    }

    void resetLetsALaterTaskFinishFirst()
    {
        Async::AsyncQueue queue;
        QStringList log, results;
        auto slow = collect(queue.run<int>([&] { return job(&log, "slow", 80, false); }), &results, "slow");
        // The slow job keeps running, but what is queued from here on no longer waits behind it.
        queue.reset();
        auto quick = collect(queue.run<int>([&] { return job(&log, "quick", 1, false); }), &results, "quick");
        runTask(std::move(slow));
        QCOMPARE(results, QStringList({"quick ok", "slow ok"}));
    }

    void timeLimitDropsTheLateOutcome()
    {
        // The abandoned job still writes here after the time-out, so the test must not return
        // before its end is logged.
        QStringList log;
        try {
            // The job outlasts the limit by far: a stall cannot bring its end forward.
            runTask(limited(job(&log, "late", 2000, false), 50));
            QFAIL("no time-out");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbError::Kind::Timeout);
            QVERIFY(e.text().toLower().contains(QLatin1String("timeout")));
        }
        // The limit ended the wait, not the job's end.
        QCOMPARE(log, QStringList({"late start"}));
        // The abandoned job ends on its own without touching anyone.
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList({"late start", "late end"}), 10000);
    }

    // A task that ends within its limit gives its own outcome, whether it
    // ends at once or later, and so does its failure.
    void timeLimitGivesTheTasksOwnOutcome()
    {
        QStringList log;
        QCOMPARE(runTask(limited(ready(7), 50)), 7);
        // 20 is the job's own result, its duration, and not the limit of 500.
        QCOMPARE(runTask(limited(job(&log, "in time", 20, false), 500)), 20);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(limited(job(&log, "failing", 20, true), 500)));
    }
};

QTEST_GUILESS_MAIN(TestAsyncQueue)
#include "test_async_queue.moc"
