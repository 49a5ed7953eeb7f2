#include "infra/mysql_service.h"

#include "infra/mariadb_connection.h"
#include "infra/sql_params.h"

namespace {

const QString kStart = QStringLiteral("START TRANSACTION;");
const QString kCommit = QStringLiteral("COMMIT;");
const QString kRollback = QStringLiteral("ROLLBACK;");
const QString kPing = QStringLiteral("SELECT 1");
// The server's answer to a statement that KILL QUERY stopped.
constexpr unsigned int kInterrupted = 1317;
// The server's answer to a statement it stopped itself at the session's
// bound: it did nothing, whoever asked.
constexpr unsigned int kPastTheBound = 1969;

bool isServerError(const DbError &error, unsigned int code)
{
    return error.kind() == DbError::Kind::Server && error.code() == code;
}

std::chrono::microseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

MySQLService &MySQLService::instance()
{
    static MySQLService service;
    return service;
}

MySQLService::MySQLService() : m_factory(makeMariaDbConnection), m_clock(steadyNow) {}

void MySQLService::configure(const DatabaseSettings &database, const TimeLimits &limits)
{
    m_database = database;
    m_limits = limits;
}

void MySQLService::setConnectionFactory(DbConnectionFactory factory)
{
    m_factory = factory ? std::move(factory) : DbConnectionFactory(makeMariaDbConnection);
}

void MySQLService::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadyNow);
}

void MySQLService::forget()
{
    if (m_connection)
        m_connection->closeByService();
    m_connection.reset();
    m_pendingConnect.reset();
    m_lastUsed.reset();
    m_inTransaction = false;
    m_transactionConnection.reset();
    releaseTransactionHold();
    resetQueue();
}

std::chrono::microseconds MySQLService::now() const
{
    return m_clock();
}

bool MySQLService::isConnectionError(const DbError &error)
{
    const QString text = error.text().toLower();
    static const char *const words[] = {"connection", "socket", "closed", "timeout", "broken pipe"};
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

void MySQLService::noteFinished(quint64 owner, const QString &sql, bool succeeded,
                                const std::shared_ptr<DbConnection> &answeredOn)
{
    // Another owner's COMMIT or ROLLBACK closes nothing of the change that
    // holds the service.
    if (!holds(owner))
        return;
    if (sql == kStart && succeeded) {
        m_inTransaction = true;
        m_transactionConnection = answeredOn;
    } else if (sql == kStart || sql == kCommit || sql == kRollback) {
        // A START that failed opened nothing; a COMMIT or ROLLBACK ends the
        // change however it went.
        endChange(answeredOn);
    }
}

void MySQLService::endChange(const std::shared_ptr<DbConnection> &closedOn)
{
    // The server has closed the transaction only where the COMMIT or
    // ROLLBACK was answered on START's connection. Anywhere else START's
    // session may still hold it open, for whatever comes next to run inside
    // and a later START to commit: it is ended before anyone waiting for the
    // hold can write to it, and that connection is never written to again.
    if (auto connection = std::exchange(m_transactionConnection, nullptr);
        connection && (connection != closedOn || connection != m_connection)) {
        if (connection == m_connection)
            dropTransactionConnection();
        else
            connection->abortByService();
    }
    m_inTransaction = false;
    releaseTransactionHold();
}

void MySQLService::releaseTransactionHold()
{
    m_transactionHolder.reset();
    m_startTurn.reset();
    // Fresh before the old one wakes its waiters: one of them may open the
    // next transaction at once.
    Async::Shared<Async::Nothing> closed = std::exchange(m_transactionClosed, Async::Shared<Async::Nothing>());
    closed.resolve({});
}

QCoro::Task<void> MySQLService::changeEnded()
{
    Async::Shared<Async::Nothing> closed = m_transactionClosed;
    co_await closed;
}

QCoro::Task<void> MySQLService::waitForNewerChange(quint64 owner, quint64 turn)
{
    while (newerChangeUnderWay(owner, turn))
        co_await changeEnded();
}

bool MySQLService::boundToTheChange(quint64 owner, const QString &sql) const
{
    return m_inTransaction && holds(owner) && sql != kRollback;
}

DbError MySQLService::changeLostItsConnection()
{
    if (auto connection = std::exchange(m_transactionConnection, nullptr))
        connection->abortByService();
    return DbError(DbError::Kind::Client,
                   QStringLiteral("the connection of the open transaction was replaced; nothing more was sent"));
}

// No result built (the callers drop its answer); the run holds its connection
// for as long as it lasts. Counted until its caller has its answer or gave up
// on it, so that a connection can be closed under no caller's ping.
QCoro::Task<ResultSet> MySQLService::ping(std::shared_ptr<DbConnection> connection)
{
    ++m_pingsUnderWay[connection.get()].running;
    struct Ended {
        MySQLService &service;
        const DbConnection *connection;
        ~Ended() { service.pingEnded(connection); }
    } ended{*this, connection.get()};
    co_return co_await Async::withTimeLimit(connection->runUnread(kPing), m_limits.pingMs, QStringLiteral("ping"));
}

void MySQLService::pingEnded(const DbConnection *connection)
{
    const auto it = m_pingsUnderWay.find(connection);
    if (it == m_pingsUnderWay.end() || --it->running > 0)
        return;
    const std::optional<Async::Shared<Async::Nothing>> ended = std::move(it->ended);
    m_pingsUnderWay.erase(it);
    // Woken from the event loop: a health check hands the same connection
    // its second ping as soon as its first has answered.
    if (ended)
        QTimer::singleShot(0, [ended = *ended]() mutable { ended.resolve({}); });
}

// With close(), not closeByService(): a statement whose connection the
// service closed is never sent again, and this one surely did nothing.
QCoro::Task<void> MySQLService::closeOncePingsEnd(std::shared_ptr<DbConnection> connection)
{
    for (auto it = m_pingsUnderWay.find(connection.get()); it != m_pingsUnderWay.end();
         it = m_pingsUnderWay.find(connection.get())) {
        if (!it->ended)
            it->ended.emplace();
        const Async::Shared<Async::Nothing> ended = *it->ended;
        co_await ended;
    }
    connection->close();
}

QCoro::Task<ResultSet> MySQLService::execute(QString sql, QVariantMap params)
{
    return executeAs(0, std::move(sql), std::move(params));
}

QCoro::Task<ResultSet> MySQLService::executeAs(quint64 owner, QString sql, QVariantMap params)
{
    // Parameters first: a missing value fails before anything reaches the server.
    const QString text = SqlParams::bind(sql, params);

    // Held before the health check, so that the check runs on the connection
    // as the transaction left it.
    while (heldByAnother(owner))
        co_await changeEnded();
    if (sql == kStart)
        m_transactionHolder = owner;

    // Health check, outside the queue.
    try {
        auto connection = co_await getConnection();
        co_await ping(connection);
    } catch (const DbError &) {
        if (m_inTransaction) {
            // Unsent, a COMMIT or ROLLBACK ends its change with START's
            // session.
            noteFinished(owner, sql, false);
            throw;
        }
        resetConnection();
    }

    // A change that took the hold during our health check and has already
    // handed its START to the queue goes first; one whose START is still in
    // its own health check queues behind us.
    while (heldByAnother(owner) && m_startTurn)
        co_await changeEnded();

    const Turn turn{owner, m_queueResets};
    if (sql == kStart && holds(owner))
        m_startTurn = turn.queued;
    // Named, not a temporary: GCC 12 destroys a lambda temporary of a co_await
    // expression twice.
    auto task = [this, turn, sql, text]() { return runStatement(turn, sql, text); };
    ResultSet result = co_await m_queue.run<ResultSet>(std::move(task));
    co_return result;
}

QCoro::Task<ResultSet> MySQLService::runStatement(Turn turn, QString sql, QString text)
{
    std::optional<DbError> firstError;
    bool cancelled = false;
    std::shared_ptr<DbConnection> connection;
    std::optional<Attempt> first;
    try {
        first = co_await takeConnectionAndSend(turn, sql, text, connection);
    } catch (const DbError &e) {
        firstError = e;
    }
    if (first) {
        if (first->result) {
            m_lastUsed = now();
            noteFinished(turn.owner, sql, true, connection);
            co_return std::move(*first->result);
        }
        firstError = *first->error;
        cancelled = first->cancelled;
        // A statement of a transaction (its START included) is never sent
        // twice; one that ran out of its time without being surely stopped
        // may still be carried out, and so may one whose connection we
        // closed under it.
        if ((firstError->kind() == DbError::Kind::Timeout && (!cancelled || first->ofTransaction))
            || connection->closedByService()) {
            noteFinished(turn.owner, sql, false);
            throw *firstError;
        }
    }

    // The open change's own statements are never sent twice; another
    // owner's lost statement waits for that change below.
    const bool ofOpenChange = m_inTransaction && holds(turn.owner);
    if (!cancelled && (!isConnectionError(*firstError) || ofOpenChange)) {
        if (first)
            endUnansweredStart(sql, *first, connection);
        noteFinished(turn.owner, sql, false, first && first->answered ? connection : nullptr);
        throw *firstError;
    }

    try {
        // Sent again, a stopped statement would land inside the change that
        // opened a transaction meanwhile, or is opening one now (after a
        // ping's time-out let it past the queue), and be committed or rolled
        // back with it. A START still behind it in the queue comes after it.
        // A lost one was never carried out: it waits for that change to end.
        std::optional<DbError> refuseWith;
        if (cancelled) {
            if (newerChangeUnderWay(turn.owner, turn.queued))
                throw *firstError;
            refuseWith = firstError;
            // Stopped by the server, the statement has left its connection,
            // which still holds a slot on the server until it is closed (held
            // here, it is not closed as its last owner lets go): on a full
            // server the resend could not connect. Closed under other
            // callers' pings, it would fail their health checks, and they
            // would reset the queue.
            if (first->pastTheBound)
                co_await closeOncePingsEnd(connection);
        } else {
            co_await waitForNewerChange(turn.owner, turn.queued);
            // A stopped statement's connection is already retired; the queue
            // keeps its order, so what was handed in later still waits.
            resetConnection();
        }
        std::shared_ptr<DbConnection> second;
        Attempt again = co_await takeConnectionAndSend(turn, sql, text, second, refuseWith);
        if (!again.result) {
            endUnansweredStart(sql, again, second);
            throw *again.error;
        }
        m_lastUsed = now();
        noteFinished(turn.owner, sql, true, second);
        co_return std::move(*again.result);
    } catch (const DbError &) {
        noteFinished(turn.owner, sql, false);
        throw;
    }
}

// A START given up on with the client's own error, not the server's, may
// still run there and open a transaction, for whatever comes next on that
// connection to run inside: its session is ended before the caller is told,
// and it is never written to again. One out of its time was already ended.
void MySQLService::endUnansweredStart(const QString &sql, const Attempt &attempt,
                                      const std::shared_ptr<DbConnection> &connection)
{
    if (sql != kStart || !attempt.error || attempt.error->kind() != DbError::Kind::Client)
        return;
    if (connection == m_connection)
        dropTransactionConnection();
    else
        connection->abortByService();
}

// Takes the connection current once no other change can run beside this
// turn, and sends there; again, should one have started meanwhile. With
// `refuseWith`, it fails with that rather than wait.
QCoro::Task<MySQLService::Attempt> MySQLService::takeConnectionAndSend(Turn turn, QString sql, QString text,
                                                                      std::shared_ptr<DbConnection> &connection,
                                                                      std::optional<DbError> refuseWith)
{
    for (;;) {
        if (refuseWith && newerChangeUnderWay(turn.owner, turn.queued))
            throw *refuseWith;
        co_await waitForNewerChange(turn.owner, turn.queued);
        connection = co_await getConnection();
        Attempt attempt = co_await sendOnce(turn, connection, sql, text);
        if (!attempt.overtaken)
            co_return attempt;
    }
}

// The caller notes the connection used once it has answered.
QCoro::Task<MySQLService::Attempt> MySQLService::sendOnce(Turn turn, std::shared_ptr<DbConnection> connection,
                                                         QString sql, QString text)
{
    Attempt attempt;
    // Looked at once more with nothing between the look and the write: a
    // health check's reset may have let a change start beside this turn
    // while it took its connection.
    if (newerChangeUnderWay(turn.owner, turn.queued)) {
        attempt.overtaken = true;
        co_return attempt;
    }
    if (boundToTheChange(turn.owner, sql) && !changeKeepsItsConnection(connection)) {
        attempt.error = changeLostItsConnection();
        attempt.ofTransaction = true;
        co_return attempt;
    }
    // Noted as it is handed over, not read at its time-out: by then the
    // queue may have been reset and another change's transaction opened on
    // another connection.
    const bool ofTransaction = holds(turn.owner) && (sql == kStart || m_inTransaction);
    auto ticket = std::make_shared<CommandTicket>();
    Async::Shared<ResultSet> answer = Async::start(connection->runWithdrawable(text, ticket));
    if (!co_await Async::waitWithin(answer, m_limits.statementMs)) {
        // Out of time. One still waiting for its turn behind another's ping
        // is taken back, and surely never carried out; one that reached the
        // server is told to stop there, so that what the caller is told is
        // what it did.
        const bool withdrawn = ticket->withdraw();
        if (ofTransaction) {
            attempt = co_await endTransaction(std::move(connection), std::move(sql), std::move(answer));
        } else if (withdrawn) {
            retire(connection);
            attempt.error = Async::detail::timedOut(QStringLiteral("statement"), m_limits.statementMs);
            attempt.cancelled = true;
        } else {
            attempt = co_await cancelStatement(std::move(connection), std::move(answer));
        }
        attempt.ofTransaction = ofTransaction;
        // A change's statement is never sent twice, whatever stopped it.
        attempt.cancelled = attempt.cancelled && !ofTransaction;
        co_return attempt;
    }
    attempt.ofTransaction = ofTransaction;
    attempt.answered = true;
    try {
        attempt.result = co_await answer;
    } catch (const DbError &e) {
        attempt.error = e;
        attempt.answered = e.kind() == DbError::Kind::Server;
        // Stopped by the server at the session's bound, before the desk's
        // own limit ran out (its timer late on a busy machine): done nothing,
        // and, outside a change, sent once more like a cancel the server
        // confirmed, on a connection of its own.
        if (!ofTransaction && isServerError(e, kPastTheBound)) {
            retire(connection);
            attempt.error = Async::detail::timedOut(QStringLiteral("statement"), m_limits.statementMs);
            attempt.cancelled = true;
            attempt.pastTheBound = true;
        }
    }
    co_return attempt;
}

QCoro::Task<MySQLService::Attempt> MySQLService::cancelStatement(std::shared_ptr<DbConnection> connection,
                                                                Async::Shared<ResultSet> answer)
{
    const QDeadlineTimer deadline(m_limits.pingMs, Qt::PreciseTimer);
    // Never used again: a late KILL QUERY could interrupt its next statement.
    retire(connection);
    Attempt attempt;
    attempt.error = Async::detail::timedOut(QStringLiteral("statement"), m_limits.statementMs);
    // With no KILL made (no session id, no side connection, the KILL refused
    // or unanswered) the statement may still answer within the cancel's
    // time, and what it answers is what it did.
    const quint64 id = connection->sessionId();
    const bool killed = id != 0 && co_await killOnServer(QStringLiteral("KILL QUERY %1").arg(id), deadline);
    if (!co_await Async::waitWithin(answer, int(deadline.remainingTime())))
        co_return attempt;
    // Only the server's own word that it was interrupted proves it was not
    // carried out; a lost connection or any other error proves nothing. Its
    // "interrupted" counts only after our own KILL: without one it stopped
    // for a reason of its own.
    try {
        attempt.result = co_await answer;
        attempt.error.reset();
    } catch (const DbError &e) {
        attempt.pastTheBound = isServerError(e, kPastTheBound);
        attempt.cancelled = (killed && isServerError(e, kInterrupted)) || attempt.pastTheBound;
    }
    co_return attempt;
}

QCoro::Task<MySQLService::Attempt> MySQLService::endTransaction(std::shared_ptr<DbConnection> connection,
                                                               QString sql, Async::Shared<ResultSet> answer)
{
    const QDeadlineTimer deadline(m_limits.pingMs, Qt::PreciseTimer);
    Attempt attempt;
    attempt.error = Async::detail::timedOut(QStringLiteral("statement"), m_limits.statementMs);
    // Ending the session makes the server roll the transaction back and
    // free its rows now; a statement merely abandoned would keep them
    // locked until its own lock wait ran out.
    const quint64 id = connection->sessionId();
    const bool killed = id != 0 && co_await killOnServer(QStringLiteral("KILL %1").arg(id), deadline);
    // A COMMIT's own answer says whether it was stored, KILL or no KILL.
    const bool answered = killed || sql == kCommit ? co_await Async::waitWithin(answer, int(deadline.remainingTime()))
                                                   : answer.isDone();
    if (sql == kCommit && answered) {
        // The COMMIT answers for itself: an OK came before the KILL (or
        // with none) and the change is stored; an error, the server's own
        // bound among them, or a closed stream, it was rolled back.
        try {
            attempt.result = co_await answer;
            attempt.error.reset();
        } catch (const DbError &) {
        }
    }
    if (connection == m_connection)
        dropTransactionConnection();
    else
        connection->abortByService();
    co_return attempt;
}

// Over a connection of its own, never the service's: the service's is busy
// with the statement to stop. Within `deadline`, connect included.
QCoro::Task<bool> MySQLService::killOnServer(QString kill, QDeadlineTimer deadline)
{
    auto side = m_factory();
    bool accepted = false;
    try {
        ConnectOptions options;
        options.limitMs = int(deadline.remainingTime());
        options.forCancel = true;
        if (options.limitMs > 0) {
            co_await Async::withTimeLimit(side->open(m_database, options), options.limitMs,
                                          QStringLiteral("cancel connect"));
            const int left = int(deadline.remainingTime());
            if (left > 0) {
                co_await Async::withTimeLimit(side->run(kill), left, QStringLiteral("cancel"));
                accepted = true;
            }
        }
    } catch (const DbError &) {
    }
    side->close();
    co_return accepted;
}

QCoro::Task<std::shared_ptr<DbConnection>> MySQLService::getConnection()
{
    if (m_connection) {
        const bool fresh = m_inTransaction || !m_lastUsed
            || now() - *m_lastUsed <= std::chrono::seconds(m_limits.idleS);
        if (fresh) {
            auto connection = m_connection;
            try {
                co_await ping(connection);
                co_return connection;
            } catch (const DbError &) {
                if (m_inTransaction)
                    throw;
            }
        }
        resetConnection();
    }

    if (m_pendingConnect) {
        auto pending = *m_pendingConnect;
        auto connection = co_await pending;
        co_return connection;
    }

    Async::Shared<std::shared_ptr<DbConnection>> pending;
    m_pendingConnect = pending;
    std::shared_ptr<DbConnection> connection;
    try {
        connection = co_await createConnection();
    } catch (...) {
        if (m_pendingConnect && *m_pendingConnect == pending)
            m_pendingConnect.reset();
        QTimer::singleShot(0, [pending, error = std::current_exception()]() mutable { pending.reject(error); });
        throw;
    }
    if (m_pendingConnect && *m_pendingConnect == pending)
        m_pendingConnect.reset();
    if (!m_connection) {
        m_connection = connection;
        m_lastUsed = now();
    }
    // The others who waited for this connect go on after us, so that calls
    // made together reach the queue in the order they were made.
    QTimer::singleShot(0, [pending, connection]() mutable { pending.resolve(connection); });
    co_return connection;
}

QCoro::Task<std::shared_ptr<DbConnection>> MySQLService::createConnection()
{
    auto connection = m_factory();
    try {
        ConnectOptions options;
        options.limitMs = m_limits.connectMs;
        options.idleTransactionS = m_limits.serverIdleTransactionS();
        options.lockWaitS = m_limits.lockWaitS();
        options.statementBoundMs = m_limits.serverStatementBoundMs();
        co_await Async::withTimeLimit(connection->open(m_database, options),
                                      m_limits.connectMs, QStringLiteral("connect"));
    } catch (...) {
        connection->close();
        throw;
    }
    co_return connection;
}

// Detached, not closed: a statement still running on it finishes there and
// reports its own outcome (closing would abort it on our side while the
// server still applies it, and the retry would apply it twice). The
// connection closes when its last command lets go of it, or once a
// statement's time and its cancel have surely run out.
void MySQLService::closeOnceDone(const std::shared_ptr<DbConnection> &connection)
{
    std::weak_ptr<DbConnection> retired = connection;
    QTimer::singleShot(m_limits.statementMs + 2 * m_limits.pingMs, [retired] {
        if (auto stuck = retired.lock())
            stuck->closeByService();
    });
}

void MySQLService::retire(const std::shared_ptr<DbConnection> &connection)
{
    if (connection != m_connection)
        return; // already replaced, and its close is already due
    m_connection.reset();
    m_lastUsed.reset();
    closeOnceDone(connection);
}

void MySQLService::resetConnection()
{
    if (auto connection = std::exchange(m_connection, nullptr))
        closeOnceDone(connection);
    m_pendingConnect.reset();
    m_lastUsed.reset();
    resetQueue();
}

void MySQLService::dropTransactionConnection()
{
    // Ended at once, not detached: the server rolls back the open
    // transaction of a session that ends (a COMMIT already received there
    // may still finish just after), and nothing of a transaction is ever
    // sent again.
    if (auto connection = std::exchange(m_connection, nullptr))
        connection->abortByService();
    m_pendingConnect.reset();
    m_lastUsed.reset();
    resetQueue();
}

QCoro::Task<void> MySQLService::warmUp()
{
    try {
        auto connection = co_await getConnection();
        co_await ping(connection);
    } catch (const DbError &) {
        if (!m_inTransaction)
            resetConnection();
    } catch (...) {
    }
}
