#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

// Whether the network is there before work that needs it: a DNS look-up of a
// well-known host name (the [probe] host setting).
namespace ConnectivityProbe {

// One address a look-up gave, in its numeric text form ("127.0.0.1", "::1").
// Null (empty) stands for an answer the program cannot use.
struct Address {
    QString text;
    bool isNull() const { return text.isEmpty(); }
};

// Which answers count as a network. Sign-in is content with any usable
// address; the registration of a patient asks that the first one be usable.
enum class Rule { AnyAddress, FirstAddress };

// Whether the addresses of a look-up that did not fail satisfy `rule`.
bool usable(const QList<Address> &addresses, Rule rule);

// True when `host` resolves to addresses that satisfy `rule`; false when the
// look-up fails or gives none. Never fails, never blocks the event loop.
QCoro::Task<bool> resolves(QString host, Rule rule = Rule::AnyAddress);

} // namespace ConnectivityProbe
