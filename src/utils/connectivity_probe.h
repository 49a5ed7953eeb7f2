#pragma once

#include <QCoroTask>
#include <QString>

// Whether the network is there before work that needs it: a DNS look-up of a
// well-known host name (the [probe] host setting).
namespace ConnectivityProbe {

// True when `host` resolves to at least one address; false when the look-up
// fails or gives none. Never fails, never blocks the event loop.
QCoro::Task<bool> resolves(QString host);

} // namespace ConnectivityProbe
