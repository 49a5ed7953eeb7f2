#include "infra/async.h"

#include <QTimerEvent>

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
