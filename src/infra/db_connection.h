#pragma once

#include "infra/db_settings.h"
#include "infra/result_set.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// How a connection is opened.
struct ConnectOptions {
    // From the TCP connect to the end of the sign-in.
    int limitMs = 10000;
    // Seconds a MariaDB server lets this session sit idle inside a
    // transaction before it ends it; 0 leaves the server's own setting.
    int idleTransactionS = 0;
    // A connection that only sends one KILL for the service: no session
    // statement, as nothing it sends depends on the collation.
    bool forCancel = false;
};

// One client connection to the MySQL server, as the service needs it.
// A connection runs one command at a time; a command handed in while another
// runs waits (at most 10 s) until the connection is free.
class DbConnection {
public:
    virtual ~DbConnection() = default;

    // Greeting, TLS, sign-in and the session character set.
    virtual QCoro::Task<void> open(DatabaseSettings settings, ConnectOptions options) = 0;
    // The server's id of this session, for a KILL sent from another one;
    // 0 when unknown (not open yet, or a client that has none): such a
    // session is never cancelled.
    virtual quint64 sessionId() const { return 0; }
    // One statement text, already carrying its parameters. No time limit of its
    // own: the service puts its own around it.
    virtual QCoro::Task<ResultSet> run(QString sql) = 0;
    // The same round trip for a statement whose answer nobody reads (a
    // ping): a client may leave its result unbuilt and give an empty one.
    virtual QCoro::Task<ResultSet> runUnread(QString sql) { return run(std::move(sql)); }
    // Drops the connection at once: a command still under way fails with a
    // client error ("Connection closed") on our side, though the server may
    // still carry it out. Never throws. Dropping the last owner of an idle
    // connection closes it too.
    virtual void close() = 0;
    // Ends the session at once and without the client's goodbye, so that the
    // server ends it too, rolling back its open transaction and abandoning a
    // statement (a COMMIT) still waiting there. Never throws.
    virtual void abort() { close(); }

    // Set by the service when it closed this connection itself: a statement
    // that failed for that reason is never sent again.
    bool closedByService() const { return m_closedByService; }
    void closeByService()
    {
        m_closedByService = true;
        close();
    }
    void abortByService()
    {
        m_closedByService = true;
        abort();
    }

private:
    bool m_closedByService = false;
};

using DbConnectionFactory = std::function<std::shared_ptr<DbConnection>()>;
