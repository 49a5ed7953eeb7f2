#pragma once

// A scripted client for the service's tests, for the faults a real server
// cannot be made to show on demand. Alone it answers every statement as
// told (held, delayed, failed); given a ServerModel it stands for a server of
// sessions, transactions and stored rows, whose every delay and fault a
// test draws.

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

// The errors as the real client gives them.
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

// ---- The model of a server ------------------------------------------------

// What is drawn for one statement written to a session.
struct SendFaults {
    int arriveMs = 0;        // on its way to the server: a slow or silent link
    int runMs = 0;           // carried out after this long, as behind a lock
    int backMs = 0;          // its answer on its way back
    bool lostBefore = false; // the link drops before the statement reaches the server
    bool lostAfter = false;  // the link drops once it was carried out, with its answer
    std::optional<DbError> refusal; // the server refuses it and does nothing
};

struct ConnectFaults {
    int delayMs = 0;
    std::optional<DbError> error;
    bool noSessionId = false;
};

enum class KillFate {
    Carried,    // carried out, answered OK
    Refused,    // answered 1094, nothing done
    Silent,     // never answered, never reached the server
    AnswerLost, // carried out, its answer lost with the side link
};

struct KillFaults {
    KillFate fate = KillFate::Carried;
    int delayMs = 0;
    // A KILL QUERY that finds no statement running stops the session's next one.
    bool stopsNextStatement = false;
};

// One statement written to a session, as the server saw it.
struct ModelSend {
    int id = 0;
    int session = 0;
    QString sql;
    qint64 writtenMs = 0;
    qint64 carriedOutMs = -1; // never, while -1
    qint64 seq = 0;           // order of carrying out, over every session
    int tx = 0;               // the transaction it ran in; 0 for none
    qint64 answeredMs = -1;   // when its answer reached the desk
    QString outcome;          // "ok", or the error the desk was (or would have been) given
    bool answerLost = false;  // carried out, its answer lost with the link
    bool closedUnder = false; // carried out after the desk had closed the connection
};

// A side connection's attempt at a KILL: from its connect to its close.
struct ModelCancel {
    qint64 beganMs = 0;
    qint64 endedMs = -1;
    int target = 0;       // 0 until its KILL was written
    bool carried = false; // the KILL reached the server and was carried out
};

// Sessions in autocommit or inside a transaction opened by START, each with
// its own buffer of writes; the rows committed; the statement bound and the
// idle-in-transaction limit each connect asked for; KILLs from side
// connections. Statements of the tests' own form: "INSERT INTO ledger VALUES
// ('<row>')" stores a row, "SELECT tag FROM ledger ..." reads every row the
// session can see (its answer's affectedRows is the read's place in `seq`).
class ServerModel : public std::enable_shared_from_this<ServerModel> {
public:
    // Per schedule: whether the server honours the bound a connect asks for.
    bool honoursBound = true;
    std::function<SendFaults(int session, const QString &sql)> drawSend;
    std::function<ConnectFaults(bool forCancel)> drawConnect;
    std::function<KillFaults(const QString &kill)> drawKill;
    // What happened, by kind, for the test's counts.
    QMap<QString, int> reached;

    QStringList committed; // every row stored, repeats kept
    QMap<QString, qint64> committedSeq; // the row's first commit, in `seq` order
    QMap<QString, int> committedBy;     // the send that first committed it
    std::vector<std::shared_ptr<ModelSend>> sends;
    std::vector<ModelCancel> cancels;
    QStringList events;

    ServerModel() { m_clock.start(); }
    qint64 now() const { return m_clock.elapsed(); }
    // Statements written and not yet answered, KILLs not yet carried out.
    int pending() const { return m_pending; }
    void note(const QString &what) { events << QStringLiteral("%1 %2").arg(now(), 6).arg(what); }
    bool sessionInTransaction(int id) const
    {
        auto s = m_sessions.value(id);
        return s && !s->ended && s->inTx;
    }
    bool sessionOpen(int id) const
    {
        auto s = m_sessions.value(id);
        return s && !s->ended;
    }

    void openSession(int id, int boundMs, int idleS)
    {
        auto s = std::make_shared<Session>();
        s->id = id;
        s->boundMs = boundMs;
        s->idleS = idleS;
        m_sessions.insert(id, s);
        note(QStringLiteral("c%1 opened (bound %2 ms%3, idle limit %4 s)")
                 .arg(id)
                 .arg(boundMs)
                 .arg(honoursBound ? QString() : QStringLiteral(" not honoured"))
                 .arg(idleS));
    }

    // The desk wrote `sql`; `reply` is what it awaits (a close rejects it).
    void write(int id, const QString &sql, Async::Shared<ResultSet> reply)
    {
        auto s = m_sessions.value(id);
        auto send = std::make_shared<ModelSend>();
        send->id = int(sends.size()) + 1;
        send->session = id;
        send->sql = sql;
        send->writtenMs = now();
        sends.push_back(send);
        auto f = std::make_shared<Flight>();
        f->send = send;
        f->faults = drawSend ? drawSend(id, sql) : SendFaults{};
        f->reply = std::move(reply);
        ++m_pending;
        note(QStringLiteral("c%1 #%2 written: %3 (in %4, run %5, back %6%7%8%9)")
                 .arg(id)
                 .arg(send->id)
                 .arg(sql)
                 .arg(f->faults.arriveMs)
                 .arg(f->faults.runMs)
                 .arg(f->faults.backMs)
                 .arg(f->faults.lostBefore ? QStringLiteral(", lost before") : QString())
                 .arg(f->faults.lostAfter ? QStringLiteral(", lost after") : QString())
                 .arg(f->faults.refusal ? QStringLiteral(", refused") : QString()));
        if (!s) { // never opened: cannot happen through open()
            answer(nullptr, f, closedByUs());
            return;
        }
        s->flight = f;
        after(f->faults.arriveMs, [this, s, f] { arrive(s, f); });
    }

    // The desk closed (or, `aborted`, cut) its connection. The statement it
    // had written is still carried out, and then the session ends; a
    // connection cut under a COMMIT ends its session at once, the COMMIT
    // abandoned with it.
    void deskClosed(int id, bool aborted)
    {
        auto s = m_sessions.value(id);
        if (!s || s->ended || s->deskGone)
            return;
        s->deskGone = true;
        note(QStringLiteral("c%1 %2 by the desk").arg(id).arg(aborted ? QStringLiteral("aborted") : QStringLiteral("closed")));
        const bool busy = s->flight && (s->flight->stage == Stage::Inbound || s->flight->stage == Stage::Running);
        if (!busy || (aborted && s->flight->send->sql == QLatin1String("COMMIT;")))
            endSession(s, QStringLiteral("desk closed"));
    }

    // A side connection's KILL; its answer, in time.
    Async::Shared<ResultSet> kill(int cancel, const QString &sql)
    {
        Async::Shared<ResultSet> reply;
        const KillFaults k = drawKill ? drawKill(sql) : KillFaults{};
        const QString target = sql.section(QLatin1Char(' '), -1);
        if (cancel >= 0 && cancel < int(cancels.size()))
            cancels[size_t(cancel)].target = target.toInt();
        note(QStringLiteral("side: %1 (%2 after %3 ms)")
                 .arg(sql)
                 .arg(k.fate == KillFate::Carried     ? QStringLiteral("carried")
                      : k.fate == KillFate::Refused   ? QStringLiteral("refused")
                      : k.fate == KillFate::Silent    ? QStringLiteral("silent")
                                                      : QStringLiteral("answer lost"))
                 .arg(k.delayMs));
        if (k.fate == KillFate::Silent)
            return reply; // only the desk's close ends the wait
        ++m_pending;
        after(k.delayMs, [this, reply, k, sql, target, cancel]() mutable {
            --m_pending;
            if (k.fate == KillFate::Refused) {
                reply.reject(std::make_exception_ptr(unknownThread(target)));
                return;
            }
            const bool found = carryOutKill(sql, k.stopsNextStatement);
            if (found && cancel >= 0 && cancel < int(cancels.size()))
                cancels[size_t(cancel)].carried = true;
            if (k.fate == KillFate::AnswerLost)
                reply.reject(std::make_exception_ptr(lost()));
            else if (!found)
                reply.reject(std::make_exception_ptr(unknownThread(target)));
            else
                reply.resolve(ResultSet{});
        });
        return reply;
    }

    int cancelBegan()
    {
        cancels.push_back(ModelCancel{now(), -1, 0, false});
        return int(cancels.size()) - 1;
    }
    void cancelEnded(int cancel)
    {
        if (cancel >= 0 && cancel < int(cancels.size()) && cancels[size_t(cancel)].endedMs < 0)
            cancels[size_t(cancel)].endedMs = now();
    }

    static QString rowOf(const QString &sql)
    {
        static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
        return quoted.match(sql).captured(1);
    }
    static bool isWrite(const QString &sql) { return sql.startsWith(QLatin1String("INSERT INTO ledger")); }
    static bool isRead(const QString &sql) { return sql.startsWith(QLatin1String("SELECT tag FROM ledger")); }

private:
    enum class Stage { Inbound, Running, Outbound, Done };
    struct Flight {
        std::shared_ptr<ModelSend> send;
        SendFaults faults;
        Async::Shared<ResultSet> reply;
        Stage stage = Stage::Inbound;
    };
    struct Session {
        int id = 0;
        int boundMs = 0;
        int idleS = 0;
        bool ended = false;
        bool deskGone = false;
        bool inTx = false;
        int tx = 0;
        QStringList buffer;
        bool killQueryPending = false;
        int idleEpoch = 0;
        std::shared_ptr<Flight> flight;
    };
    using SessionPtr = std::shared_ptr<Session>;
    using FlightPtr = std::shared_ptr<Flight>;

    template <typename F>
    void after(int ms, F f)
    {
        QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, [self = shared_from_this(), f]() mutable { f(); });
    }
    void count(const QString &kind) { ++reached[kind]; }

    void arrive(const SessionPtr &s, const FlightPtr &f)
    {
        if (f->stage != Stage::Inbound)
            return;
        if (s->ended) {
            answer(s, f, lost());
            return;
        }
        if (f->faults.lostBefore) {
            note(QStringLiteral("c%1 #%2: the link drops before it arrives").arg(s->id).arg(f->send->id));
            endSession(s, QStringLiteral("link lost"));
            answer(s, f, lost());
            return;
        }
        if (std::exchange(s->killQueryPending, false)) {
            count(QStringLiteral("late KILL QUERY stopped the next statement"));
            note(QStringLiteral("c%1 #%2: stopped by an earlier KILL QUERY").arg(s->id).arg(f->send->id));
            answer(s, f, interrupted());
            afterStatement(s);
            return;
        }
        f->stage = Stage::Running;
        ++s->idleEpoch;
        if (honoursBound && s->boundMs > 0 && f->faults.runMs > s->boundMs) {
            // The server looks at the bound shortly after it has passed.
            after(s->boundMs + 20, [this, s, f] {
                if (f->stage != Stage::Running)
                    return;
                count(QStringLiteral("server bound reached"));
                note(QStringLiteral("c%1 #%2: interrupted at the bound").arg(s->id).arg(f->send->id));
                stopRunning(s, f, pastTheBound());
            });
        } else {
            after(f->faults.runMs, [this, s, f] { complete(s, f); });
        }
    }

    // Interrupted: nothing of it done; an interrupted COMMIT rolls back.
    void stopRunning(const SessionPtr &s, const FlightPtr &f, const DbError &error)
    {
        if (f->send->sql == QLatin1String("COMMIT;") && s->inTx) {
            note(QStringLiteral("c%1: the interrupted COMMIT rolls back %2 rows").arg(s->id).arg(s->buffer.size()));
            s->buffer.clear();
            s->inTx = false;
        }
        answer(s, f, error);
        afterStatement(s);
    }

    void complete(const SessionPtr &s, const FlightPtr &f)
    {
        if (f->stage != Stage::Running)
            return;
        if (f->faults.refusal) {
            answer(s, f, *f->faults.refusal);
            afterStatement(s);
            return;
        }
        ResultSet result = carryOut(s, f->send);
        if (s->deskGone) {
            f->send->closedUnder = true;
            count(QStringLiteral("carried out after the desk closed"));
        }
        if (f->faults.lostAfter) {
            f->send->answerLost = true;
            note(QStringLiteral("c%1 #%2: carried out, the link drops with its answer").arg(s->id).arg(f->send->id));
            answer(s, f, lost());
            endSession(s, QStringLiteral("link lost"));
            return;
        }
        answer(s, f, std::move(result));
        afterStatement(s);
    }

    void afterStatement(const SessionPtr &s)
    {
        if (s->ended)
            return;
        if (s->deskGone) {
            endSession(s, QStringLiteral("desk closed"));
            return;
        }
        if (!s->inTx || s->idleS <= 0)
            return;
        const int epoch = ++s->idleEpoch;
        after(s->idleS * 1000, [this, s, epoch] {
            if (s->idleEpoch != epoch || s->ended || !s->inTx)
                return;
            count(QStringLiteral("idle limit ended a session"));
            endSession(s, QStringLiteral("idle limit"));
        });
    }

    void endSession(const SessionPtr &s, const QString &why)
    {
        if (s->ended)
            return;
        s->ended = true;
        ++s->idleEpoch;
        note(QStringLiteral("c%1 ended (%2)%3")
                 .arg(s->id)
                 .arg(why)
                 .arg(s->inTx ? QStringLiteral(", %1 rows rolled back").arg(s->buffer.size()) : QString()));
        s->inTx = false;
        s->buffer.clear();
        if (s->flight && s->flight->stage == Stage::Running)
            answer(s, s->flight, lost());
    }

    bool carryOutKill(const QString &sql, bool stopsNext)
    {
        auto s = m_sessions.value(sql.section(QLatin1Char(' '), -1).toInt());
        if (!s || s->ended)
            return false;
        if (!sql.startsWith(QLatin1String("KILL QUERY "))) {
            endSession(s, QStringLiteral("KILL"));
            return true;
        }
        if (s->flight && s->flight->stage == Stage::Running) {
            note(QStringLiteral("c%1 #%2: interrupted by KILL QUERY").arg(s->id).arg(s->flight->send->id));
            stopRunning(s, s->flight, interrupted());
        } else if (stopsNext) {
            s->killQueryPending = true;
        }
        return true;
    }

    void store(const QString &row, const ModelSend &send)
    {
        committed << row;
        if (!committedSeq.contains(row)) {
            committedSeq.insert(row, send.seq);
            committedBy.insert(row, send.id);
        }
    }

    ResultSet carryOut(const SessionPtr &s, const std::shared_ptr<ModelSend> &send)
    {
        send->seq = ++m_seq;
        send->carriedOutMs = now();
        send->tx = s->inTx ? s->tx : 0;
        const QString &sql = send->sql;
        ResultSet result;
        result.affectedRows = 1;
        auto commitOpen = [&](const QString &how) {
            if (!s->inTx)
                return;
            if (!s->buffer.isEmpty())
                note(QStringLiteral("c%1: %2 commits %3").arg(s->id).arg(how, s->buffer.join(QLatin1Char(' '))));
            for (const QString &row : std::as_const(s->buffer))
                store(row, *send);
            s->buffer.clear();
            s->inTx = false;
        };
        if (sql == QLatin1String("START TRANSACTION;")) {
            if (s->inTx) {
                count(QStringLiteral("START inside an open transaction"));
                commitOpen(QStringLiteral("START"));
            }
            s->inTx = true;
            s->tx = ++m_tx;
            send->tx = s->tx;
        } else if (sql == QLatin1String("COMMIT;")) {
            commitOpen(QStringLiteral("COMMIT"));
        } else if (sql == QLatin1String("ROLLBACK;")) {
            s->buffer.clear();
            s->inTx = false;
        } else if (isWrite(sql)) {
            if (s->inTx)
                s->buffer << rowOf(sql);
            else
                store(rowOf(sql), *send);
        } else if (isRead(sql)) {
            auto columns = std::make_shared<const QStringList>(QStringList{QStringLiteral("tag")});
            QStringList seen = committed;
            if (s->inTx)
                seen += s->buffer;
            for (const QString &row : std::as_const(seen))
                result.rows.append(ResultRow(columns, {std::optional<QString>(row)}));
            result.columns = *columns;
            result.affectedRows = send->seq;
        }
        note(QStringLiteral("c%1 #%2 carried out%3").arg(s->id).arg(send->id).arg(send->tx ? QStringLiteral(" in t%1").arg(send->tx) : QString()));
        return result;
    }

    void answer(const SessionPtr &s, const FlightPtr &f, std::variant<ResultSet, DbError> outcome)
    {
        f->stage = Stage::Outbound;
        f->send->outcome = std::holds_alternative<DbError>(outcome) ? std::get<DbError>(outcome).text() : QStringLiteral("ok");
        after(f->faults.backMs, [this, s, f, outcome = std::move(outcome)]() mutable {
            f->stage = Stage::Done;
            --m_pending;
            if (s && s->flight == f)
                s->flight.reset();
            if (f->reply.isDone())
                return; // the desk closed the connection: nobody reads it
            f->send->answeredMs = now();
            note(QStringLiteral("c%1 #%2 answered: %3").arg(f->send->session).arg(f->send->id).arg(f->send->outcome));
            if (auto *error = std::get_if<DbError>(&outcome))
                f->reply.reject(std::make_exception_ptr(*error));
            else
                f->reply.resolve(std::get<ResultSet>(outcome));
        });
    }

    QElapsedTimer m_clock;
    QMap<int, SessionPtr> m_sessions;
    int m_pending = 0;
    qint64 m_seq = 0;
    int m_tx = 0;
};

// The bound a connect asks for, on a client that knows of one; none else
// (a template, so that the look is made only where it is used).
template <typename Options>
int statementBoundOf(const Options &options)
{
    if constexpr (requires(const Options &o) { o.statementBoundMs; })
        return options.statementBoundMs;
    else
        return 0;
}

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
        m_server->log << QStringLiteral("c%1: %2").arg(m_id).arg(sql);
        if (auto model = m_server->model) {
            m_reply = Async::Shared<ResultSet>();
            Async::Shared<ResultSet> reply = m_reply;
            model->write(m_id, sql, reply);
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
