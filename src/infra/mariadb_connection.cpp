#include "infra/mariadb_connection.h"

#include "infra/async.h"
#include "infra/db_error.h"
#include "infra/off_loop.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <mysql.h>
#include <openssl/err.h>

#include <cmath>
#include <deque>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#endif

namespace {

constexpr int kBusyWaitLimitMs = 10000;

struct ConnectJob;

class MariaDbConnection final : public DbConnection,
                                public std::enable_shared_from_this<MariaDbConnection> {
public:
    ~MariaDbConnection() override { close(); }

    QCoro::Task<void> open(DatabaseSettings settings, ConnectOptions options) override;
    quint64 sessionId() const override { return m_sessionId; }
    QCoro::Task<ResultSet> run(QString sql) override { return command(std::move(sql), true, nullptr); }
    QCoro::Task<ResultSet> runWithdrawable(QString sql, std::shared_ptr<CommandTicket> ticket) override
    {
        return command(std::move(sql), true, std::move(ticket));
    }
    QCoro::Task<ResultSet> runUnread(QString sql) override { return command(std::move(sql), false, nullptr); }
    void close() override;
    void abort() override;

private:
    // Waits for what the library's status bits name; returns what happened.
    Async::Shared<int> waitFor(int status);
    void wake(int happened);
    QCoro::Task<ResultSet> command(QString sql, bool readRows, std::shared_ptr<CommandTicket> ticket);
    QCoro::Task<void> waitForTurn(const std::shared_ptr<CommandTicket> &ticket);
    void release();

    DbError lastError(const char *fallback) const;
    void ensureNotifiers();
    void disarm();
    void checkOpen() const;

    MYSQL *m_mysql = nullptr;
    quint64 m_sessionId = 0;
    qintptr m_fd = -1;
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier *)> m_read{nullptr, nullptr};
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier *)> m_write{nullptr, nullptr};
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier *)> m_except{nullptr, nullptr};
    std::shared_ptr<QTimer> m_libTimer;
    Async::Shared<int> m_wake;
    bool m_waiting = false;
    bool m_busy = false;
    bool m_closed = false;
    struct Waiter {
        Async::Shared<Async::Nothing> turn;
    };
    std::deque<Waiter> m_queue;
    std::optional<Async::Shared<std::shared_ptr<ConnectJob>>> m_connecting;
    QString m_unreadSql;
    QByteArray m_unreadText;
};

void deleteNotifierLater(QSocketNotifier *n)
{
    if (n) {
        n->setEnabled(false);
        Async::detail::deleteSoon(n);
    }
}

// OpenSSL reads its verdict on a TLS read from this thread's error queue:
// what another connection's failure left there (the connect thread no longer
// clears it for us) would fail a healthy command. Looked at first: clearing
// an empty queue walks all of it, on every command.
void clearTlsErrors()
{
    if (ERR_peek_error())
        ERR_clear_error();
}

DbError closedError()
{
    return DbError(DbError::Kind::Client, QStringLiteral("Connection closed"));
}

DbError withdrawnError()
{
    return DbError(DbError::Kind::Client, QStringLiteral("withdrawn before it was sent"));
}

DbError errorOf(MYSQL *mysql, const char *fallback)
{
    const unsigned int code = mysql_errno(mysql);
    const QString message = code ? QString::fromUtf8(mysql_error(mysql)) : QString::fromUtf8(fallback);
    // Codes from 2000 up are the client library's own (CR_*), below are the server's.
    const auto kind = (code >= 2000 || code == 0) ? DbError::Kind::Client : DbError::Kind::Server;
    return DbError(kind, message, code);
}

DbError MariaDbConnection::lastError(const char *fallback) const
{
    return m_mysql ? errorOf(m_mysql, fallback) : closedError();
}

void MariaDbConnection::checkOpen() const
{
    if (m_closed || !m_mysql)
        throw closedError();
}

void MariaDbConnection::ensureNotifiers()
{
    const qintptr fd = qintptr(mysql_get_socket(m_mysql));
    if (fd == m_fd && m_read)
        return;
    m_fd = fd;
    auto make = [this, fd](QSocketNotifier::Type type, int bit) {
        auto *n = new QSocketNotifier(fd, type);
        n->setEnabled(false);
        QObject::connect(n, &QSocketNotifier::activated, n, [this, bit]() { wake(bit); });
        return std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier *)>(n, deleteNotifierLater);
    };
    m_read = make(QSocketNotifier::Read, MYSQL_WAIT_READ);
    m_write = make(QSocketNotifier::Write, MYSQL_WAIT_WRITE);
    m_except = make(QSocketNotifier::Exception, MYSQL_WAIT_EXCEPT);
}

void MariaDbConnection::disarm()
{
    if (m_read) m_read->setEnabled(false);
    if (m_write) m_write->setEnabled(false);
    if (m_except) m_except->setEnabled(false);
    if (m_libTimer) m_libTimer->stop();
}

// Arms what the bits name; the command awaits the wake-up it gives.
Async::Shared<int> MariaDbConnection::waitFor(int status)
{
    checkOpen();
    m_wake.renew();
    m_waiting = true;
    if (status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT))
        ensureNotifiers();
    // Exactly what the bits name: a notifier still on from the last wait and
    // named again is left on (see wake()).
    if (m_read) {
        m_read->setEnabled(status & MYSQL_WAIT_READ);
        m_write->setEnabled(status & MYSQL_WAIT_WRITE);
        m_except->setEnabled(status & MYSQL_WAIT_EXCEPT);
    }
    if (status & MYSQL_WAIT_TIMEOUT) {
        if (!m_libTimer) {
            m_libTimer = Async::detail::makePreciseTimer();
            QObject::connect(m_libTimer.get(), &QTimer::timeout, [this]() { wake(MYSQL_WAIT_TIMEOUT); });
        }
        m_libTimer->start(int(mysql_get_timeout_value_ms(m_mysql)));
    }
    return m_wake;
}

// The command that waited goes on from here, inside the notifier's signal,
// and usually asks for its next wait before it returns: for the next answer
// of a command that came straight after. A notifier asked for again is not
// switched off and on (each switch registers or unregisters it with the
// event dispatcher); whatever nobody waits for any more goes off here.
void MariaDbConnection::wake(int happened)
{
    // The command it resumes may drop the last owner of this connection.
    const std::shared_ptr<MariaDbConnection> keep = weak_from_this().lock();
    m_waiting = false;
    if (m_libTimer)
        m_libTimer->stop();
    m_wake.resolve(happened);
    if (!m_waiting)
        disarm();
}

QCoro::Task<void> MariaDbConnection::waitForTurn(const std::shared_ptr<CommandTicket> &ticket)
{
    m_queue.push_back(Waiter{});
    Async::Shared<Async::Nothing> turn = m_queue.back().turn;
    if (ticket)
        ticket->whileWaiting([turn]() mutable { turn.reject(std::make_exception_ptr(withdrawnError())); });
    try {
        co_await Async::withTimeLimit(
            [](Async::Shared<Async::Nothing> t) -> QCoro::Task<void> { co_await t; }(turn),
            kBusyWaitLimitMs, QStringLiteral("waiting for a busy connection"));
    } catch (...) {
        if (ticket)
            ticket->whileWaiting(nullptr);
        // Gave up: a turn handed over meanwhile is passed on; one withdrawn,
        // or taken away by a close, was never this command's to pass on.
        if (turn.hasValue() && !m_closed)
            release();
        else
            std::erase_if(m_queue, [&](const Waiter &w) { return w.turn == turn; });
        throw;
    }
}

void MariaDbConnection::release()
{
    if (m_queue.empty()) {
        m_busy = false;
        return;
    }
    Waiter next = m_queue.front();
    m_queue.pop_front();
    next.turn.resolve({}); // stays busy: the turn passes directly
}

// The connect (TCP, TLS, sign-in) runs off the loop: the library's TLS
// handshake blocks even in its non-blocking mode, and a server that stalls
// there would freeze the window for the whole connect limit. The handle is
// the worker's until it comes back; one nobody waits for any more (closed,
// timed out, program ending) is closed where it ends.
struct ConnectJob {
    MYSQL *mysql = nullptr;
    bool connected = false;
    DbError error{DbError::Kind::Client, QString()};
};

QCoro::Task<void> MariaDbConnection::open(DatabaseSettings settings, ConnectOptions options)
{
    auto self = shared_from_this();
    static const bool libraryReady = [] {
        // Once, on this thread, before any connect thread touches the library.
        mysql_library_init(0, nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(libraryReady);
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        throw DbError(DbError::Kind::Client, QStringLiteral("out of memory"));
    mysql_options(mysql, MYSQL_OPT_NONBLOCK, nullptr);
    // The library's own limit ends a stalled handshake on the connect thread;
    // our caller's limit (the same length) ends the wait on the loop.
    const unsigned int connectSeconds = unsigned(std::max(1.0, std::ceil(options.limitMs / 1000.0)));
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectSeconds);
    const my_bool yes = 1;
    mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    const QByteArray ca = settings.caFile.toLocal8Bit();
    if (!ca.isEmpty())
        mysql_options(mysql, MYSQL_OPT_SSL_CA, ca.constData());
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const my_bool no = 0;
    mysql_options(mysql, MYSQL_OPT_RECONNECT, &no);

    auto job = std::make_shared<ConnectJob>();
    job->mysql = mysql;
    std::function<std::shared_ptr<ConnectJob>()> connect = [job, settings] {
        mysql_thread_init();
        const QByteArray host = settings.address.toUtf8();
        const QByteArray user = settings.account.toUtf8();
        const QByteArray pass = settings.password.toUtf8();
        const QByteArray db = settings.name.toUtf8();
        job->connected = mysql_real_connect(job->mysql, host.constData(), user.constData(), pass.constData(),
                                            db.isEmpty() ? nullptr : db.constData(), unsigned(settings.port), nullptr,
                                            0) != nullptr;
        if (!job->connected)
            job->error = errorOf(job->mysql, "connect failed");
        mysql_thread_end();
        return job;
    };
    std::function<void(std::shared_ptr<ConnectJob>)> drop = [](std::shared_ptr<ConnectJob> late) {
        mysql_close(std::exchange(late->mysql, nullptr));
    };
    Async::Shared<std::shared_ptr<ConnectJob>> done = Async::offLoop(std::move(connect), std::move(drop));
    m_connecting = done;
    std::shared_ptr<ConnectJob> finished = co_await done; // close() rejects it
    m_connecting.reset();
    if (m_closed) {
        mysql_close(finished->mysql);
        throw closedError();
    }
    m_mysql = std::exchange(finished->mysql, nullptr);
    if (!finished->connected) {
        const DbError error = finished->error;
        mysql_close(std::exchange(m_mysql, nullptr));
        throw error;
    }

#ifndef _WIN32
    // The library leaves the socket blocking after a TLS connect; every later
    // read would then stall the whole event loop.
    const int fd = int(mysql_get_socket(m_mysql));
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#endif
    // Taken now: once the session is lost, its id may be another's.
    m_sessionId = quint64(mysql_thread_id(m_mysql));
    if (options.forCancel)
        co_return;
    QString session = QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci");
    // A desk that goes silent inside a transaction (its link or its power
    // gone) would hold its rows until the server notices the dead link, hours
    // later; MariaDB can end such a session itself. MySQL has no such setting.
    const bool mariaDb = QByteArray(mysql_get_server_info(m_mysql)).contains("MariaDB");
    if (mariaDb && options.idleTransactionS > 0)
        session += QStringLiteral(", SESSION idle_transaction_timeout = %1").arg(options.idleTransactionS);
    // The server notices neither a closed nor a silent link of a session that
    // waits for a lock: the wait's own bound is what ends a desk gone there,
    // and the rows it had changed are free only then. Never longer than the
    // server's own.
    if (options.lockWaitS > 0)
        session += QStringLiteral(", SESSION innodb_lock_wait_timeout = LEAST(@@global.innodb_lock_wait_timeout, %1)"
                                  ", SESSION lock_wait_timeout = LEAST(@@global.lock_wait_timeout, %1)")
                       .arg(options.lockWaitS);
    // Where the desk's KILL cannot be made (no connection left for it), the
    // server's own bound still ends a statement held past the desk's limit,
    // and says so. A lower bound the server or the account set stays.
    if (mariaDb && options.statementBoundMs > 0) {
        const QString bound = QString::number(options.statementBoundMs / 1000.0, 'f', 3);
        session += QStringLiteral(", SESSION max_statement_time = IF(@@max_statement_time > 0, "
                                  "LEAST(@@max_statement_time, %1), %1)")
                       .arg(bound);
    }
    co_await run(session);
}

QCoro::Task<ResultSet> MariaDbConnection::command(QString sql, bool readRows, std::shared_ptr<CommandTicket> ticket)
{
    auto self = shared_from_this();
    checkOpen();
    // A statement run unread is the same ping every time: its text is made
    // once, not on every one of the three round trips of each statement.
    if (!readRows && sql != m_unreadSql) {
        m_unreadSql = sql;
        m_unreadText = sql.toUtf8();
    }
    const QByteArray text = readRows ? sql.toUtf8() : m_unreadText;
    if (m_busy)
        co_await waitForTurn(ticket);
    else
        m_busy = true;
    struct Release {
        MariaDbConnection *c;
        ~Release() { c->release(); }
    } releaseAfter{this};
    checkOpen();
    if (ticket && !ticket->start())
        throw withdrawnError();
    int err = 0;
    clearTlsErrors();
    int status = mysql_real_query_start(&err, m_mysql, text.constData(), static_cast<unsigned long>(text.size()));
    while (status) {
        const int happened = co_await waitFor(status);
        checkOpen();
        status = mysql_real_query_cont(&err, m_mysql, happened);
    }
    if (err)
        throw lastError("statement failed");

    MYSQL_RES *res = nullptr;
    clearTlsErrors();
    status = mysql_store_result_start(&res, m_mysql);
    while (status) {
        const int happened = co_await waitFor(status);
        checkOpen();
        status = mysql_store_result_cont(&res, m_mysql, happened);
    }
    if (!res) {
        if (mysql_field_count(m_mysql) != 0)
            throw lastError("reading the result failed");
        ResultSet changed;
        changed.affectedRows = qint64(mysql_affected_rows(m_mysql));
        co_return changed;
    }
    ResultSet result = readRows ? readMariaDbResult(res) : ResultSet();
    result.affectedRows = qint64(mysql_affected_rows(m_mysql));
    mysql_free_result(res);
    co_return result;
}

void MariaDbConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    disarm();
    m_read.reset();
    m_write.reset();
    m_except.reset();
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    // Whoever still waits on this connection learns that it is gone.
    if (m_connecting)
        std::exchange(m_connecting, std::nullopt)->reject(std::make_exception_ptr(closedError()));
    if (m_waiting) {
        m_waiting = false;
        m_wake.reject(std::make_exception_ptr(closedError()));
    }
    auto queue = std::move(m_queue);
    for (auto &w : queue)
        w.turn.reject(std::make_exception_ptr(closedError()));
}

void MariaDbConnection::abort()
{
#ifndef _WIN32
    if (m_mysql && !m_closed) {
        // A server that finds the library's goodbye waiting in the socket
        // takes the session for alive and lets a COMMIT held there go
        // through; a bare end of the stream makes it end the session.
        const int fd = int(mysql_get_socket(m_mysql));
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
        // The goodbye that close() still writes then meets a shut socket:
        // the broken pipe it raises is taken here, not by the program.
        sigset_t brokenPipe;
        sigset_t before;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
        close();
        const timespec now{0, 0};
        while (sigtimedwait(&brokenPipe, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
#endif
    close();
}

} // namespace

ResultSet readMariaDbResult(MYSQL_RES *res)
{
    ResultSet result;
    const unsigned int columnCount = mysql_num_fields(res);
    const MYSQL_FIELD *fields = mysql_fetch_fields(res);
    for (unsigned int i = 0; i < columnCount; ++i)
        result.columns << QString::fromUtf8(fields[i].name, int(fields[i].name_length));
    auto columns = std::make_shared<const QStringList>(result.columns);
    result.rows.reserve(qsizetype(mysql_num_rows(res)));
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *lengths = mysql_fetch_lengths(res);
        QList<std::optional<QString>> values;
        values.reserve(columnCount);
        for (unsigned int i = 0; i < columnCount; ++i) {
            if (row[i])
                values.append(QString::fromUtf8(row[i], qsizetype(lengths[i])));
            else
                values.append(std::nullopt);
        }
        result.rows.append(ResultRow(columns, std::move(values)));
    }
    return result;
}

std::shared_ptr<DbConnection> makeMariaDbConnection()
{
    return std::make_shared<MariaDbConnection>();
}
