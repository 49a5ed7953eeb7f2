#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

class QHostAddress;

// Whether the network is there before work that needs it: a DNS look-up of a
// well-known host name (the [probe] host setting).
namespace ConnectivityProbe {

// Which answers count as a network. Sign-in is content with any usable
// address; the registration of a patient asks that the first one be usable.
enum class Rule { AnyAddress, FirstAddress };

// Whether the addresses of a look-up that did not fail satisfy `rule`.
bool usable(const QList<QHostAddress> &addresses, Rule rule);

// True when `host` resolves to addresses that satisfy `rule`; false when the
// look-up fails or gives none. Never fails, never blocks the event loop.
QCoro::Task<bool> resolves(QString host, Rule rule = Rule::AnyAddress);

} // namespace ConnectivityProbe
