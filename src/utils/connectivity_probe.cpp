#include "utils/connectivity_probe.h"

#include "infra/async.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <memory>

namespace ConnectivityProbe {

QCoro::Task<bool> resolves(QString host)
{
    Async::Shared<bool> outcome;
    // The answer is delivered to this object; it lives until the answer came.
    auto receiver = std::unique_ptr<QObject, void (*)(QObject *)>(new QObject, [](QObject *o) {
        o->deleteLater();
    });
    QHostInfo::lookupHost(host, receiver.get(), [outcome](const QHostInfo &info) mutable {
        const QList<QHostAddress> addresses = info.addresses();
        const bool found = info.error() == QHostInfo::NoError
            && std::any_of(addresses.cbegin(), addresses.cend(),
                           [](const QHostAddress &a) { return !a.isNull(); });
        // Resume the waiter from the loop, not from inside the look-up's delivery.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [outcome, found]() mutable { outcome.resolve(found); },
            Qt::QueuedConnection);
    });
    co_return co_await outcome;
}

} // namespace ConnectivityProbe
