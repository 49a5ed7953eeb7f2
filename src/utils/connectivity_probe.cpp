#include "utils/connectivity_probe.h"

#include "infra/async.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <memory>

namespace ConnectivityProbe {

bool usable(const QList<QHostAddress> &addresses, Rule rule)
{
    if (rule == Rule::FirstAddress)
        return !addresses.isEmpty() && !addresses.first().isNull();
    return std::any_of(addresses.cbegin(), addresses.cend(), [](const QHostAddress &a) { return !a.isNull(); });
}

QCoro::Task<bool> resolves(QString host, Rule rule)
{
    Async::Shared<bool> outcome;
    // The answer is delivered to this object; it lives until the answer came.
    auto receiver = std::unique_ptr<QObject, void (*)(QObject *)>(new QObject, [](QObject *o) {
        o->deleteLater();
    });
    QHostInfo::lookupHost(host, receiver.get(), [outcome, rule](const QHostInfo &info) mutable {
        const bool found = info.error() == QHostInfo::NoError && usable(info.addresses(), rule);
        // Resume the waiter from the loop, not from inside the look-up's delivery.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [outcome, found]() mutable { outcome.resolve(found); },
            Qt::QueuedConnection);
    });
    co_return co_await outcome;
}

} // namespace ConnectivityProbe
