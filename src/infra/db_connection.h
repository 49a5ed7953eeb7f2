#pragma once

#include "infra/db_settings.h"
#include "infra/result_set.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// How a connection is opened.
struct ConnectOptions {
    // From the TCP connect to the end of the sign-in.
    int limitMs = 10000;
    // Seconds a MariaDB server lets this session sit idle inside a
    // transaction before it ends it; 0 leaves the server's own setting.
    int idleTransactionS = 0;
    // Seconds a statement of this session waits for another's row or table
    // lock; 0 leaves the server's own (50 s and a day). A desk that is gone
    // while its statement waits there would hold its own rows that long.
    int lockWaitS = 0;
    // Milliseconds after which a MariaDB server interrupts any statement of
    // this session itself (error 1969, nothing of it done); 0 sets none. A
    // desk whose cancel cannot reach the server still learns from the server
    // that the statement did nothing.
    int statementBoundMs = 0;
    // A connection that only sends one KILL for the service: no session
    // statement, as nothing it sends depends on the collation.
    bool forCancel = false;
};

// A caller's hold on one command handed to a connection. Until the command's
// turn has come there (it may wait behind another caller's ping), the caller
// can withdraw it, and then it is never written.
class CommandTicket {
public:
    // By the caller: true when the command had not been written and now never
    // will be; false once it has been.
    bool withdraw()
    {
        if (m_started)
            return false;
        m_withdrawn = true;
        if (auto wake = std::exchange(m_wake, nullptr))
            wake();
        return true;
    }
    // By the connection, when the command's turn has come: false when it was
    // withdrawn, and then nothing is written.
    bool start()
    {
        m_wake = nullptr;
        if (m_withdrawn)
            return false;
        m_started = true;
        return true;
    }
    // By the connection while the command waits: how to end that wait.
    void whileWaiting(std::function<void()> wake) { m_wake = std::move(wake); }
    bool withdrawn() const { return m_withdrawn; }

private:
    bool m_started = false;
    bool m_withdrawn = false;
    std::function<void()> m_wake;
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
    // run() for a command its caller may withdraw while it waits for its
    // turn (see CommandTicket); a withdrawn one fails without being written.
    // A client whose commands never wait writes it at once.
    virtual QCoro::Task<ResultSet> runWithdrawable(QString sql, std::shared_ptr<CommandTicket> ticket)
    {
        ticket->start();
        return run(std::move(sql));
    }
    // The same round trip for a statement whose answer nobody reads (a
    // ping): a client may leave its result unbuilt and give an empty one.
    virtual QCoro::Task<ResultSet> runUnread(QString sql) { return run(std::move(sql)); }
    // Drops the connection at once: a command still under way fails with a
    // client error ("Connection closed") on our side, though the server may
    // still carry it out. Never throws. Dropping the last owner of an idle
    // connection closes it too.
    virtual void close() = 0;
    // Ends the session at once and without the client's goodbye, so that the
    // server ends it too and rolls back its open transaction. A COMMIT the
    // server has already received is not dropped with it: one that can
    // finish within about half a second of the cut is still stored, and its
    // answer never arrives. Never throws.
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
