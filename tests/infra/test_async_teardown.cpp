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
#include <unistd.h>

int main(int argc, char **argv)
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);

    std::shared_ptr<QTimer> timer = Async::detail::makePreciseTimer();
    QPointer<QTimer> watched(timer.get());
    QTimer::singleShot(0, [timer] { timer->start(1); });
    timer.reset();

    // A hung teardown ends the process with SIGALRM, which CTest reports.
    alarm(30);
    app.reset();
    alarm(0);

    if (watched) {
        std::puts("FAIL: the timer outlived the application");
        return 1;
    }
    std::puts("PASS: the queued call's timer is deleted at teardown");
    return 0;
}
