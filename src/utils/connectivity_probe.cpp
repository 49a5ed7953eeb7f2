#include "utils/connectivity_probe.h"

#include "infra/off_loop.h"

#include <QUrl>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace ConnectivityProbe {

namespace {

// The platform resolver's answer in its own order, each address once (the
// hosts file may name one twice); nothing when the look-up fails. Only IPv4
// and IPv6 addresses count: an answer of other kinds alone is a failure.
std::optional<QList<Address>> lookUp(const QString &host)
{
    // International names go to the resolver in their ASCII form.
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
    hints.ai_flags = AI_ADDRCONFIG;  // no IPv6 answers to a machine without IPv6
    addrinfo *found = nullptr;
    int result = getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (result == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        result = getaddrinfo(name.constData(), nullptr, &hints, &found);
    }
    if (result != 0)
        return std::nullopt;
    QList<Address> addresses;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        char text[NI_MAXHOST];
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const Address address{QString::fromLatin1(text)};
        const bool seen = std::any_of(addresses.cbegin(), addresses.cend(),
                                      [&address](const Address &a) { return a.text == address.text; });
        if (!seen)
            addresses.append(address);
    }
    freeaddrinfo(found);
    if (addresses.isEmpty())
        return std::nullopt;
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
