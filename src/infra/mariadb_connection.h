#pragma once

#include "infra/db_connection.h"

#include <memory>

// DbConnection over MariaDB Connector/C's non-blocking calls, driven by socket
// notifiers and timers on the one event loop: no call ever blocks the loop on
// the network (the TLS handshake inside connect aside, which the connect limit
// bounds).
std::shared_ptr<DbConnection> makeMariaDbConnection();
