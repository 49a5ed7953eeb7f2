#pragma once

// A model of a server for the scripted connection (scripted_server.h):
// sessions, transactions and stored rows, whose every delay and fault a test
// draws.

#include "support/client_errors.h"

#include "infra/async.h"
#include "infra/db_connection.h"
#include "infra/result_set.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// What is drawn for one statement written to a session.
struct SendFaults {
    int arriveMs = 0;        // on its way to the server: a slow or silent link
    int runMs = 0;           // carried out after this long, as behind a lock
    int backMs = 0;          // its answer on its way back
    bool lostBefore = false; // the link drops before the statement reaches the server
    bool lostAfter = false;  // the link drops once it was carried out, with its answer
    std::optional<DbError> refusal; // the server refuses it and does nothing
    // The desk reads a client error (as Connector/C's 2013) this long after
    // the write, unless answered first; the session, any open transaction and
    // the statement itself go on, until the socket's close reaches the
    // server, the idle limit or a KILL.
    int clientErrorMs = -1;
    // With that error the client's handle is gone: later commands on it fail
    // at once, never written (else it stays usable, as DbConnection allows).
    bool clientErrorEndsHandle = false;
    // A COMMIT whose desk cuts its connection is still carried out if it can
    // finish within this long after the cut, and never later.
    int commitGraceMs = 0;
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
    qint64 handedMs = 0;      // when the service handed it to its connection
    qint64 writtenMs = 0;
    qint64 carriedOutMs = -1; // never, while -1
    qint64 seq = 0;           // order of carrying out, over every session
    int tx = 0;               // the transaction it ran in; 0 for none
    qint64 answeredMs = -1;   // when its answer reached the desk
    QString outcome;          // "ok", or the error the desk was (or would have been) given
    bool answerLost = false;  // carried out, its answer lost with the link
    bool closedUnder = false; // carried out after the desk had closed the connection
    qint64 clientErrorMs = -1; // when the desk read a drawn client error for it
    bool answeredByServer = false; // the desk read its own OK or the server's error
};

// A side connection's attempt at a KILL: from its connect to its close.
struct ModelCancel {
    qint64 beganMs = 0;
    qint64 endedMs = -1;
    int target = 0;       // 0 until its KILL was written
    bool carried = false; // the KILL reached the server and was carried out
    qint64 acceptedMs = -1; // when the side connection read its OK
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
    // Each statement as it is written to its session, pings included.
    std::function<void(const ModelSend &)> onWrite;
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
    // The client's handle of this session is gone (a drawn client error).
    bool handleGone(int id) const
    {
        auto s = m_sessions.value(id);
        return s && s->handleGone;
    }
    // When the desk closed or cut the session's connection; -1 while it has not.
    qint64 deskClosedAt(int id) const
    {
        auto s = m_sessions.value(id);
        return s ? s->deskClosedMs : -1;
    }
    // Whether the desk read an error on the session, or a KILL of it was
    // accepted, at or after `from` and before `to`.
    bool errorReadOrKillAccepted(int id, qint64 from, qint64 to) const
    {
        if (auto s = m_sessions.value(id))
            for (qint64 when : s->errorsReadMs)
                if (when >= from && when < to)
                    return true;
        for (const ModelCancel &c : cancels)
            if (c.target == id && c.acceptedMs >= from && c.acceptedMs < to)
                return true;
        return false;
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
    void write(int id, const QString &sql, Async::Shared<ResultSet> reply, qint64 handedMs)
    {
        auto s = m_sessions.value(id);
        auto send = std::make_shared<ModelSend>();
        send->id = int(sends.size()) + 1;
        send->session = id;
        send->sql = sql;
        send->handedMs = handedMs;
        send->writtenMs = now();
        sends.push_back(send);
        auto f = std::make_shared<Flight>();
        f->send = send;
        f->faults = drawSend ? drawSend(id, sql) : SendFaults{};
        f->reply = std::move(reply);
        ++m_pending;
        note(QStringLiteral("c%1 #%2 written: %3 (in %4, run %5, back %6%7%8%9%10)")
                 .arg(id)
                 .arg(send->id)
                 .arg(sql)
                 .arg(f->faults.arriveMs)
                 .arg(f->faults.runMs)
                 .arg(f->faults.backMs)
                 .arg(f->faults.lostBefore ? QStringLiteral(", lost before") : QString())
                 .arg(f->faults.lostAfter ? QStringLiteral(", lost after") : QString())
                 .arg(f->faults.refusal ? QStringLiteral(", refused") : QString())
                 .arg(f->faults.clientErrorMs >= 0 ? QStringLiteral(", client error at %1 ms%2")
                                                         .arg(f->faults.clientErrorMs)
                                                         .arg(f->faults.clientErrorEndsHandle
                                                                  ? QStringLiteral(", handle gone")
                                                                  : QString())
                                                   : QString()));
        if (onWrite)
            onWrite(*send);
        if (!s) { // never opened: cannot happen through open()
            answer(nullptr, f, closedByUs());
            return;
        }
        if (f->faults.clientErrorMs >= 0)
            after(f->faults.clientErrorMs, [this, s, f] { clientError(s, f); });
        // The server reads a command once it is done with the one before: a
        // desk that gave that one up may write the next while it still runs.
        if (s->flight && (s->flight->stage == Stage::Inbound || s->flight->stage == Stage::Running)) {
            s->backlog.push_back(f);
            return;
        }
        s->flight = f;
        after(f->faults.arriveMs, [this, s, f] { arrive(s, f); });
    }

    // The desk closed (or, `aborted`, cut) its connection. The statement it
    // had written is still carried out, and then the session ends. A COMMIT
    // the server has received, or that is still on its way in, is carried
    // out only if it finishes within its drawn grace after the cut (measured
    // on MariaDB 10.11: stored when its block went 0.2 and 0.5 s after the
    // cut, not at 1.1 and 3.5 s); past that the session ends with it.
    void deskClosed(int id, bool aborted)
    {
        auto s = m_sessions.value(id);
        if (!s || s->deskClosedMs >= 0)
            return;
        s->deskClosedMs = now();
        if (s->ended)
            return;
        s->deskGone = true;
        note(QStringLiteral("c%1 %2 by the desk").arg(id).arg(aborted ? QStringLiteral("aborted") : QStringLiteral("closed")));
        for (const FlightPtr &waiting : std::exchange(s->backlog, {}))
            answer(s, waiting, closedByUs());
        const bool busy = s->flight && (s->flight->stage == Stage::Inbound || s->flight->stage == Stage::Running);
        if (!busy) {
            endSession(s, QStringLiteral("desk closed"));
            return;
        }
        if (s->flight->send->sql != QLatin1String("COMMIT;"))
            return;
        const FlightPtr commit = s->flight;
        count(QStringLiteral("cut under a COMMIT"));
        note(QStringLiteral("c%1 #%2: the COMMIT has %3 ms to finish").arg(id).arg(commit->send->id).arg(commit->faults.commitGraceMs));
        after(commit->faults.commitGraceMs, [this, s, commit] {
            if (s->flight == commit && (commit->stage == Stage::Inbound || commit->stage == Stage::Running))
                endSession(s, QStringLiteral("desk cut, the COMMIT abandoned past its grace"));
        });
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
            if (found && cancel >= 0 && cancel < int(cancels.size())) {
                cancels[size_t(cancel)].carried = true;
                if (k.fate == KillFate::Carried)
                    cancels[size_t(cancel)].acceptedMs = now();
            }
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
        qint64 deskClosedMs = -1;
        bool handleGone = false;
        std::vector<qint64> errorsReadMs;
        bool inTx = false;
        int tx = 0;
        QStringList buffer;
        bool killQueryPending = false;
        int idleEpoch = 0;
        std::shared_ptr<Flight> flight;
        // Written while the server was still busy with `flight`.
        std::deque<std::shared_ptr<Flight>> backlog;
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
            // The service retires a connection before its KILL QUERY: only a
            // ping queued there can be next.
            count(f->send->sql == QLatin1String("SELECT 1")
                      ? QStringLiteral("late KILL QUERY stopped a ping on the retired connection")
                      : QStringLiteral("late KILL QUERY stopped the next statement"));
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
        const bool commits = f->send->sql == QLatin1String("COMMIT;") && s->inTx;
        ResultSet result = carryOut(s, f->send);
        if (s->deskGone) {
            f->send->closedUnder = true;
            count(commits
                      ? QStringLiteral("cut under a COMMIT, carried out within its grace")
                      : QStringLiteral("carried out after the desk closed"));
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
        for (const FlightPtr &waiting : std::exchange(s->backlog, {}))
            answer(s, waiting, lost());
    }

    // The desk gives the statement up with a client error; on the server it
    // goes on.
    void clientError(const SessionPtr &s, const FlightPtr &f)
    {
        if (f->stage == Stage::Done || f->reply.isDone())
            return;
        f->send->clientErrorMs = now();
        s->errorsReadMs.push_back(now());
        if (f->faults.clientErrorEndsHandle)
            s->handleGone = true;
        const bool ending = f->send->sql == QLatin1String("COMMIT;") || f->send->sql == QLatin1String("ROLLBACK;");
        count(ending ? QStringLiteral("client error with the session alive, on a COMMIT or ROLLBACK")
                     : QStringLiteral("client error with the session alive"));
        if (ending && s->inTx && !s->ended)
            count(QStringLiteral("client error with the session alive, on a COMMIT or ROLLBACK of an open change"));
        note(QStringLiteral("c%1 #%2: the desk reads a client error, the session goes on%3")
                 .arg(s->id)
                 .arg(f->send->id)
                 .arg(f->faults.clientErrorEndsHandle ? QStringLiteral(" (the handle is gone)") : QString()));
        f->reply.reject(std::make_exception_ptr(lost()));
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
        if (s && s->flight == f && !s->backlog.empty() && !s->ended) {
            FlightPtr next = s->backlog.front();
            s->backlog.pop_front();
            s->flight = next;
            after(int(next->send->writtenMs + next->faults.arriveMs - now()), [this, s, next] { arrive(s, next); });
        }
        after(f->faults.backMs, [this, s, f, outcome = std::move(outcome)]() mutable {
            f->stage = Stage::Done;
            --m_pending;
            if (s && s->flight == f)
                s->flight.reset();
            if (f->reply.isDone())
                return; // the desk closed the connection, or gave it up: nobody reads it
            f->send->answeredMs = now();
            const auto *error = std::get_if<DbError>(&outcome);
            f->send->answeredByServer = !error || error->kind() == DbError::Kind::Server;
            if (error && s)
                s->errorsReadMs.push_back(now());
            note(QStringLiteral("c%1 #%2 answered: %3").arg(f->send->session).arg(f->send->id).arg(f->send->outcome));
            if (error)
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
