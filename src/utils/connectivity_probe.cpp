#include "utils/connectivity_probe.h"

#include "infra/off_loop.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <functional>

namespace ConnectivityProbe {

bool usable(const QList<QHostAddress> &addresses, Rule rule)
{
    if (rule == Rule::FirstAddress)
        return !addresses.isEmpty() && !addresses.first().isNull();
    return std::any_of(addresses.cbegin(), addresses.cend(), [](const QHostAddress &a) { return !a.isNull(); });
}

QCoro::Task<bool> resolves(QString host, Rule rule)
{
    // Off the loop and waited for by nobody but us: a resolver that takes its
    // time must not hold the program when the window closes.
    std::function<QHostInfo()> lookUp = [host] { return QHostInfo::fromName(host); };
    Async::Shared<QHostInfo> answer = Async::offLoop(std::move(lookUp));
    const QHostInfo info = co_await answer;
    co_return info.error() == QHostInfo::NoError && usable(info.addresses(), rule);
}

} // namespace ConnectivityProbe
