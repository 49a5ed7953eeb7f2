#pragma once

#include "infra/result_set.h"
#include "utils/app_settings.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// One client connection to the MySQL server, as the service needs it.
// A connection runs one command at a time; a command handed in while another
// runs waits (at most 10 s) until the connection is free.
class DbConnection {
public:
    virtual ~DbConnection() = default;

    // Greeting, TLS, sign-in and the session character set.
    virtual QCoro::Task<void> open(DatabaseSettings settings, int connectLimitMs) = 0;
    // One statement text, already carrying its parameters. No time limit of its
    // own: the service puts its own around it.
    virtual QCoro::Task<ResultSet> run(QString sql) = 0;
    // Drops the connection; a command still under way fails. Never throws.
    virtual void close() = 0;
};

using DbConnectionFactory = std::function<std::shared_ptr<DbConnection>()>;
