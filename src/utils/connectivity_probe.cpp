#include "utils/connectivity_probe.h"

#include "infra/off_loop.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <functional>
#include <optional>

namespace ConnectivityProbe {

namespace {

// The resolver's answer in its own order, each address once; nothing when
// the look-up fails. This blocks its thread until the resolver answers:
// QHostInfo::lookupHost would not, but its thread pool holds the program's
// exit while a look-up is still running.
std::optional<QList<Address>> lookUp(const QString &host)
{
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return std::nullopt;
    QList<Address> addresses;
    for (const QHostAddress &found : info.addresses()) {
        const Address address{found.isNull() ? QString() : found.toString()};
        const bool seen = std::any_of(addresses.cbegin(), addresses.cend(),
                                      [&address](const Address &a) { return a.text == address.text; });
        if (!seen)
            addresses.append(address);
    }
    return addresses;
}

} // namespace

bool usable(const QList<Address> &addresses, Rule rule)
{
    if (rule == Rule::FirstAddress)
        return !addresses.isEmpty() && !addresses.first().isNull();
    return std::any_of(addresses.cbegin(), addresses.cend(), [](const Address &a) { return !a.isNull(); });
}

QCoro::Task<bool> resolves(QString host, Rule rule)
{
    // Off the loop and waited for by nobody but us: a resolver that takes its
    // time must not hold the program when the window closes.
    std::function<std::optional<QList<Address>>()> work = [host] { return lookUp(host); };
    Async::Shared<std::optional<QList<Address>>> answer = Async::offLoop(std::move(work));
    const std::optional<QList<Address>> addresses = co_await answer;
    co_return addresses && usable(*addresses, rule);
}

} // namespace ConnectivityProbe
