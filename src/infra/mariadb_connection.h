#pragma once

#include "infra/db_connection.h"
#include "infra/result_set.h"

#include <memory>

struct st_mysql_res;

// DbConnection over MariaDB Connector/C's non-blocking calls, driven by socket
// notifiers and timers on the one event loop: no call ever blocks the loop on
// the network (the TLS handshake inside connect aside, which the connect limit
// bounds).
std::shared_ptr<DbConnection> makeMariaDbConnection();

// The rows of a stored result as every statement's caller gets them: column
// names, each value as text or none. Does not free the result.
ResultSet readMariaDbResult(st_mysql_res *stored);
