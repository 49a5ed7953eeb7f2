#pragma once

// The errors as the real client (MariaDB Connector/C) gives them, for the
// scripted connection and the model of a server.

#include "infra/db_error.h"

#include <QString>

inline DbError lost()
{
    return DbError(DbError::Kind::Client, QStringLiteral("Lost connection to server during query"), 2013);
}

inline DbError closedByUs()
{
    return DbError(DbError::Kind::Client, QStringLiteral("Connection closed"));
}

inline DbError interrupted()
{
    return DbError(DbError::Kind::Server, QStringLiteral("Query execution was interrupted"), 1317);
}

inline DbError pastTheBound()
{
    return DbError(DbError::Kind::Server,
                   QStringLiteral("Query execution was interrupted (max_statement_time exceeded)"), 1969);
}

inline DbError lockWaitTimeout()
{
    return DbError(DbError::Kind::Server, QStringLiteral("Lock wait timeout exceeded; try restarting transaction"), 1205);
}

inline DbError unknownThread(const QString &id)
{
    return DbError(DbError::Kind::Server, QStringLiteral("Unknown thread id: %1").arg(id), 1094);
}

// A command on a handle whose socket the client already closed: never written.
inline DbError goneAway()
{
    return DbError(DbError::Kind::Client, QStringLiteral("MySQL server has gone away"), 2006);
}
