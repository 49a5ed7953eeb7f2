// Quitting while a queued call still owns one of our timers. Qt destroys the
// calls that never ran while it holds its event lock; if releasing the timer
// posted an event then, the program would hang on exit instead of ending.
// This runs without QtTest's main because the application object itself has
// to be torn down inside the test.

#include "infra/async.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

// What a connection does when its last owner lets go: whoever waits on it
// learns that it is gone, here inside the teardown.
struct WakesOnRelease {
    Async::Shared<Async::Nothing> gate;
    ~WakesOnRelease() { gate.reject(std::make_exception_ptr(std::runtime_error("closed"))); }
};

QCoro::Task<void> waitOn(Async::Shared<Async::Nothing> gate)
{
    co_await gate;
}

QCoro::Task<void> limitedWait(Async::Shared<Async::Nothing> gate, std::shared_ptr<bool> ended)
{
    try {
        co_await Async::withTimeLimit(waitOn(gate), 60000, QStringLiteral("wait"));
    } catch (...) {
    }
    *ended = true;
}

} // namespace

int main(int argc, char **argv)
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);

    // A timer of our own, owned by the queued call.
    std::shared_ptr<QTimer> timer = Async::detail::makePreciseTimer();
    QPointer<QTimer> watched(timer.get());
    QTimer::singleShot(0, [timer] { timer->start(1); });
    timer.reset();

    // A time limit's timer, released when the wait it limits ends because
    // the queued call let go of what it waited on.
    Async::Shared<Async::Nothing> gate;
    auto ended = std::make_shared<bool>(false);
    QCoro::Task<void> waiting = limitedWait(gate, ended);
    auto owner = std::make_shared<WakesOnRelease>();
    owner->gate = gate;
    QTimer::singleShot(0, [owner] {});
    owner.reset();

    // A hung teardown ends the process with SIGALRM, which CTest reports.
    alarm(30);
    app.reset();
    alarm(0);

    if (watched) {
        std::puts("FAIL: the timer outlived the application");
        return 1;
    }
    if (!*ended) {
        std::puts("FAIL: the limited wait did not end at teardown");
        return 1;
    }
    std::puts("PASS: the queued call's timers are deleted at teardown");
    return 0;
}
