#include "infra/async.h"
#include "infra/off_loop.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <mutex>
#include <unordered_map>

namespace {

// Dispatches the one-shot limits of the whole program from one object.
class TimerHub final : public QObject {
public:
    static TimerHub &instance()
    {
        static TimerHub hub;
        return hub;
    }

    int start(int ms, std::function<void()> fire)
    {
        const int id = startTimer(ms, Qt::PreciseTimer);
        if (id)
            m_fire.emplace(id, std::move(fire));
        return id;
    }

    void stop(int id)
    {
        if (m_fire.erase(id))
            killTimer(id);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        const auto it = m_fire.find(event->timerId());
        if (it == m_fire.end())
            return;
        std::function<void()> fire = std::move(it->second);
        m_fire.erase(it);
        killTimer(event->timerId());
        fire();
    }

private:
    std::unordered_map<int, std::function<void()>> m_fire;
};

} // namespace

namespace Async {

OneShot::OneShot(int ms, std::function<void()> fire) : m_id(TimerHub::instance().start(ms, std::move(fire))) {}

OneShot::~OneShot()
{
    if (m_id)
        TimerHub::instance().stop(m_id);
}

QCoro::Task<void> sleep(int ms)
{
    Shared<Nothing> slot;
    OneShot wake(ms, [slot]() mutable { slot.resolve({}); });
    co_await slot;
}

} // namespace Async

// --- Work off the loop ----------------------------------------------------------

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
