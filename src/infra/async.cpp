#include "infra/async.h"

namespace Async {

QCoro::Task<void> sleep(int ms)
{
    Shared<Nothing> slot;
    auto timer = detail::makePreciseTimer();
    QObject::connect(timer.get(), &QTimer::timeout, [slot]() mutable { slot.resolve({}); });
    timer->start(ms);
    co_await slot;
}

} // namespace Async
