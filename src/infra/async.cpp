#include "infra/async.h"
#include "infra/off_loop.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Dispatches the one-shot limits of the whole program from one object and one
// toolkit timer. Nearly every limit is stopped long before it is due (a ping
// answers in a fraction of a millisecond), so the toolkit timer is re-armed
// only when a limit comes due before the one it is armed for; a stopped limit
// just leaves the list, and a wake-up that finds nothing due re-arms for what
// is left. Registering and killing a toolkit timer on every round trip cost
// more than the round trip's own bookkeeping.
class TimerHub final : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    static TimerHub &instance()
    {
        static TimerHub hub;
        return hub;
    }

    int start(int ms, std::function<void()> fire)
    {
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
        const int id = m_lastId = m_lastId == std::numeric_limits<int>::max() ? 1 : m_lastId + 1;
        m_limits.push_back(Limit{id, due, std::move(fire)});
        if (!m_armedId || due < m_armedFor)
            arm(due);
        return id;
    }

    void stop(int id)
    {
        std::erase_if(m_limits, [id](const Limit &l) { return l.id == id; });
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_armedId)
            return;
        killTimer(std::exchange(m_armedId, 0));
        // One at a time, earliest first: a limit that fires may start or stop
        // others.
        for (;;) {
            const auto next = earliest();
            if (next == m_limits.end() || next->due > Clock::now())
                break;
            std::function<void()> fire = std::move(next->fire);
            m_limits.erase(next);
            fire();
        }
        const auto next = earliest();
        if (next != m_limits.end() && (!m_armedId || next->due < m_armedFor))
            arm(next->due);
    }

private:
    struct Limit {
        int id;
        Clock::time_point due;
        std::function<void()> fire;
    };

    std::vector<Limit>::iterator earliest()
    {
        return std::min_element(m_limits.begin(), m_limits.end(),
                                [](const Limit &a, const Limit &b) { return a.due < b.due; });
    }

    void arm(Clock::time_point due)
    {
        if (m_armedId)
            killTimer(m_armedId);
        // Whole milliseconds, rounded up: the timer never wakes before `due`.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        m_armedId = startTimer(int(std::max<qint64>(wait.count(), 0)), Qt::PreciseTimer);
        m_armedFor = due;
    }

    std::vector<Limit> m_limits;
    int m_lastId = 0;
    int m_armedId = 0;
    Clock::time_point m_armedFor;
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
