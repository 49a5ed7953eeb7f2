// Blocking work off the event loop: its result comes back on the loop, a late
// one goes to its discard, and nothing of it holds the program at its end.

#include "infra/off_loop.h"

#include "support/task_runner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

const char kChildFlag[] = "--end-while-work-runs";

QCoro::Task<int> awaitShared(Async::Shared<int> slot)
{
    const int value = co_await slot;
    co_return value;
}

// The program's shape: a loop, work that will take half a minute, the loop
// ends after a moment, main returns.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::function<int()> slow = [] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 1;
    };
    Async::Shared<int> pending = Async::offLoop(std::move(slow));
    QTimer::singleShot(50, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

class TestOffLoop final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultComesBackOnTheLoopWhileItTicks()
    {
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        Qt::HANDLE workerThread = nullptr;
        std::function<int()> work = [&workerThread] {
            workerThread = QThread::currentThreadId();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return 42;
        };
        QCOMPARE(runTask(awaitShared(Async::offLoop(std::move(work)))), 42);
        QVERIFY(workerThread != QThread::currentThreadId());
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    void failureReachesTheCaller()
    {
        std::function<int()> work = []() -> int { throw std::runtime_error("resolver gone"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(awaitShared(Async::offLoop(std::move(work)))));
    }

    void resultNobodyTakesGoesToDiscard()
    {
        std::atomic<int> discarded{0};
        std::function<int()> work = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 7;
        };
        std::function<void(int)> discard = [&discarded](int late) { discarded = late; };
        Async::Shared<int> pending = Async::offLoop(std::move(work), std::move(discard));
        pending.reject(std::make_exception_ptr(std::runtime_error("given up")));
        QVERIFY(QTest::qWaitFor([&] { return discarded.load() == 7; }, 15000));
    }

    void programEndsWithoutWaitingForTheWork()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        QVERIFY(child.waitForStarted());
        // The work sleeps 30 s; the program must not.
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestOffLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_off_loop.moc"
