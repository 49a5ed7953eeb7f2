#include "infra/off_loop.h"

#include <QCoreApplication>

#include <mutex>

namespace {

std::mutex &loopLock()
{
    static std::mutex m;
    return m;
}

bool loopGone = false;

void noteLoopGone()
{
    std::lock_guard<std::mutex> hold(loopLock());
    loopGone = true;
}

} // namespace

namespace Async::detail {

void prepareOffLoop()
{
    // Registered once, from the loop's own thread: from then on a worker
    // that ends after the application object never touches it.
    static const bool registered = [] {
        qAddPostRoutine(noteLoopGone);
        return true;
    }();
    Q_UNUSED(registered);
}

bool postToLoop(std::function<void()> f)
{
    std::lock_guard<std::mutex> hold(loopLock());
    QCoreApplication *app = QCoreApplication::instance();
    if (loopGone || !app || QCoreApplication::closingDown())
        return false;
    QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
    return true;
}

} // namespace Async::detail
