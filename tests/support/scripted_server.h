#pragma once

// A scripted client for the service's tests, for the faults a real server
// cannot be made to show on demand. Alone it answers every statement as
// told (held, delayed, failed); given a ServerModel it stands for a server of
// sessions, transactions and stored rows, whose every delay and fault a
// test draws.

#include "support/client_errors.h"
#include "support/server_model.h"

#include "infra/async.h"
#include "infra/db_connection.h"
#include "infra/db_error.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class FakeConnection;
class ServerModel;

// How the server takes a KILL sent from another session.
enum class KillAnswer {
    Interrupts, // the statement answers 1317; a whole session's ends, its stream closed
    LateSuccess, // the statement had just finished: it answers OK
    Silent,     // accepted, but the first connection never answers again
    Refused,    // the KILL itself fails
    LostConnection, // accepted; the statement's connection is lost on its way back
    LockWaitTimeout, // accepted, too late: the statement had just given up waiting for a row
};

struct FakeServer {
    QStringList log; // "c<id>: <sql>"
    int connects = 0;
    int cancelConnects = 0;
    QStringList kills; // "KILL QUERY 1", "KILL 1", as the side connections sent them
    KillAnswer killAnswer = KillAnswer::Interrupts;
    QMap<int, FakeConnection *> sessions;
    int connectDelayMs = 0;
    // By connection id, in place of connectDelayMs: connects that race.
    QMap<int, int> connectDelays;
    // The side connection a cancel opens to send its KILL.
    int cancelConnectDelayMs = 0;
    // Side connects that fail, in turn (no connection left on the server).
    QList<DbError> cancelConnectErrors;
    QList<DbError> connectErrors;
    QSet<int> dead;
    QMap<QString, int> delays;
    // Statements that wait, as behind another session's lock, until the test
    // lets them go: what must happen meanwhile does not race a clock.
    QSet<QString> held;
    // As `held`, for this many sends of the text only.
    QMap<QString, int> heldSends;
    // As `held`, for the sends it picks (by connection and text).
    std::function<bool(int, const QString &)> holdIf;
    bool noSessionIds = false;
    QList<std::pair<QString, Async::Shared<Async::Nothing>>> waiting;
    // A fault for a statement on a connection; may also kill the connection.
    std::function<std::optional<DbError>(int, const QString &)> fault;
    QStringList finished; // "c<id>: <sql>", once the statement has been carried out
    ConnectOptions lastOptions; // of the last connection opened for callers
    QList<int> closed;
    // When set, the model answers every command, and every member above
    // that scripts an answer is left unused.
    std::shared_ptr<ServerModel> model;

    QStringList on(int id) const
    {
        QStringList out;
        const QString prefix = QStringLiteral("c%1: ").arg(id);
        for (const QString &line : log)
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }
    void letGo(const QString &sql)
    {
        held.remove(sql);
        for (qsizetype i = 0; i < waiting.size();) {
            if (waiting.at(i).first == sql) {
                Async::Shared<Async::Nothing> wake = waiting.takeAt(i).second;
                wake.resolve({});
            } else {
                ++i;
            }
        }
    }
    // The first of the sends of `sql` still held, alone.
    void letGoFirst(const QString &sql)
    {
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            if (waiting.at(i).first == sql) {
                Async::Shared<Async::Nothing> wake = waiting.takeAt(i).second;
                wake.resolve({});
                return;
            }
        }
    }
    // Until `sql` has reached the connection.
    bool reached(const QString &sql) const
    {
        return QTest::qWaitFor([this, sql] { return count(sql) > 0; }, 10000);
    }
    int count(const QString &sql) const
    {
        int n = 0;
        for (const QString &line : log)
            n += line.endsWith(QStringLiteral(": ") + sql);
        return n;
    }
};

// ---- The client ------------------------------------------------------------

// Behaves as the real client where the service relies on it: one command at a
// time, a command withdrawn while it waits for its turn never written (and
// the turn it never held not handed on), and a close that aborts the command
// under way (and every one queued behind it) at once, while what reached the
// server stays sent. A KILL from another connection reaches the statement the
// server is running, as the server's does.
class FakeConnection final : public DbConnection, public std::enable_shared_from_this<FakeConnection> {
public:
    // Shares the server: an abandoned statement may wake after its test ended.
    explicit FakeConnection(std::shared_ptr<FakeServer> server) : m_server(std::move(server)) {}
    ~FakeConnection() override
    {
        m_server->sessions.remove(m_id);
        close();
    }

    QCoro::Task<void> open(DatabaseSettings, ConnectOptions options) override
    {
        m_forCancel = options.forCancel;
        auto self = shared_from_this(); // the sleep may outlive its caller's hold
        if (auto model = m_server->model) {
            co_await openOnModel(std::move(model), options);
            co_return;
        }
        if (m_forCancel) {
            m_id = 1000 + ++m_server->cancelConnects;
            if (m_server->cancelConnectDelayMs)
                co_await QCoro::sleepFor(std::chrono::milliseconds(m_server->cancelConnectDelayMs));
            if (!m_server->cancelConnectErrors.isEmpty())
                throw m_server->cancelConnectErrors.takeFirst();
            co_return;
        }
        m_id = ++m_server->connects;
        m_server->lastOptions = options;
        m_server->sessions.insert(m_id, this);
        if (const int delay = m_server->connectDelays.value(m_id, m_server->connectDelayMs))
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        if (!m_server->connectErrors.isEmpty())
            throw m_server->connectErrors.takeFirst();
    }

    quint64 sessionId() const override
    {
        return m_forCancel || m_server->noSessionIds || m_noSessionId ? 0 : quint64(m_id);
    }

    QCoro::Task<ResultSet> run(QString sql) override { return command(std::move(sql), nullptr); }
    QCoro::Task<ResultSet> runWithdrawable(QString sql, std::shared_ptr<CommandTicket> ticket) override
    {
        return command(std::move(sql), std::move(ticket));
    }

    void close() override
    {
        if (m_closed)
            return;
        m_closed = true;
        m_server->closed << m_id;
        if (m_server->model) {
            if (m_forCancel)
                m_server->model->cancelEnded(m_cancel);
            else
                m_server->model->deskClosed(m_id, m_aborting);
        }
        m_abort.reject(std::make_exception_ptr(closedByUs()));
        m_reply.reject(std::make_exception_ptr(closedByUs()));
        wakeWaiters();
    }
    void abort() override
    {
        m_aborting = true;
        close();
    }

    int id() const { return m_id; }

private:
    QCoro::Task<void> openOnModel(std::shared_ptr<ServerModel> model, ConnectOptions options)
    {
        if (m_forCancel) {
            m_id = 1000 + ++m_server->cancelConnects;
            m_cancel = model->cancelBegan();
        } else {
            m_id = ++m_server->connects;
            m_server->lastOptions = options;
            m_server->sessions.insert(m_id, this);
        }
        const ConnectFaults faults = model->drawConnect ? model->drawConnect(m_forCancel) : ConnectFaults{};
        if (faults.delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(faults.delayMs));
        if (m_closed)
            throw closedByUs();
        if (faults.error)
            throw *faults.error;
        m_noSessionId = faults.noSessionId;
        if (!m_forCancel)
            model->openSession(m_id, statementBoundOf(options), options.idleTransactionS);
    }

    // Until the command's turn has come, the connection closed, or the
    // command was withdrawn: woken by each of these from the event loop,
    // once what ended the turn before has gone on (as the real client's
    // next command waits for its network, behind what woke it).
    QCoro::Task<void> waitForTurn(int ticket, std::shared_ptr<CommandTicket> withdrawable)
    {
        while (ticket != m_serving && !m_closed && !(withdrawable && withdrawable->withdrawn())) {
            Async::Shared<Async::Nothing> wake;
            m_turnWaiters.push_back(wake);
            if (withdrawable)
                withdrawable->whileWaiting([wake]() mutable {
                    QTimer::singleShot(0, [wake]() mutable { wake.resolve({}); });
                });
            co_await wake;
        }
        if (withdrawable)
            withdrawable->whileWaiting(nullptr);
    }

    void wakeWaiters()
    {
        if (m_turnWaiters.empty())
            return;
        QTimer::singleShot(0, [waiters = std::exchange(m_turnWaiters, {})]() mutable {
            for (auto &w : waiters)
                w.resolve({});
        });
    }

    QCoro::Task<ResultSet> command(QString sql, std::shared_ptr<CommandTicket> withdrawable)
    {
        auto self = shared_from_this();
        if (m_forCancel) {
            if (auto model = m_server->model) {
                m_server->kills << sql;
                m_reply = model->kill(m_cancel, sql);
                Async::Shared<ResultSet> reply = m_reply;
                co_return co_await reply;
            }
            co_return kill(sql);
        }
        // The service's clock for the statement starts here, not at the write.
        const qint64 handedMs = m_server->model ? m_server->model->now() : 0;
        // Commands take their turns in the order they were handed in.
        const int ticket = m_nextTicket++;
        co_await waitForTurn(ticket, withdrawable);
        if (m_closed)
            throw closedByUs();
        if (ticket != m_serving) {
            // Withdrawn before its turn: its place is passed over.
            m_passedOver.insert(ticket);
            throw DbError(DbError::Kind::Client, QStringLiteral("withdrawn before it was sent"));
        }
        struct Next {
            FakeConnection &connection;
            ~Next()
            {
                ++connection.m_serving;
                while (connection.m_passedOver.remove(connection.m_serving))
                    ++connection.m_serving;
                connection.wakeWaiters();
            }
        } next{*this};
        if (withdrawable && !withdrawable->start())
            throw DbError(DbError::Kind::Client, QStringLiteral("withdrawn before it was sent"));
        if (m_server->model && m_server->model->handleGone(m_id))
            throw goneAway();
        m_server->log << QStringLiteral("c%1: %2").arg(m_id).arg(sql);
        if (auto model = m_server->model) {
            m_reply = Async::Shared<ResultSet>();
            Async::Shared<ResultSet> reply = m_reply;
            model->write(m_id, sql, reply, handedMs);
            ResultSet result = co_await reply;
            co_return result;
        }
        const bool heldOnce = m_server->heldSends.value(sql) > 0;
        if (heldOnce)
            --m_server->heldSends[sql];
        if (m_server->held.contains(sql) || heldOnce || (m_server->holdIf && m_server->holdIf(m_id, sql))) {
            Async::Shared<Async::Nothing> wake;
            m_abort = wake;
            m_server->waiting.append({sql, wake});
            co_await wake; // throws when closed meanwhile
        } else if (m_server->delays.contains(sql)) {
            Async::Shared<Async::Nothing> wake;
            m_abort = wake;
            QTimer::singleShot(m_server->delays.value(sql), Qt::PreciseTimer, [wake]() mutable { wake.resolve({}); });
            co_await wake; // throws when closed meanwhile
        }
        if (m_server->dead.contains(m_id))
            throw lost();
        if (m_server->fault)
            if (auto e = m_server->fault(m_id, sql))
                throw *e;
        m_server->finished << QStringLiteral("c%1: %2").arg(m_id).arg(sql);
        ResultSet r;
        r.affectedRows = 1;
        co_return r;
    }

    ResultSet kill(const QString &sql)
    {
        m_server->kills << sql;
        if (m_server->killAnswer == KillAnswer::Refused)
            throw unknownThread(sql.section(' ', -1));
        const bool wholeSession = !sql.startsWith(QLatin1String("KILL QUERY "));
        FakeConnection *target = m_server->sessions.value(sql.section(' ', -1).toInt());
        if (!target)
            throw DbError(DbError::Kind::Server, QStringLiteral("Unknown thread id"), 1094);
        switch (m_server->killAnswer) {
        case KillAnswer::Interrupts:
            if (wholeSession) {
                m_server->dead.insert(target->m_id);
                target->m_abort.reject(std::make_exception_ptr(lost()));
            } else {
                target->m_abort.reject(std::make_exception_ptr(interrupted()));
            }
            break;
        case KillAnswer::LateSuccess:
            target->m_abort.resolve({});
            break;
        case KillAnswer::LostConnection:
            m_server->dead.insert(target->m_id);
            target->m_abort.reject(std::make_exception_ptr(lost()));
            break;
        case KillAnswer::LockWaitTimeout:
            target->m_abort.reject(std::make_exception_ptr(lockWaitTimeout()));
            break;
        case KillAnswer::Silent:
        case KillAnswer::Refused:
            break;
        }
        return ResultSet{};
    }

    std::shared_ptr<FakeServer> m_server;
    int m_id = 0;
    bool m_forCancel = false;
    bool m_noSessionId = false;
    bool m_aborting = false;
    int m_cancel = -1; // the model's record of this side connection's attempt
    int m_nextTicket = 0;
    int m_serving = 0;
    QSet<int> m_passedOver;
    std::vector<Async::Shared<Async::Nothing>> m_turnWaiters;
    bool m_closed = false;
    Async::Shared<Async::Nothing> m_abort;
    Async::Shared<ResultSet> m_reply;
};
