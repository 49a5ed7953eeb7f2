#pragma once

#include "infra/async.h"
#include "infra/db_connection.h"
#include "infra/db_error.h"
#include "infra/result_set.h"
#include "infra/db_settings.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The only road from the program to its database: one connection for every
// page, statements one at a time in the order they were handed in, a ping
// before each, a fresh connection when the old one went bad or sat idle, and
// one more try on a new connection for a statement lost to a connection fault
// or cancelled on the server when it ran out of its time.
// A change (the statements of one Transaction::Scope, from its START to its
// COMMIT or ROLLBACK) runs on the connection its START ran on, or fails; no
// statement of anybody else reaches the server while it is open or opening
// beside it, and only the change's own START failure, COMMIT or ROLLBACK ends
// it.
class MySQLService {
public:
    using Clock = std::function<std::chrono::microseconds()>;

    static MySQLService &instance();

    // One statement with :name parameters. Throws DbError. While a
    // transaction is open, a statement that is not the transaction's own
    // waits until it has closed.
    QCoro::Task<ResultSet> execute(QString sql, QVariantMap params = {});
    // A statement of the transaction of `owner` (Transaction::Scope).
    QCoro::Task<ResultSet> executeAs(quint64 owner, QString sql, QVariantMap params = {});
    // Keeps the connection warm: pings it, replacing a stale or broken one.
    // Never fails.
    QCoro::Task<void> warmUp();

    bool inTransaction() const { return m_inTransaction; }
    static bool isConnectionError(const DbError &error);

    void configure(const DatabaseSettings &database, const TimeLimits &limits);
    // Seams for tests: another client, a clock that can be moved by hand.
    void setConnectionFactory(DbConnectionFactory factory);
    void setClock(Clock clock);
    // Forgets the connection and every state, as at program start.
    void forget();

private:
    MySQLService();

    QCoro::Task<std::shared_ptr<DbConnection>> getConnection();
    QCoro::Task<std::shared_ptr<DbConnection>> createConnection();
    void resetConnection();
    // Statements handed in from now on no longer wait for those before.
    void resetQueue()
    {
        m_queue.reset();
        ++m_queueResets;
    }
    void dropTransactionConnection();
    QCoro::Task<void> changeEnded();
    // Whose change holds the service, if anybody's.
    bool holds(quint64 owner) const { return m_transactionHolder == owner; }
    bool heldByAnother(quint64 owner) const { return m_transactionHolder && *m_transactionHolder != owner; }
    // A change's START may run beside a statement handed to the queue in
    // `turn`: one of another owner holds the service, and its START was
    // queued in a later turn, or would be if handed in now (the queue was
    // reset since).
    bool newerChangeUnderWay(quint64 owner, quint64 turn) const
    {
        return heldByAnother(owner) && m_startTurn.value_or(m_queueResets) > turn;
    }
    QCoro::Task<void> waitForNewerChange(quint64 owner, quint64 turn);
    // A statement of the open change, which may only be written where its
    // START ran. Its ROLLBACK goes wherever the service is connected: no
    // transaction is open on any other connection.
    bool boundToTheChange(quint64 owner, const QString &sql) const;
    bool changeKeepsItsConnection(const std::shared_ptr<DbConnection> &connection) const
    {
        return m_transactionConnection && connection == m_transactionConnection && connection == m_connection;
    }
    // START's connection was replaced under the change: its session is
    // ended, so that nothing of the change is kept there.
    DbError changeLostItsConnection();
    QCoro::Task<ResultSet> ping(std::shared_ptr<DbConnection> connection);
    void pingEnded(const DbConnection *connection);
    QCoro::Task<void> closeOncePingsEnd(std::shared_ptr<DbConnection> connection);
    // How one send of a statement ended.
    struct Attempt {
        std::optional<ResultSet> result;
        std::optional<DbError> error;
        // Out of its time and surely not carried out: interrupted on the
        // server, or withdrawn before it was written.
        bool cancelled = false;
        // Sent as a statement of an open transaction (its START included).
        bool ofTransaction = false;
        // Not sent: a change started beside it, to be waited out first.
        bool overtaken = false;
        // Its own answer, an OK or the server's error, was read from its
        // connection: a COMMIT or ROLLBACK so answered closed the
        // transaction on the server.
        bool answered = false;
        // Stopped by the server at the session's bound, and so answered: no
        // statement of ours is left on its connection.
        bool pastTheBound = false;
    };
    // Who handed a statement in, and the queue turn it was handed to.
    struct Turn {
        quint64 owner = 0;
        quint64 queued = 0;
    };
    QCoro::Task<ResultSet> runStatement(Turn turn, QString sql, QString text);
    QCoro::Task<Attempt> takeConnectionAndSend(Turn turn, QString sql, QString text,
                                               std::shared_ptr<DbConnection> &connection,
                                               std::optional<DbError> refuseWith = {});
    QCoro::Task<Attempt> sendOnce(Turn turn, std::shared_ptr<DbConnection> connection, QString sql, QString text);
    QCoro::Task<Attempt> cancelStatement(std::shared_ptr<DbConnection> connection, Async::Shared<ResultSet> answer);
    QCoro::Task<Attempt> endTransaction(std::shared_ptr<DbConnection> connection, QString sql,
                                        Async::Shared<ResultSet> answer);
    QCoro::Task<bool> killOnServer(QString kill, QDeadlineTimer deadline);
    void retire(const std::shared_ptr<DbConnection> &connection);
    void closeOnceDone(const std::shared_ptr<DbConnection> &connection);
    // `answeredOn`: where the statement's own answer was read, if anywhere.
    void noteFinished(quint64 owner, const QString &sql, bool succeeded,
                      const std::shared_ptr<DbConnection> &answeredOn = {});
    void endChange(const std::shared_ptr<DbConnection> &closedOn);
    void endUnansweredStart(const QString &sql, const Attempt &attempt,
                            const std::shared_ptr<DbConnection> &connection);
    void releaseTransactionHold();
    std::chrono::microseconds now() const;

    DatabaseSettings m_database;
    TimeLimits m_limits;
    DbConnectionFactory m_factory;
    Clock m_clock;

    std::shared_ptr<DbConnection> m_connection;
    std::optional<Async::Shared<std::shared_ptr<DbConnection>>> m_pendingConnect;
    Async::AsyncQueue m_queue;
    // Counts the queue's resets: a turn that began before one no longer
    // keeps the statements handed in after it waiting.
    quint64 m_queueResets = 0;
    std::optional<std::chrono::microseconds> m_lastUsed;
    bool m_inTransaction = false;
    // The connection on which the open transaction's START ran; kept, so
    // that its session can be ended when the change cannot go on there.
    std::shared_ptr<DbConnection> m_transactionConnection;
    // The owner whose transaction is open or being opened; statements of any
    // other owner wait for `m_transactionClosed`.
    std::optional<quint64> m_transactionHolder;
    // The queue turn its START was handed to, once it was.
    std::optional<quint64> m_startTurn;
    Async::Shared<Async::Nothing> m_transactionClosed;
    // Pings under way on each connection that has any, and, once somebody
    // waits for them to end, how to wake it.
    struct PingsUnderWay {
        int running = 0;
        std::optional<Async::Shared<Async::Nothing>> ended;
    };
    QHash<const DbConnection *, PingsUnderWay> m_pingsUnderWay;
};
