/*
 * Gives database tests a throwaway database, blocking sessions beside it, and a tap on the
 * statements the service sends. A random-named database is made and filled over a set-up session,
 * and dropped over the same one at the end. useService() then points the service singleton at it
 * under the program's account. A StatementRecorder installs a connection factory whose wrappers
 * pass each statement on to a real connection; recorder and wrappers share one State, through
 * which hooks go in and logs come out. useService() replaces that factory with an empty one, so
 * make the recorder after calling it.
 */
#include "support/test_db.h"

#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"

#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QtGlobal>

#include <mysql.h>

#include <algorithm>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

namespace {

// An empty variable counts as unset; both throw with the variable's name in the message.
QString env(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string("tests need a database server: ") + name
                                 + " is not set (run scripts/run_tests.sh)");
    return value;
}

// Reads the error from the handle, so call it before another command on that handle replaces the
// error.
[[noreturn]] void fail(st_mysql *m, const QString &what)
{
    throw std::runtime_error(QString(what + QStringLiteral(": ") + QString::fromUtf8(mysql_error(m))).toStdString());
}

// The sessions allow several statements in one text, and each one leaves a result. All must be
// fetched before the next command, or the client answers that commands are out of sync.
void drainResults(st_mysql *m, const QString &what)
{
    do {
        // A null result is normal for a statement without columns, such as an INSERT; with columns
        // it means that fetching failed.
        if (MYSQL_RES *res = mysql_store_result(m))
            mysql_free_result(res);
        else if (mysql_field_count(m) != 0)
            fail(m, what);
    } while (mysql_next_result(m) == 0);
    // mysql_next_result() is -1 after the last result and positive on an error. Both end the loop,
    // so the error number tells them apart.
    if (mysql_errno(m))
        fail(m, what);
}

// The server script lets the OS user who started the server in over its
// socket without a password; the socket counts as a secure transport.
st_mysql *connectForSetUp(st_mysql *m, const QByteArray &database)
{
    const QByteArray socket = env("BRINDELL_TEST_DB_SOCKET").toLocal8Bit();
    const passwd *me = getpwuid(geteuid());
    const QByteArray user = me ? QByteArray(me->pw_name) : QByteArray("root");
    // For the host "localhost" the client library connects over the given socket, so port 0 plays
    // no part.
    return mysql_real_connect(m, "localhost", user.constData(), nullptr,
                              database.isEmpty() ? nullptr : database.constData(), 0, socket.constData(),
                              CLIENT_MULTI_STATEMENTS);
}

st_mysql *connectAsDesk(st_mysql *m, const QByteArray &database)
{
    const DatabaseSettings server = TestDatabase::serverSettings();
    const my_bool yes = 1;
    // These options act on the handshake, so they have to be set before mysql_real_connect().
    mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    const QByteArray ca = server.caFile.toLocal8Bit();
    mysql_options(m, MYSQL_OPT_SSL_CA, ca.constData());
    return mysql_real_connect(m, server.address.toUtf8().constData(), server.account.toUtf8().constData(),
                              server.password.toUtf8().constData(),
                              database.isEmpty() ? nullptr : database.constData(), unsigned(server.port), nullptr,
                              CLIENT_MULTI_STATEMENTS);
}

// Returns the rows of the first result only; later ones are fetched and freed so that the session
// can take its next command.
QList<QList<std::optional<QString>>> readRows(st_mysql *m, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())))
        fail(m, sql);
    QList<QList<std::optional<QString>>> out;
    MYSQL_RES *res = mysql_store_result(m);
    if (!res) {
        if (mysql_field_count(m))
            fail(m, sql);
        return out;
    }
    const unsigned int n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // The lengths belong to the row just fetched, so they are read anew for each row. With
        // them a value containing a zero byte is kept whole.
        const unsigned long *len = mysql_fetch_lengths(res);
        QList<std::optional<QString>> r;
        for (unsigned int i = 0; i < n; ++i)
            r.append(row[i] ? std::optional<QString>(QString::fromUtf8(row[i], qsizetype(len[i]))) : std::nullopt);
        out.append(r);
    }
    mysql_free_result(res);
    while (mysql_next_result(m) == 0) {
        if (MYSQL_RES *more = mysql_store_result(m))
            mysql_free_result(more);
    }
    return out;
}

// The first column of the first row ("" when there is none, "NULL" for NULL).
QString firstValue(const QList<QList<std::optional<QString>>> &rows)
{
    if (rows.isEmpty() || rows.first().isEmpty())
        return {};
    return rows.first().first().value_or(QStringLiteral("NULL"));
}

} // namespace

st_mysql *connectToServer(const QString &database, SessionAccount account)
{
    st_mysql *m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray name = database.toUtf8();
    const bool connected =
        account == SessionAccount::SetUp ? connectForSetUp(m, name) != nullptr : connectAsDesk(m, name) != nullptr;
    if (!connected) {
        // The message lives in the handle, so it is copied before mysql_close() frees it.
        const QString why = QString::fromUtf8(mysql_error(m));
        mysql_close(m);
        throw std::runtime_error(QString(QStringLiteral("connect: ") + why).toStdString());
    }
    return m;
}

DatabaseSettings TestDatabase::serverSettings()
{
    DatabaseSettings s;
    s.address = env("BRINDELL_TEST_DB_HOST");
    s.port = env("BRINDELL_TEST_DB_PORT").toInt();
    s.account = env("BRINDELL_TEST_DB_ACCOUNT");
    s.password = env("BRINDELL_TEST_DB_PASSWORD");
    s.caFile = env("BRINDELL_TEST_DB_CA");
    // The name stays empty because one server holds many test databases; settings() fills it in.
    s.name.clear();
    return s;
}

QString TestDatabase::serverBase()
{
    return env("BRINDELL_TEST_DB_BASE");
}

TestDatabase::TestDatabase()
{
    // 64 random bits as 16 hex digits, padded with zeros, keep test databases apart: 255 would
    // give t_00000000000000ff.
    m_name = QStringLiteral("t_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));

    // Connects without a database, since the one to use does not exist yet.
    m_admin = connectToServer(QString());
    exec(QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci"));
    exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(m_name));
    // From here on, unqualified table names in the schema and in exec() mean this database.
    exec(QStringLiteral("USE `%1`").arg(m_name));

    QString schemaPath = qEnvironmentVariable("BRINDELL_SCHEMA");
    if (schemaPath.isEmpty())
        schemaPath = QStringLiteral(BRINDELL_SOURCE_DIR "/db/schema.sql");
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error(QString(QStringLiteral("cannot read ") + schemaPath).toStdString());
    const QByteArray text = schema.readAll();
    // The whole schema goes out as one text. This call reports an error in its first statement;
    // errors in later ones appear only while the results are drained.
    if (mysql_real_query(m_admin, text.constData(), static_cast<unsigned long>(text.size())))
        fail(m_admin, QStringLiteral("loading the schema"));
    drainResults(m_admin, QStringLiteral("loading the schema"));
}

TestDatabase::~TestDatabase()
{
    if (!m_admin)
        return;
    try {
        // Other sessions go first: an open transaction that has used a table holds a metadata
        // lock, and DROP DATABASE would wait for it.
        killSessions();
        exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
    } catch (...) {
    }
    mysql_close(m_admin);
}

DatabaseSettings TestDatabase::settings() const
{
    DatabaseSettings s = serverSettings();
    s.name = m_name;
    return s;
}

void TestDatabase::useService(const TimeLimits &limits) const
{
    MySQLService &service = MySQLService::instance();
    // The service is one object for the whole process, so state, clock and factory from an earlier
    // test are replaced before the new settings go in.
    service.forget();
    service.setClock({});
    service.setConnectionFactory({});
    service.configure(settings(), limits);
}

// Takes one or more statements and throws on the first that fails; rows they return are thrown
// away.
void TestDatabase::exec(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_admin, text.constData(), static_cast<unsigned long>(text.size())))
        fail(m_admin, sql);
    drainResults(m_admin, sql);
}

QList<QList<std::optional<QString>>> TestDatabase::rows(const QString &sql)
{
    return readRows(m_admin, sql);
}

QString TestDatabase::scalar(const QString &sql)
{
    return firstValue(rows(sql));
}

// `where` is a bare SQL condition, put in as it stands: "branch = 'North'" on patientinfo sends
// SELECT COUNT(*) FROM `patientinfo` WHERE branch = 'North'.
int TestDatabase::count(const QString &table, const QString &where)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return scalar(sql).toInt();
}

void TestDatabase::killSessions()
{
    // The fixture's own session also has this database selected, so it must be left out or it
    // would kill itself.
    const auto ids = rows(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                                         "AND ID <> CONNECTION_ID()")
                              .arg(m_name));
    for (const auto &row : ids) {
        try {
            exec(QStringLiteral("KILL ") + row.first().value_or(QStringLiteral("0")));
        } catch (...) {
            // already gone
        }
    }
    // A killed session lingers until the server has ended its work; a test
    // that goes on at once could still see it answer.
    const QString left = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1'"
                                        " AND ID <> CONNECTION_ID()")
                             .arg(m_name);
    // Polls at most 200 times with 10 ms between, so the wait is bounded at about two seconds plus
    // the time of the queries.
    for (int i = 0; i < 200 && scalar(left) != QLatin1String("0"); ++i)
        QThread::msleep(10);
}

ServerSession::ServerSession(const QString &database, SessionAccount account)
    : m_mysql(connectToServer(database, account))
{
}

// A statement started with runAside() must have ended by now, since its thread uses this same
// handle.
ServerSession::~ServerSession()
{
    mysql_close(m_mysql);
}

// Hands a server error back as text instead of throwing, for example "1205: Lock wait timeout
// exceeded; try restarting transaction".
QString ServerSession::run(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    bool failed = mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0;
    if (!failed) {
        try {
            drainResults(m_mysql, sql);
        } catch (const std::runtime_error &) {
            // The exception's text is not needed: code and message are still on the handle and are
            // read below.
            failed = true;
        }
    }
    if (!failed)
        return {};
    return QStringLiteral("%1: %2").arg(mysql_errno(m_mysql)).arg(QString::fromUtf8(mysql_error(m_mysql)));
}

QString ServerSession::scalar(const QString &sql)
{
    return firstValue(readRows(m_mysql, sql));
}

std::future<QString> ServerSession::runAside(const QString &sql)
{
    // Without launch::async the call might be put off until the future is asked, and the statement
    // would not be waiting on the server meanwhile. The future's destructor blocks until the
    // thread ends, so the caller has to keep it.
    return std::async(std::launch::async, [this, sql] {
        // The client library keeps data per thread, so set-up and release both happen on the
        // thread that runs the statement.
        mysql_thread_init();
        QString error = run(sql);
        mysql_thread_end();
        return error;
    });
}

namespace {

// The ping is matched as a whole text, so "SELECT 1;" or "SELECT 1 FROM t" still counts as a
// caller's statement.
bool isCallerStatement(const QString &sql)
{
    return sql != QLatin1String("SELECT 1") && !sql.startsWith(QLatin1String("SET NAMES utf8mb4"));
}

// Passes each operation to a real connection and notes it in the shared State. It has to be owned
// by a shared_ptr, as the recorder's factory makes it, because record() calls shared_from_this().
class RecordingConnection final : public DbConnection, public std::enable_shared_from_this<RecordingConnection> {
public:
    explicit RecordingConnection(std::shared_ptr<StatementRecorder::State> state)
        : m_inner(makeMariaDbConnection()), m_state(std::move(state))
    {
    }
    QCoro::Task<void> open(DatabaseSettings settings, ConnectOptions options) override
    {
        m_forCancel = options.forCancel;
        if (m_forCancel) {
            // Counted before the connection is opened, so a failed attempt counts too.
            ++m_state->cancelConnects;
        } else {
            ++m_state->connects;
            // Entered by hand, because record() sees only what comes through run() and
            // runWithdrawable().
            m_state->log.append(QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci"));
        }
        co_await m_inner->open(settings, options);
    }
    quint64 sessionId() const override { return m_inner->sessionId(); }
    QCoro::Task<ResultSet> run(QString sql) override { return record(std::move(sql), nullptr); }
    QCoro::Task<ResultSet> runWithdrawable(QString sql, std::shared_ptr<CommandTicket> ticket) override
    {
        return record(std::move(sql), std::move(ticket));
    }
    void close() override { m_inner->close(); }
    void abort() override { m_inner->abort(); }

private:
    QCoro::Task<ResultSet> record(QString sql, std::shared_ptr<CommandTicket> ticket)
    {
        // The state outlives the recorder: a statement abandoned by one test
        // may still end during the next.
        std::shared_ptr<StatementRecorder::State> state = m_state;
        auto self = shared_from_this(); // the service may drop a connection whose command still runs
        if (m_forCancel) {
            // The service's own KILL, beside what callers sent.
            state->kills.append(sql);
            try {
                ResultSet r = co_await m_inner->run(sql);
                state->answers.append(sql + QStringLiteral(": ok"));
                co_return r;
            } catch (const DbError &e) {
                state->answers.append(sql + QStringLiteral(": ") + e.text());
                throw;
            }
        }
        // Hooks run before the text is logged: the number of caller statements already in the log
        // is this one's index. A hook that throws keeps the statement from being logged or sent.
        if (isCallerStatement(sql))
            runHooks(*state, sql);
        state->log.append(sql);
        try {
            // One co_await per statement: GCC 12 miscompiles two in a ?: expression.
            QCoro::Task<ResultSet> sent = ticket ? m_inner->runWithdrawable(sql, ticket) : m_inner->run(sql);
            ResultSet r = co_await std::move(sent);
            if (isCallerStatement(sql))
                state->answers.append(sql + QStringLiteral(": ok"));
            if (state->after)
                state->after(sql);
            co_return r;
        } catch (const DbError &e) {
            // Taken back before it was written: never sent.
            if (ticket && ticket->withdrawn()) {
                // Other statements may have been logged while this one waited, so its entry is
                // sought by text from the end. It can be gone already if the test cleared the log.
                const qsizetype at = state->log.lastIndexOf(sql);
                if (at >= 0)
                    state->log.removeAt(at);
            } else if (isCallerStatement(sql)) {
                state->answers.append(sql + QStringLiteral(": ") + e.text());
            }
            throw;
        }
    }

    // Fires at most one hook by index and then one by prefix for a statement.
    static void runHooks(StatementRecorder::State &state, const QString &sql)
    {
        // Pings and SET NAMES are not counted: after SET NAMES, START TRANSACTION; and SELECT 1
        // the next caller statement has index 1.
        const int index = int(std::count_if(state.log.cbegin(), state.log.cend(), isCallerStatement));
        for (qsizetype i = 0; i < state.byIndex.size(); ++i) {
            if (state.byIndex.at(i).first == index) {
                // Taken off the list before it runs, so it fires once even if it throws, and may
                // itself add hooks. The list has changed by then, hence the break.
                const StatementRecorder::Hook hook = state.byIndex.takeAt(i).second;
                hook();
                break;
            }
        }
        for (qsizetype i = 0; i < state.byPrefix.size(); ++i) {
            if (sql.startsWith(state.byPrefix.at(i).first)) {
                const StatementRecorder::Hook hook = state.byPrefix.takeAt(i).second;
                hook();
                break;
            }
        }
    }

    std::shared_ptr<DbConnection> m_inner;
    std::shared_ptr<StatementRecorder::State> m_state;
    bool m_forCancel = false;
};

} // namespace

StatementRecorder::StatementRecorder() : m_state(std::make_shared<State>())
{
    auto state = m_state;
    // The factory holds the State and not the recorder, so a connection that outlives the recorder
    // still has somewhere to write.
    MySQLService::instance().setConnectionFactory([state]() { return std::make_shared<RecordingConnection>(state); });
}

StatementRecorder::~StatementRecorder()
{
    MySQLService::instance().setConnectionFactory({});
}

QStringList StatementRecorder::statements() const
{
    QStringList out;
    for (const QString &s : m_state->log)
        if (isCallerStatement(s))
            out << s;
    return out;
}

// Looks for the exact text, semicolon included, and returns all caller statements from the first
// match to the end of the log, even those after the commit.
QStringList StatementRecorder::transactionStatements() const
{
    const QStringList sent = statements();
    const qsizetype start = sent.indexOf(QStringLiteral("START TRANSACTION;"));
    return start < 0 ? QStringList() : sent.mid(start);
}

// Hooks with the same prefix fire in the order they were added, one per statement: two on "UPDATE"
// act before the first and the second UPDATE.
void StatementRecorder::before(const QString &prefix, Hook hook)
{
    m_state->byPrefix.append({prefix, std::move(hook)});
}

// An index already passed does not fire until clear() starts the count again.
void StatementRecorder::beforeStatement(int index, Hook hook)
{
    m_state->byIndex.append({index, std::move(hook)});
}

// Holds one hook; a second call replaces the first. Pings that succeed reach it too.
void StatementRecorder::afterEach(std::function<void(const QString &)> hook)
{
    m_state->after = std::move(hook);
}

void StatementRecorder::clearHooks()
{
    m_state->byPrefix.clear();
    m_state->byIndex.clear();
    m_state->after = {};
}
