#pragma once

#include "infra/db_connection.h"
#include "infra/db_error.h"
#include "infra/db_settings.h"
#include "support/task_runner.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>
#include <optional>

struct st_mysql;

// Who a blocking session of the test's own signs in as.
enum class SessionAccount {
    // The OS user over the server's socket, an account no desk holds: it
    // makes and drops databases, loads the schema, adds triggers, takes
    // LOCK TABLES and FLUSH TABLES WITH READ LOCK, sets server settings and
    // may KILL any session.
    SetUp,
    // The program's account over TLS (verified): rows of its databases only.
    Desk,
};

// A blocking session of its own on the test server, in `database` when one
// is given (utf8mb4). Throws std::runtime_error when the server refuses it;
// the caller closes it.
st_mysql *connectToServer(const QString &database = {}, SessionAccount account = SessionAccount::SetUp);

// A fresh database made from db/schema.sql on the test server that the test
// command started (see scripts/run_tests.sh), dropped when the fixture ends.
// Fixture rows and checks go through a blocking set-up session of its own;
// the code under test goes through MySQLService, pointed here by useService()
// with the program's account, which has no more rights than a desk's.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // The server of the run and the program's account on it, from the
    // BRINDELL_TEST_DB_* variables.
    static DatabaseSettings serverSettings();
    static QString serverBase();

    const QString &name() const { return m_name; }
    DatabaseSettings settings() const;
    // Points MySQLService at this database with fresh state and these limits.
    void useService(const TimeLimits &limits = TimeLimits{}) const;

    void exec(const QString &sql);
    // Rows as texts; SQL NULL is std::nullopt.
    QList<QList<std::optional<QString>>> rows(const QString &sql);
    // The first column of the first row ("" when there is none, "NULL" for NULL).
    QString scalar(const QString &sql);
    int count(const QString &table, const QString &where = {});
    // Ends every other session on this database, as a server restart or a
    // dropped network would, and returns once the server has let them go.
    void killSessions();

private:
    st_mysql *m_admin = nullptr;
    QString m_name;
};

// The text of the database error that `task` ends with, or "<no error>":
// what a caller was told, for a test to compare.
template <typename T>
QString errorOf(QCoro::Task<T> task, int timeoutMs = 30000)
{
    try {
        runTask(std::move(task), timeoutMs);
    } catch (const DbError &e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

// Whether a caller was told that its statement ran out of its time.
inline bool isStatementTimeout(const QString &error)
{
    return error.contains(QLatin1String("timeout: statement did not finish"));
}

// A session of its own on the test server beside the fixture's and the
// service's: another desk that holds a lock, or waits for one, while the
// fixture's session looks on. A statement answers with the server's error
// ("<code>: <message>"), or "" when it succeeded, for a test to compare.
class ServerSession {
public:
    // In `database` when one is given (the fixture's killSessions() then
    // ends this session too).
    explicit ServerSession(const QString &database = {}, SessionAccount account = SessionAccount::SetUp);
    ~ServerSession();
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;

    QString run(const QString &sql);
    // The first column of the first row ("NULL" for NULL, "" when there is
    // no row); throws std::runtime_error with the server's error.
    QString scalar(const QString &sql);
    // run() on a thread of its own, so that the event loop goes on while the
    // statement waits; the session is the thread's until the outcome is in.
    std::future<QString> runAside(const QString &sql);

private:
    st_mysql *m_mysql = nullptr;
};

// Records every statement text that the service hands to its connections,
// and can act on the server right before a chosen statement reaches it
// (another desk's change, a killed session), so that races and faults happen
// at an exact step. Wraps the real client; nothing is faked.
class StatementRecorder {
public:
    using Hook = std::function<void()>;

    StatementRecorder();
    ~StatementRecorder();
    StatementRecorder(const StatementRecorder &) = delete;
    StatementRecorder &operator=(const StatementRecorder &) = delete;

    // Everything sent, pings ("SELECT 1") and the session set-up included.
    QStringList all() const { return m_state->log; }
    // What callers sent: without pings and the SET NAMES of each connect.
    QStringList statements() const;
    // From "START TRANSACTION;" on (empty when none was sent).
    QStringList transactionStatements() const;
    void clear()
    {
        m_state->log.clear();
        m_state->kills.clear();
        m_state->answers.clear();
    }
    int connects() const { return m_state->connects; }
    // The KILLs the service sent over connections of their own to stop a
    // statement or end a session, and how many such connections it made.
    QStringList kills() const { return m_state->kills; }
    int cancelConnects() const { return m_state->cancelConnects; }
    // How each caller statement and each KILL was answered, in the order the
    // answers came: "<sql>: ok" or "<sql>: <the error's text>".
    QStringList answers() const { return m_state->answers; }

    // Runs `hook` once, right before the first caller statement that starts
    // with `prefix` is sent.
    void before(const QString &prefix, Hook hook);
    // Runs `hook` once, right before caller statement number `index` (counted
    // from 0 since the last clear) is sent.
    void beforeStatement(int index, Hook hook);
    // Runs after every statement that succeeded, until cleared.
    void afterEach(std::function<void(const QString &)> hook);
    void clearHooks();

    struct State {
        QStringList log;
        int connects = 0;
        QStringList kills;
        int cancelConnects = 0;
        QStringList answers;
        QList<QPair<QString, Hook>> byPrefix;
        QList<QPair<int, Hook>> byIndex;
        std::function<void(const QString &)> after;
    };

private:
    std::shared_ptr<State> m_state;
};
