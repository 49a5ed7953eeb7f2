// The service's promises under seeded schedules of faults. Two to five
// callers at once, driven as the pages drive the service, against the model
// of a server (support/scripted_server.h) whose every delay, lost link,
// failed connect and KILL is drawn from the schedule's seed; after each
// schedule six invariants are checked, each on its own. The timers are
// real: a seed fixes the workload and every fault drawn, not the
// interleaving, so a failing seed is run again with repeats.
//
//   BRINDELL_SCHEDULE_SEED      first seed (1); schedule i runs seed + i
//   BRINDELL_SCHEDULES          schedules at most (no limit but the budget)
//   BRINDELL_SCHEDULE_BUDGET_S  no schedule starts after this many seconds (60)
//   BRINDELL_SCHEDULE_REPEATS   runs of each seed (1)
//   BRINDELL_SCHEDULE_EACH      set: a line per schedule (its seed, whether
//                               its server honours a bound, passed or failed,
//                               what was counted apart), so that two services
//                               are compared seed by seed; "events": its
//                               limits and event log as well

#include "infra/change_gate.h"
#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "infra/transaction.h"

#include "support/scripted_server.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>

#include <limits>
#include <random>
#include <stdexcept>

namespace {

// The kind picks the road in runCall: the Pass kinds hand their store to StoredChange::run, the
// others call the service or Transaction::run directly. The two Change kinds write inside one
// transaction. PassStatements sends two single writes one after the other with no transaction, so
// its first row may stay stored when the second fails.
enum class Kind { PassChange, DirectChange, PassWrite, DirectWrite, PassStatements, Read, LongRead, WarmUp };

// One call a caller makes, and what it was told.
struct Call {
    QString name;
    Kind kind = Kind::Read;
    QStringList writes;      // the rows it writes
    QString read;            // the row naming its read, if it reads
    bool refusedByRead = false;
    bool together = false;   // handed in together with the caller's next call
    int offsetMs = 0;
    // Both times are the model's clock and -1 means not yet. A toldMs still at -1 after the wait
    // is how runOne recognises a call that hung.
    qint64 startedMs = -1;
    qint64 toldMs = -1;
    bool stored = false;
    QString error;
    QSet<QString> writesStored; // of single statements: those told stored
    QStringList rows;
    // Taken from the answer's affectedRows and compared in check (e) with the model's commit
    // sequence, so it is a position in the server's order and not a row count. It stays at -1 when
    // no read was answered.
    qint64 readSeq = -1;

    bool isChange() const { return kind == Kind::PassChange || kind == Kind::DirectChange; }
    bool isPlainWrite() const
    {
        return kind == Kind::PassWrite || kind == Kind::DirectWrite || kind == Kind::PassStatements;
    }
    // Weighs a call for the time bounds, not for what it sends exactly: its rows, its read, and 3
    // more for a change or 1 for anything else. A change with two rows and a read weighs 2 + 1 + 3
    // = 6, a plain read 0 + 1 + 1 = 2, a warm-up 1.
    int statements() const { return int(writes.size()) + (read.isEmpty() ? 0 : 1) + (isChange() ? 3 : 1); }
};

QString writeSql(const QString &row) { return QStringLiteral("INSERT INTO ledger VALUES ('%1')").arg(row); }
// The condition holds for any non-empty name, so the read returns the tags of the whole ledger,
// while the name in it keeps the text unique to one call. check (c) and callOf rely on that
// uniqueness.
QString readSql(const QString &row) { return QStringLiteral("SELECT tag FROM ledger WHERE '%1' <> ''").arg(row); }

quint64 mixed(quint64 seed, const QString &key)
{
    // The result rests only on the seed and the key's UTF-16 units, so a pair gives the same
    // number in each run. The multiplications are meant to wrap, which unsigned arithmetic
    // defines. The shifts at the end bring the high bits down, so that keys differing in one last
    // digit still part widely.
    quint64 h = 1469598103934665603ull ^ seed;
    for (QChar c : key) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// Holds the plan drawn from one seed, the model it is played against and what was seen on the way.
// It has to be owned by a shared_ptr: the callers' coroutines keep it alive by copies, and
// finalRound calls shared_from_this.
struct Schedule : std::enable_shared_from_this<Schedule> {
    quint64 seed = 0;
    int pingMs = 0;
    int statementMs = 0;
    int connectMs = 0;
    bool honoursBound = true;
    // Negative means this schedule has no clock jump; 0 is a valid time, a jump as soon as the
    // loop runs.
    int jumpAtMs = -1;
    // runCall and changeBody hold a reference to an element across their suspensions, so this
    // vector must not grow while a call is under way. plan fills it before the callers start, and
    // finalRound adds its call only after the others were told.
    std::vector<Call> calls;
    // Indexes into calls, one list per caller in the order its calls are made.
    std::vector<std::vector<int>> callers;
    std::shared_ptr<ServerModel> model = std::make_shared<ServerModel>();
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    // Added to the steady clock that the service is given. The jump changes only this offset; Qt's
    // timers and the model's times do not move with it.
    std::chrono::microseconds clockOffset{0};
    bool faultsOff = false;
    QMap<QString, int> reached;
    // How often a key was drawn for. rngFor appends the count to the key, which gives a repeated
    // statement a new draw.
    QHash<QString, int> draws;
    // Pings written in a row on a session. Any other statement sets the count back to 0, so a
    // position in the run tells the health check's pings from the queue turn's.
    QHash<int, int> pingRun;
    // False once a ping of the current run was stalled or lost; the next other statement sets it
    // true again.
    QHash<int, bool> pingRunOk;
    std::vector<std::pair<qint64, qint64>> beats; // when, how late
    QStringList writesAfterTheChange; // (d), judged as each was written

    // Once a change's START was accepted on a session, nothing, not even a
    // ping, is written there while the service says no change is open,
    // unless that change's COMMIT or ROLLBACK was answered there. (A START
    // whose answer was lost is sent again elsewhere, and one answered past
    // its limit failed: neither session is the accepted START's. One answered
    // that late but read by a service whose timer ran later still is not
    // judged.)
    void judgeWrite(const ModelSend &send)
    {
        // The service's own view at the moment of writing is the test here: while it says a change
        // is open, a write may belong to that change and is not judged.
        if (MySQLService::instance().inTransaction())
            return;
        const ModelSend *start = nullptr;
        // Replays the session's earlier sends in id order and keeps the last START still unended.
        // A later START replaces an earlier one, or clears it when it was not accepted in time; an
        // answered COMMIT or ROLLBACK clears it too. An unanswered ending is skipped, so it leaves
        // the START standing.
        for (const auto &earlier : model->sends) {
            if (earlier->id >= send.id)
                break;
            if (earlier->session != send.session || earlier->answeredMs < 0 || !earlier->answeredByServer)
                continue;
            if (earlier->sql == QLatin1String("START TRANSACTION;"))
                start = earlier->outcome == QLatin1String("ok") && earlier->answeredMs < earlier->handedMs + statementMs
                    ? earlier.get()
                    : nullptr;
            else if (earlier->sql == QLatin1String("COMMIT;") || earlier->sql == QLatin1String("ROLLBACK;"))
                start = nullptr;
        }
        if (start)
            writesAfterTheChange << QStringLiteral("(d) c%1 #%2 %3 written to the session of the change whose START #%4 "
                                                   "was accepted there, after the change ended unanswered there")
                                        .arg(send.session)
                                        .arg(send.id)
                                        .arg(send.sql)
                                        .arg(start->id);
    }

    // A generator of its own for the nth use of a key. Faults drawn under a statement's own text
    // therefore do not shift when other callers' statements come in a different order; a resend of
    // the same text has count 1 instead of 0 and draws afresh.
    std::mt19937_64 rngFor(const QString &key) { return std::mt19937_64(mixed(seed, key + QString::number(draws[key]++))); }
    // With lo at or above hi it returns lo and takes nothing from the generator, because
    // uniform_int_distribution requires an ordered range.
    static int within(std::mt19937_64 &r, int lo, int hi) { return lo >= hi ? lo : std::uniform_int_distribution<int>(lo, hi)(r); }
    static double chance(std::mt19937_64 &r) { return std::uniform_real_distribution<double>(0, 1)(r); }

    void plan()
    {
        // The whole workload comes from this one generator, so the order of the draws is part of
        // what a seed means: a draw added or moved changes the plan of existing seeds from that
        // point on. The standard leaves the distributions' algorithms open, so another standard
        // library may plan a seed differently.
        std::mt19937_64 r(mixed(seed, QStringLiteral("plan")));
        pingMs = within(r, 150, 300);
        statementMs = within(r, 300, 600);
        connectMs = within(r, 200, 400);
        honoursBound = chance(r) < 0.6;
        if (chance(r) < 0.35)
            jumpAtMs = within(r, 0, 600);
        const int callerCount = within(r, 2, 5);
        // Two changes at once outside the pass, so that a START can meet an
        // open change of another owner.
        const bool twoOutside = chance(r) < 0.3;
        for (int c = 0; c < callerCount; ++c) {
            std::vector<int> mine;
            const int actions = within(r, 1, 2);
            const int offset = within(r, 0, 300);
            for (int a = 0; a < actions; ++a) {
                Call call;
                call.name = QStringLiteral("s%1c%2a%3").arg(seed).arg(c).arg(a);
                call.offsetMs = offset;
                // Drawn even when twoOutside decides the kind, so the draws after it keep their
                // place. The thresholds add up: 30% changes through the pass, 10% direct, 12% and
                // 12% single writes, 6% statements one by one, 12% reads, 10% long reads and the
                // last 8% warm-ups.
                const double k = chance(r);
                if (twoOutside && c < 2 && a == 0)
                    call.kind = Kind::DirectChange;
                else if (k < 0.30)
                    call.kind = Kind::PassChange;
                else if (k < 0.40)
                    call.kind = Kind::DirectChange;
                else if (k < 0.52)
                    call.kind = Kind::PassWrite;
                else if (k < 0.64)
                    call.kind = Kind::DirectWrite;
                else if (k < 0.70)
                    call.kind = Kind::PassStatements;
                else if (k < 0.82)
                    call.kind = Kind::Read;
                else if (k < 0.92)
                    call.kind = Kind::LongRead;
                else
                    call.kind = Kind::WarmUp;
                const int writes = call.isChange() ? within(r, 1, 2)
                    : call.kind == Kind::PassStatements ? 2
                    : call.isPlainWrite()               ? 1
                                                        : 0;
                for (int w = 0; w < writes; ++w)
                    call.writes << QStringLiteral("%1w%2").arg(call.name).arg(w);
                if (call.isChange()) {
                    // One draw serves both refusals, so a change gets at most one of them: below
                    // 0.15 the server refuses its last write, from 0.15 up to 0.25 the change
                    // refuses itself after its read. The second needs the change to read at all,
                    // 0.3 of the time, which leaves about 3% of changes.
                    const double refusal = chance(r);
                    // The mark travels in the row's name into the SQL, where drawSend finds it. It
                    // sits on the last row, so in a change of two the first has already been
                    // written and has to disappear again.
                    if (refusal < 0.15)
                        call.writes.last() += QStringLiteral("-refused");
                    if (chance(r) < 0.3) {
                        call.read = call.name + QStringLiteral("r");
                        call.refusedByRead = refusal >= 0.15 && refusal < 0.25;
                    }
                }
                if (call.kind == Kind::Read)
                    call.read = call.name + QStringLiteral("r");
                // The closing L is what drawSend looks for to give this read its long running
                // time; other planned row names end differently.
                if (call.kind == Kind::LongRead)
                    call.read = call.name + QStringLiteral("L");
                // Only a read that has a call after it is handed in together: runCaller starts it
                // and goes on to the next call without waiting for its answer.
                call.together = (call.kind == Kind::Read || call.kind == Kind::LongRead) && a + 1 < actions;
                mine.push_back(int(calls.size()));
                calls.push_back(call);
            }
            callers.push_back(mine);
        }
    }

    // Finds the call that owns a row by its name, as a write or as its read. It returns -1 for a
    // row no call planned, and check passes over such statements.
    int callOf(const QString &row) const
    {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].writes.contains(row) || calls[i].read == row)
                return int(i);
        return -1;
    }

    SendFaults drawSend(int session, const QString &sql)
    {
        const bool ping = sql == QLatin1String("SELECT 1");
        // A ping's text is the same everywhere, so its key takes the session and the position in
        // the run instead. Other statements use their SQL; texts shared by callers, such as
        // COMMIT, are told apart only by the count rngFor adds.
        auto r = rngFor(ping ? QStringLiteral("ping c%1 #%2 ").arg(session).arg(pingRun.value(session)) : sql);
        SendFaults f;
        f.arriveMs = within(r, 0, 2);
        f.runMs = within(r, 0, 3);
        f.backMs = within(r, 0, 2);
        // Set before the faultsOff return because the refusal belongs to the workload and not to
        // the faults: a row with this mark is refused whatever else is drawn.
        if (sql.contains(QLatin1String("-refused")))
            f.refusal = DbError(DbError::Kind::Server, QStringLiteral("Duplicate entry 'x' for key 'PRIMARY'"), 1062);
        if (sql == QLatin1String("COMMIT;"))
            f.commitGraceMs = within(r, 0, 1000);
        // With faults off only the few milliseconds of travel and running time drawn above remain,
        // at most 2 + 3 + 2 = 7 ms, besides a COMMIT's grace.
        if (faultsOff)
            return f;
        const bool inTx = model->sessionInTransaction(session);
        const double x = chance(r);
        if (ping) {
            // The health check's two pings and the queue turn's third draw
            // apart: the third past its limit, inside a change, is the road
            // where a COMMIT or ROLLBACK is never written.
            const int position = ++pingRun[session];
            const bool turn = position % 3 == 0;
            // A ping counts as the holder's queue turn only when the session is in a transaction
            // and the service also says a change is open. Such pings are stalled or lost far more
            // often, 17% against 6.5%, as this road is otherwise seldom reached.
            const bool holderTurn = turn && inTx && MySQLService::instance().inTransaction();
            const double past = holderTurn ? 0.12 : 0.05;
            const double lose = holderTurn ? 0.05 : 0.015;
            if (x < past) {
                // Four stalls in five end within twice the limit: with pingMs at 200 they last 210
                // to 380 ms. The rest run past two seconds. The next line lays the whole stall on
                // the way there or on the way back, with even odds.
                const int stall = chance(r) < 0.8 ? pingMs + within(r, 10, pingMs * 9 / 10) : within(r, 2100, 2600);
                (chance(r) < 0.5 ? f.arriveMs : f.backMs) += stall;
                // Reads pingRunOk before it is set to false below. In the other order this count
                // would stay at zero, as the ping's own stall would look like a failed health
                // check.
                if (holderTurn && pingRunOk.value(session, true))
                    ++reached[QStringLiteral("queue-turn ping past its limit after its health check passed, in a change")];
                ++reached[QStringLiteral("ping past its limit")];
                pingRunOk[session] = false;
            } else if (x < past + lose) {
                f.lostBefore = true;
                ++reached[QStringLiteral("ping lost")];
                if (holderTurn && pingRunOk.value(session, true))
                    ++reached[QStringLiteral("queue-turn ping lost after its health check passed, in a change")];
                pingRunOk[session] = false;
            } else if (x < past + lose + 0.015) {
                // A slow ping that still keeps its limit: at most half of it on top of 7 ms, so
                // 107 ms when pingMs is 200.
                f.arriveMs += within(r, 0, pingMs / 2);
            }
            return f;
        }
        // Any statement other than a ping ends the run, so the next ping has position 1 again.
        pingRun[session] = 0;
        pingRunOk[session] = true;
        // A long read takes 30 to 90% of the statement limit, 120 to 360 ms of 400. It keeps the
        // connection busy for others without passing the limit by itself; a fault drawn below may
        // still replace this running time.
        if (ServerModel::isRead(sql) && ServerModel::rowOf(sql).endsWith(QLatin1Char('L')))
            f.runMs = within(r, statementMs * 3 / 10, statementMs * 9 / 10);
        // A single x picks at most one fault from this ladder, whose thresholds add up. Outside a
        // transaction an x between 0.20 and 0.22 fails the inTx test and falls into the last
        // branch, so the mild delay gets 7% there instead of 5%.
        if (x < 0.11) {
            // The range lies on both sides of the cancel's deadline. With a statement limit of 400
            // ms and a ping limit of 200 ms it gives 410 to 700 ms, while unknowable sets the
            // deadline at 600.
            f.runMs = within(r, statementMs + 10, statementMs + pingMs * 3 / 2);
            ++reached[QStringLiteral("statement past its limit")];
        } else if (x < 0.14) {
            f.backMs = within(r, statementMs / 2, statementMs + pingMs);
            ++reached[QStringLiteral("answer held in the link")];
        } else if (x < 0.17) {
            f.lostBefore = true;
            ++reached[QStringLiteral("link lost before a statement")];
        } else if (x < 0.20) {
            f.lostAfter = true;
            ++reached[QStringLiteral("link lost after a statement was carried out")];
        } else if (x < 0.22 && inTx) {
            f.arriveMs = within(r, 2100, 2600);
            ++reached[QStringLiteral("link silent past the idle limit in a change")];
        } else if (x < 0.27) {
            f.arriveMs += within(r, 0, statementMs / 2);
        }
        // A COMMIT held past its limit, as behind another session's block of
        // commits: where a cut under it may still let it through.
        if (sql == QLatin1String("COMMIT;") && chance(r) < 0.15) {
            f.runMs = within(r, statementMs + 10, statementMs + pingMs * 3 / 2);
            ++reached[QStringLiteral("COMMIT held past its limit")];
        }
        // A client error while the statement is still on its way or running,
        // its session alive: most often where a change ends. Connector/C
        // closes its socket on a read error, so the handle is gone after it;
        // half the time the handle is left usable instead, as DbConnection
        // allows, so that a statement whose answer went unread (a START, a
        // COMMIT or ROLLBACK among them) is seen to leave no session of a
        // transaction behind for what comes next.
        const bool ending = sql == QLatin1String("COMMIT;") || sql == QLatin1String("ROLLBACK;");
        if (chance(r) < (ending ? 0.12 : 0.03)) {
            f.runMs = std::max(f.runMs, within(r, 5, statementMs + pingMs));
            // The error has to come while the statement is travelling or running and before the
            // service's own limit, or it would be the limit that is tested. With arrival 1,
            // running 500 and a limit of 400 the range is 0 to 395 ms. A value of 0 or more also
            // marks for check that the answer went unread.
            f.clientErrorMs = within(r, 0, std::max(0, std::min(f.arriveMs + f.runMs, statementMs - 5)));
            f.clientErrorEndsHandle = chance(r) < 0.5;
        }
        return f;
    }

    ConnectFaults drawConnect(bool forCancel)
    {
        // Side connections, made for a cancel, draw under a key of their own, so the number of
        // cancels does not shift the faults of the ordinary connects.
        auto r = rngFor(forCancel ? QStringLiteral("side connect") : QStringLiteral("connect"));
        ConnectFaults f;
        if (faultsOff)
            return f;
        const double x = chance(r);
        if (forCancel) {
            if (x < 0.25) {
                f.error = DbError(DbError::Kind::Server, QStringLiteral("Too many connections"), 1040);
                f.delayMs = within(r, 0, pingMs / 2);
                ++reached[QStringLiteral("side connect failed")];
            } else if (x < 0.45) {
                // From a quarter of the ping limit to 50 ms past it, so for a limit of 200 ms
                // between 50 and 250: some of these connects are merely slow, others use up the
                // whole limit.
                f.delayMs = within(r, pingMs / 4, pingMs + 50);
                ++reached[QStringLiteral("side connect slow")];
            }
            return f;
        }
        if (x < 0.04) {
            f.error = DbError(DbError::Kind::Client, QStringLiteral("Can't connect to server on '127.0.0.1' (111)"), 2002);
            ++reached[QStringLiteral("connect failed")];
        } else if (x < 0.07) {
            f.error = DbError(DbError::Kind::Client,
                              QStringLiteral("Lost connection to server at 'handshake: reading initial communication "
                                             "packet', system error: 104"),
                              2013);
            ++reached[QStringLiteral("connect failed")];
        } else if (x < 0.10) {
            f.delayMs = within(r, connectMs / 2, connectMs * 9 / 10);
            ++reached[QStringLiteral("connect slow")];
        } else if (x < 0.13) {
            f.delayMs = within(r, connectMs + 20, connectMs + 200);
            ++reached[QStringLiteral("connect past its limit")];
        }
        // Drawn apart from the ladder above, so a slow connection can also come without a session
        // id.
        f.noSessionId = chance(r) < 0.05;
        if (f.noSessionId)
            ++reached[QStringLiteral("connection with no session id")];
        return f;
    }

    KillFaults drawKill(const QString &sql)
    {
        auto r = rngFor(QStringLiteral("kill ") + sql);
        KillFaults k;
        k.delayMs = within(r, 0, pingMs / 3);
        k.stopsNextStatement = chance(r) < 0.3;
        if (faultsOff)
            return k;
        const double x = chance(r);
        // The fates add up to 44%: 20% refused, 12% silent, 12% with the answer lost. The
        // remaining 56% keep KillFaults' default fate and differ only in their delay and in
        // stopsNextStatement, which are drawn even with faults off.
        if (x < 0.2) {
            k.fate = KillFate::Refused;
            ++reached[QStringLiteral("KILL refused")];
        } else if (x < 0.32) {
            k.fate = KillFate::Silent;
            ++reached[QStringLiteral("KILL silent")];
        } else if (x < 0.44) {
            k.fate = KillFate::AnswerLost;
            ++reached[QStringLiteral("KILL answer lost")];
        }
        return k;
    }

    qint64 lateness(qint64 from, qint64 to) const
    {
        // The worst single delay of the heartbeat in the span, not the sum. A beat is noted only
        // when it fires, after the stall that held it, so the window reaches 20 ms past its end to
        // catch a stall that was still going on there.
        qint64 most = 0;
        for (const auto &[when, late] : beats)
            if (when >= from && when <= to + 20)
                most = std::max(most, late);
        return most;
    }
    // Per statement two statement limits, two cancels, three connects and
    // its pings.
    qint64 perStatement() const { return 2 * statementMs + 6 * pingMs + 3 * connectMs; }
    // Of the whole schedule: every statement, as any may be queued or held
    // ahead of any call.
    qint64 bound() const
    {
        int statements = 0;
        for (const Call &c : calls)
            statements += c.statements();
        // With limits of 200 ms for a ping, 400 for a statement and 300 for a connect,
        // perStatement is 800 + 1200 + 900 = 2900 ms. Two calls that weigh 6 and 2 statements then
        // have 8 * 2900 + 200 = 23400 ms between them.
        return qint64(statements) * perStatement() + 200;
    }
    // Of one call: its own statements; those of every call under way when it
    // was handed in (queued ahead of it, or ahead of it at the pass); every
    // change handed in while it ran, which it may wait out (a START queued
    // during its health check, a newer change its resend waits for); and
    // those handed in before the last such change, which goes after them.
    qint64 boundOf(size_t i) const
    {
        // Needs a call that was already told, since its toldMs closes the window in which later
        // changes count. check passes over the others before it asks.
        const Call &me = calls[i];
        // With no later change this stays at the call's own start. If the call ran from 100 to 900
        // ms and a change came in at 500, a read handed in at 300 counts towards the bound and a
        // write handed in at 600 does not.
        qint64 lastChange = me.startedMs;
        for (const Call &c : calls)
            if (c.isChange() && c.startedMs >= me.startedMs && c.startedMs <= me.toldMs)
                lastChange = std::max(lastChange, c.startedMs);
        int statements = me.statements();
        for (size_t j = 0; j < calls.size(); ++j) {
            const Call &c = calls[j];
            if (j == i || c.startedMs < 0 || c.startedMs > lastChange)
                continue;
            if (c.toldMs >= 0 && c.toldMs < me.startedMs)
                continue; // done before this one began
            statements += c.statements();
        }
        return qint64(statements) * perStatement() + 200;
    }
    QString limits() const
    {
        return QStringLiteral("ping %1 ms, statement %2 ms, connect %3 ms, server bound %4, %5 callers, %6 calls%7")
            .arg(pingMs)
            .arg(statementMs)
            .arg(connectMs)
            .arg(honoursBound ? QStringLiteral("honoured") : QStringLiteral("none"))
            .arg(callers.size())
            .arg(calls.size())
            .arg(jumpAtMs >= 0 ? QStringLiteral(", clock jump at %1 ms").arg(jumpAtMs) : QString());
    }
};

using SchedulePtr = std::shared_ptr<Schedule>;

QCoro::Task<void> changeBody(Transaction::Scope db, SchedulePtr s, int i)
{
    // The parameters are taken by value because they must live in the coroutine's frame across its
    // suspensions. s among them keeps the Schedule, and with it this reference, alive.
    Call &call = s->calls[size_t(i)];
    for (const QString &row : call.writes)
        co_await db.execute(writeSql(row));
    if (!call.read.isEmpty()) {
        const ResultSet seen = co_await db.execute(readSql(call.read));
        call.rows = seen.texts(QStringLiteral("tag"));
        call.readSeq = seen.affectedRows;
        // Thrown after the writes were carried out, so the change fails by its own decision with
        // no error from the server. Its rows must be gone afterwards, which check (a) sees like
        // any other failed change.
        if (call.refusedByRead)
            throw std::runtime_error("refused by what it read");
    }
}

QCoro::Task<void> storeChange(SchedulePtr s, int i)
{
    // Named, not a temporary: GCC 12 destroys a lambda temporary of a
    // co_await expression twice.
    std::function<QCoro::Task<void>(Transaction::Scope)> change = [s, i](Transaction::Scope db) {
        return changeBody(db, s, i);
    };
    co_await Transaction::run(std::move(change));
}

QCoro::Task<void> storeOneByOne(SchedulePtr s, int i)
{
    for (const QString &row : s->calls[size_t(i)].writes) {
        co_await MySQLService::instance().execute(writeSql(row));
        // Noted only after its own statement returned. If the second write throws, the first stays
        // listed as stored, and check (b) can judge the rows one by one.
        s->calls[size_t(i)].writesStored << row;
    }
}

// A store through the pass, whose failure the pass keeps to itself.
QCoro::Task<void> noting(SchedulePtr s, int i, std::function<QCoro::Task<void>()> store)
{
    // StoredChange::run reports only an outcome, so the error's text is kept here on its way
    // through. It is thrown on unchanged, for the pass has to see the failure itself.
    try {
        co_await store();
    } catch (const DbError &e) {
        s->calls[size_t(i)].error = e.text();
        throw;
    } catch (const std::exception &e) {
        s->calls[size_t(i)].error = QString::fromUtf8(e.what());
        throw;
    }
}

QCoro::Task<void> runCall(SchedulePtr s, int i)
{
    Call &call = s->calls[size_t(i)];
    // The clock starts before the call reaches the pass or the service, so time spent waiting for
    // either counts against its bound.
    call.startedMs = s->model->now();
    s->model->note(QStringLiteral("caller %1 begins").arg(call.name));
    try {
        switch (call.kind) {
        case Kind::PassChange:
        case Kind::PassWrite:
        case Kind::PassStatements: {
            std::function<QCoro::Task<void>()> store;
            // These lambdas are not coroutines themselves: they hand s and i by value to one and
            // return its task. The coroutine's frame then has its own copies and does not depend
            // on the captures.
            if (call.kind == Kind::PassChange)
                store = [s, i] { return storeChange(s, i); };
            else if (call.kind == Kind::PassWrite)
                store = [row = call.writes.first()] { return StoredChange::statement(writeSql(row)); };
            else
                store = [s, i] { return storeOneByOne(s, i); };
            StoredChange::Steps steps;
            steps.store = [s, i, store] { return noting(s, i, store); };
            const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
            call.stored = outcome == StoredChange::Outcome::Stored;
            // The error was filled in by noting if the store threw. The plain word covers an
            // outcome other than Stored that left no text, so a failed call has something to show
            // in the messages.
            if (!call.stored && call.error.isEmpty())
                call.error = QStringLiteral("failed");
            break;
        }
        case Kind::DirectChange:
            co_await storeChange(s, i);
            call.stored = true;
            break;
        case Kind::DirectWrite:
            co_await MySQLService::instance().execute(writeSql(call.writes.first()));
            call.stored = true;
            break;
        case Kind::Read:
        case Kind::LongRead: {
            const ResultSet seen = co_await MySQLService::instance().execute(readSql(call.read));
            call.rows = seen.texts(QStringLiteral("tag"));
            call.readSeq = seen.affectedRows;
            // For a read or a warm-up, stored only means that the call succeeded. They have no
            // rows in writes, so (a) and (b) find nothing to judge.
            call.stored = true;
            break;
        }
        case Kind::WarmUp:
            co_await MySQLService::instance().warmUp();
            call.stored = true;
            break;
        }
    } catch (const DbError &e) {
        call.error = e.text();
    } catch (const std::exception &e) {
        call.error = QString::fromUtf8(e.what());
    }
    // Single writes are judged by writesStored and not by stored, so both kinds enter their row
    // here. PassStatements is left out because storeOneByOne has already listed its rows.
    if (call.kind == Kind::PassWrite && call.stored)
        call.writesStored << call.writes.first();
    if (call.kind == Kind::DirectWrite && call.stored)
        call.writesStored << call.writes.first();
    // Reached on success and after either kind of exception caught above, so a failed call still
    // lets its caller go on to the next. The wait in runOne ends when no call has this at -1.
    call.toldMs = s->model->now();
    s->model->note(QStringLiteral("caller %1 told %2").arg(call.name, call.stored ? QStringLiteral("stored") : call.error));
}

QCoro::Task<void> runCaller(SchedulePtr s, int caller)
{
    const std::vector<int> plan = s->callers[size_t(caller)];
    std::vector<QCoro::Task<void>> together;
    for (int i : plan) {
        // A QCoro task starts at once and runs to its first suspension, so a call put aside here
        // is already handed in when the loop comes to the next one. The tasks are awaited after
        // the loop, and the caller ends only when both calls have.
        if (s->calls[size_t(i)].together)
            together.push_back(runCall(s, i));
        else
            co_await runCall(s, i);
    }
    for (auto &t : together)
        co_await std::move(t);
}

// Runs the loop until `done` or the time is up.
template <typename Done>
bool spinUntil(Done done, qint64 ms)
{
    // The condition is tested before the time, so one that already holds returns true without
    // running the loop. Between tests a nested event loop runs for about 2 ms, which lets timers,
    // sockets and coroutines move on; the wait can therefore overshoot ms a little.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int envInt(const char *name, int fallback)
{
    // An unset variable and one that is not a whole number both give the fallback.
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class TestMySQLServiceSchedule final : public QObject {
    Q_OBJECT

    MySQLService &service = MySQLService::instance();
    QMap<QString, int> failures; // by invariant
    // Rows stored or carried out in ways that contradict what a caller was told, but that the
    // service could not have known, counted by reason. They are reported and do not fail a
    // schedule.
    QMap<QString, int> apart;
    // How often the faults were really drawn or met, summed over the schedules, so that a passing
    // run also shows which roads it went down.
    QMap<QString, int> reached;
    int schedules = 0;
    int failedSchedules = 0;

    // Why no desk could know that `send` carried its row into the store,
    // counted apart; or an empty text, and in `fault` how the desk could have
    // known, so that telling its caller "failed" breaks a promise. The
    // deadline is the service's own: from when it handed the statement to
    // its connection, its statement limit and then its cancel's.
    static QString unknowable(const Schedule &s, const ModelSend &send, QString &fault)
    {
        // In MySQL a START TRANSACTION implicitly commits one still open on the session. A row
        // stored that way belongs to a change that was left on the connection unended, which no
        // lost answer excuses.
        if (send.sql == QLatin1String("START TRANSACTION;")) {
            fault = QStringLiteral("a START committed the transaction left open");
            return {};
        }
        if (send.answerLost || send.clientErrorMs >= 0)
            return QStringLiteral("answer lost after the server carried it out");
        // Handed over at 1000 ms with limits of 400 and 200, the deadline is 1600. With the
        // millisecond of allowance below, an answer at 1599 could not be used in time, while one
        // at 1598 could, and its caller should have been told stored.
        const qint64 deadline = send.handedMs + s.statementMs + s.pingMs;
        // A millisecond early: the service's own deadline starts no sooner.
        if (send.answeredMs >= 0) {
            if (send.answeredMs >= deadline - 1)
                return QStringLiteral("answer past the cancel's deadline");
            fault = QStringLiteral("its answer reached the desk at %1 ms, before the deadline at %2 ms")
                        .arg(send.answeredMs)
                        .arg(deadline);
            return {};
        }
        const qint64 closed = s.model->deskClosedAt(send.session);
        if (closed < 0) {
            fault = QStringLiteral("its answer never reached the desk, its connection never closed");
            return {};
        }
        // Closing before the deadline is excused only if the service had a reason to give the
        // connection up: an error read or a KILL accepted between the handing over and the close,
        // with one millisecond added for rounding.
        if (closed >= deadline - 1 || s.model->errorReadOrKillAccepted(send.session, send.handedMs, closed + 1))
            return QStringLiteral("carried out after the service closed the connection, past the deadline or "
                                  "after an error or a KILL");
        fault = QStringLiteral("its connection was closed at %1 ms, before the deadline at %2 ms, with nothing read "
                               "and no KILL accepted")
                    .arg(closed)
                    .arg(deadline);
        return {};
    }

    QStringList check(Schedule &s, QStringList &apartHere)
    {
        QStringList found;
        const ServerModel &m = *s.model;
        auto timesStored = [&m](const QString &row) { return int(m.committed.count(row)); };
        // (a) and (b)
        for (const Call &call : s.calls) {
            if (call.toldMs < 0)
                continue;
            for (const QString &row : call.writes) {
                // A change is judged as a whole and a plain write row by row. So a change with one
                // of its two rows stored is caught whatever it was told: told stored, the missing
                // row fails; told failed, the present one has to be explained.
                const bool told = call.isChange() ? call.stored : call.writesStored.contains(row);
                const int n = timesStored(row);
                const QString which = call.isChange() ? QStringLiteral("(a)") : QStringLiteral("(b)");
                if (told && n == 1)
                    continue;
                if (!told && n == 0)
                    continue;
                // A plain write may be stored twice only if its first send was carried out outside
                // a transaction and its answer was lost or went unread, for then the service
                // cannot tell whether to send it again. sends is in order, so find_if meets the
                // first one.
                if (told && n == 2 && !call.isChange()) {
                    const auto first = std::find_if(m.sends.begin(), m.sends.end(), [&](const auto &x) {
                        return x->sql == writeSql(row) && x->carriedOutMs >= 0 && x->tx == 0;
                    });
                    if (first != m.sends.end() && ((*first)->answerLost || (*first)->clientErrorMs >= 0)) {
                        apartHere << QStringLiteral("the one resend after a lost answer stored it twice");
                        continue;
                    }
                }
                if (!told && n >= 1) {
                    // Unknowable only if no send that stored it could have
                    // told the desk in time: a plain write's one resend is
                    // judged as its first send is.
                    const ModelSend *by = m.sends[size_t(m.committedBy.value(row) - 1)].get();
                    QString fault;
                    QString why = unknowable(s, *by, fault);
                    for (const auto &again : m.sends) {
                        if (why.isEmpty() || call.isChange())
                            break;
                        if (again.get() == by || again->sql != writeSql(row) || again->tx != 0 || again->carriedOutMs < 0)
                            continue;
                        // One send that could have told the desk in time is enough to make this a
                        // breach. why is then cleared, and by moves to that send so that the
                        // message names it and its fault.
                        if (unknowable(s, *again, fault).isEmpty()) {
                            why.clear();
                            by = again.get();
                        }
                    }
                    if (!why.isEmpty()) {
                        apartHere << why;
                        continue;
                    }
                    found << QStringLiteral("%1 %2 told failed (%3) at %4 ms, its row %5 stored by c%6 #%7 %8: %9")
                                 .arg(which, call.name, call.error)
                                 .arg(call.toldMs)
                                 .arg(row)
                                 .arg(by->session)
                                 .arg(by->id)
                                 .arg(by->sql, fault);
                    continue;
                }
                found << QStringLiteral("%1 %2 told %3, its row %4 stored %5 times")
                             .arg(which, call.name, told ? QStringLiteral("stored") : call.error, row)
                             .arg(n);
            }
        }
        // (c) and (d)
        QMap<QString, QList<const ModelSend *>> carried;
        // Groups the reads and writes that the server carried out by their text, whether or not
        // they were committed later. A text belongs to one row of one call, so a second entry
        // under it is a repeat.
        for (const auto &send : m.sends)
            if (send->carriedOutMs >= 0 && (ServerModel::isWrite(send->sql) || ServerModel::isRead(send->sql)))
                carried[send->sql] << send.get();
        QMap<int, QSet<int>> ownersOfTx;
        QMap<int, QSet<int>> txOfChange;
        for (auto it = carried.begin(); it != carried.end(); ++it) {
            const int owner = s.callOf(ServerModel::rowOf(it.key()));
            if (owner < 0)
                continue;
            const Call &call = s.calls[size_t(owner)];
            const auto &sends = it.value();
            // The same allowance as for stored rows, here also for reads: exactly two sends, no
            // change, and a first one outside a transaction whose answer was lost or unread. A
            // statement of a change must not be carried out twice at all.
            if (sends.size() == 2 && !call.isChange() && sends.first()->tx == 0
                && (sends.first()->answerLost || sends.first()->clientErrorMs >= 0))
                apartHere << QStringLiteral("the one resend after a lost answer, carried out twice");
            else if (sends.size() > 1)
                found << QStringLiteral("(c) %1 carried out %2 times").arg(it.key()).arg(sends.size());
            for (const ModelSend *send : sends) {
                // tx is 0 for a statement that ran outside a transaction, so only real ones are
                // gathered by owner. A change's statements are recorded with 0 as well, because
                // running outside is a breach for them.
                if (send->tx)
                    ownersOfTx[send->tx] << owner;
                if (call.isChange())
                    txOfChange[owner] << send->tx;
                else if (send->tx)
                    found << QStringLiteral("(d) %1 of %2 ran inside transaction t%3").arg(send->sql, call.name).arg(send->tx);
            }
        }
        for (auto it = txOfChange.begin(); it != txOfChange.end(); ++it) {
            if (it.value().contains(0) || it.value().size() > 1)
                found << QStringLiteral("(d) change %1 ran outside the one transaction its START opened (t%2)")
                             .arg(s.calls[size_t(it.key())].name)
                             .arg(QStringList([&] {
                                      QStringList l;
                                      for (int t : it.value())
                                          l << QString::number(t);
                                      return l;
                                  }())
                                      .join(QStringLiteral(", t")));
        }
        for (auto it = ownersOfTx.begin(); it != ownersOfTx.end(); ++it)
            if (it.value().size() > 1)
                found << QStringLiteral("(d) transaction t%1 holds statements of %2 callers").arg(it.key()).arg(it.value().size());
        // (e)
        for (const Call &call : s.calls) {
            if (call.readSeq < 0)
                continue;
            for (const QString &row : call.rows) {
                // Commits and reads are numbered in one sequence. A row committed at 12 may be
                // seen by a read at 15, one committed at 18 may not. The exception is a change's
                // own rows, which its transaction sees before they are committed.
                const bool committedBefore = m.committedSeq.contains(row) && m.committedSeq.value(row) < call.readSeq;
                if (!committedBefore && !(call.isChange() && call.writes.contains(row)))
                    found << QStringLiteral("(e) %1 read %2, not committed when it ran").arg(call.name, row);
            }
        }
        // (f), of each call
        for (size_t i = 0; i < s.calls.size(); ++i) {
            const Call &call = s.calls[i];
            if (call.toldMs < 0)
                continue;
            const qint64 took = call.toldMs - call.startedMs;
            // The machine's own lateness during the call is added, so a stalled process does not
            // pass for a slow service.
            const qint64 allowed = s.boundOf(i) + s.lateness(call.startedMs, call.toldMs);
            if (took > allowed)
                found << QStringLiteral("(f) %1 told after %2 ms, past its bound %3 ms").arg(call.name).arg(took).arg(allowed);
        }
        return found;
    }

    // The desk goes on: a read and a change with faults off and generous limits.
    QStringList finalRound(Schedule &s)
    {
        QStringList found;
        // Set before the first statement of this round, as drawSend, drawConnect and drawKill look
        // at it for each draw.
        s.faultsOff = true;
        TimeLimits generous;
        generous.pingMs = 2000;
        generous.statementMs = 4000;
        generous.connectMs = 2000;
        // The service gets new limits but is not told to forget, so the round begins with the
        // connection and the state that the schedule left behind. Whether it recovers from these
        // is what is tested.
        service.configure(DatabaseSettings{}, generous);
        Call last;
        last.name = QStringLiteral("s%1final").arg(s.seed);
        last.kind = Kind::DirectChange;
        last.writes << last.name + QStringLiteral("w");
        last.read = last.name + QStringLiteral("r");
        // Growing the vector breaks references into it, so this round may run only after the
        // schedule's calls were told; runOne comes here only then. check has also finished by now
        // and does not judge this call.
        s.calls.push_back(last);
        const int i = int(s.calls.size()) - 1;
        try {
            const ResultSet seen = runTask(service.execute(readSql(last.name + QStringLiteral("x"))), 30000);
            for (const QString &row : seen.texts(QStringLiteral("tag")))
                if (!s.model->committedSeq.contains(row))
                    found << QStringLiteral("(e) the final read saw %1, never committed").arg(row);
            runTask(storeChange(s.shared_from_this(), i), 30000);
        } catch (const std::exception &e) {
            found << QStringLiteral("(f) the final read or change failed: %1").arg(QString::fromUtf8(e.what()));
        }
        // Asked of the model and not of the call: a change reported as stored but missing fails
        // here, and so does one stored twice.
        if (s.model->committed.count(last.writes.first()) != 1)
            found << QStringLiteral("(f) the final change was not stored once");
        return found;
    }

    bool runOne(quint64 seed)
    {
        auto s = std::make_shared<Schedule>();
        s->seed = seed;
        s->plan();
        // The model is owned by the Schedule, so a callback holding s itself would be a cycle that
        // frees neither. With the weak pointer, a draw that comes after the schedule is gone gets
        // the default faults.
        std::weak_ptr<Schedule> weak = s;
        s->model->honoursBound = s->honoursBound;
        s->model->drawSend = [weak](int session, const QString &sql) {
            auto s = weak.lock();
            return s ? s->drawSend(session, sql) : SendFaults{};
        };
        s->model->drawConnect = [weak](bool forCancel) {
            auto s = weak.lock();
            return s ? s->drawConnect(forCancel) : ConnectFaults{};
        };
        s->model->drawKill = [weak](const QString &sql) {
            auto s = weak.lock();
            return s ? s->drawKill(sql) : KillFaults{};
        };
        s->model->onWrite = [weak](const ModelSend &send) {
            if (auto s = weak.lock())
                s->judgeWrite(send);
        };
        s->server->model = s->model;
        // The service is one object for the whole process, so what the previous schedule left is
        // dropped before the new limits, factory and clock are put in.
        service.forget();
        TimeLimits limits;
        limits.pingMs = s->pingMs;
        limits.statementMs = s->statementMs;
        limits.connectMs = s->connectMs;
        service.configure(DatabaseSettings{}, limits);
        service.setConnectionFactory([server = s->server] { return std::make_shared<FakeConnection>(server); });
        // Steady time plus the schedule's offset, which lets a schedule age the service's
        // connections by minutes without waiting. Once the Schedule is gone the offset counts as
        // 0.
        service.setClock([weak] {
            const auto steady = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            auto s = weak.lock();
            return steady + (s ? s->clockOffset : std::chrono::microseconds(0));
        });

        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            // The beat is due every 10 ms, so what exceeds 10 since the last one is how long the
            // event loop was held up: a gap of 85 ms is noted as 75. Beats that come early count
            // as 0.
            s->beats.emplace_back(s->model->now(), std::max<qint64>(0, sinceBeat.restart() - 10));
        });
        heartbeat.start(10);
        QObject context;
        // The calls of a caller share one offset, so its first call gives the start. The returned
        // task is dropped, but the coroutine runs on and keeps s through its parameter. context
        // cancels timers that have not fired when runOne ends.
        for (size_t c = 0; c < s->callers.size(); ++c)
            QTimer::singleShot(s->calls[size_t(s->callers[c].front())].offsetMs, &context, [s, c] { runCaller(s, int(c)); });
        if (s->jumpAtMs >= 0)
            QTimer::singleShot(s->jumpAtMs, &context, [s] {
                s->clockOffset += std::chrono::seconds(301);
                ++s->reached[QStringLiteral("clock jump")];
                s->model->note(QStringLiteral("the clock jumps 301 s"));
            });

        QStringList found;
        auto allTold = [&s] {
            return std::all_of(s->calls.begin(), s->calls.end(), [](const Call &c) { return c.toldMs >= 0; });
        };
        // A hang fails (f): the wait ends at the bound, stretched by what the
        // heartbeat says this machine lost meanwhile.
        QElapsedTimer waited;
        waited.start();
        while (!allTold()) {
            // The 300 ms are the largest offset plan can draw. The lateness is asked for again on
            // each turn, so a stall during the wait still lengthens it.
            if (waited.elapsed() > 300 + s->bound() + s->lateness(0, s->model->now()))
                break;
            spinUntil(allTold, 50);
        }
        for (const Call &call : s->calls)
            if (call.toldMs < 0)
                found << QStringLiteral("(f) %1 never told (began at %2 ms)").arg(call.name).arg(call.startedMs);
        QStringList apartHere;
        // The rest is skipped when a call hangs: its coroutine may still write to its Call, and
        // finalRound would grow the vector under it.
        if (found.isEmpty()) {
            // Statements that the service gave up may still be running in the model and be
            // committed later, so the rows are counted only once nothing is pending, the pass is
            // free and no transaction is open. With limits of 400 and 200 the wait is 2 * 800 +
            // 3000 = 4600 ms.
            const qint64 drain = 2 * (s->statementMs + 2 * s->pingMs) + 3000;
            const bool idle = spinUntil([&] { return s->model->pending() == 0 && !ChangeGate::busy() && !service.inTransaction(); },
                                        drain + s->lateness(0, s->model->now()));
            if (!idle)
                found << QStringLiteral("(f) left waiting once idle: %1 in the model, pass %2, transaction %3")
                             .arg(s->model->pending())
                             .arg(ChangeGate::busy() ? QStringLiteral("held") : QStringLiteral("free"))
                             .arg(service.inTransaction() ? QStringLiteral("open") : QStringLiteral("closed"));
            found += check(*s, apartHere);
            found += finalRound(*s);
        }
        // These were gathered while the schedule ran, so they count even when a call hung and
        // check was skipped.
        found += s->writesAfterTheChange;
        heartbeat.stop();
        service.forget();

        ++schedules;
        for (const QString &why : std::as_const(apartHere))
            ++apart[why];
        for (auto it = s->reached.begin(); it != s->reached.end(); ++it)
            reached[it.key()] += it.value();
        for (auto it = s->model->reached.begin(); it != s->model->reached.end(); ++it)
            reached[it.key()] += it.value();
        for (const ModelSend *send : [&] {
                 std::vector<const ModelSend *> v;
                 for (const auto &x : s->model->sends)
                     v.push_back(x.get());
                 return v;
             }()) {
            // Only a count for the report, not a verdict: it looks for answers slower than the
            // statement limit that came while a cancel for their session, or one with target 0,
            // was under way and was not carried out. The break counts an answer once however many
            // cancels match.
            if (send->answeredMs < 0 || send->answeredMs - send->writtenMs <= s->statementMs)
                continue;
            for (const ModelCancel &c : s->model->cancels)
                if (c.beganMs <= send->answeredMs && (c.endedMs < 0 || send->answeredMs <= c.endedMs) && !c.carried
                    && (c.target == 0 || c.target == send->session)) {
                    ++reached[QStringLiteral("answer arrived during a KILL that could not be made")];
                    break;
                }
        }
        if (qEnvironmentVariableIsSet("BRINDELL_SCHEDULE_EACH"))
            qInfo().noquote() << QStringLiteral("schedule %1: server bound %2, %3; apart: %4")
                                     .arg(seed)
                                     .arg(s->honoursBound ? QStringLiteral("honoured") : QStringLiteral("none"),
                                          found.isEmpty() ? QStringLiteral("passed") : QStringLiteral("failed"),
                                          apartHere.join(QStringLiteral(" | ")));
        if (qEnvironmentVariable("BRINDELL_SCHEDULE_EACH") == QLatin1String("events"))
            qInfo().noquote() << QStringLiteral("  limits: %1\n  events:\n    %2")
                                     .arg(s->limits(), s->model->events.join(QStringLiteral("\n    ")));
        if (found.isEmpty())
            return true;
        ++failedSchedules;
        // A message begins with its invariant's letter in brackets, which left(3) cuts out; new
        // messages have to keep that form. The set counts a schedule once per invariant, so the
        // counts by invariant can add up to more than the failed schedules.
        QSet<QString> kinds;
        for (const QString &f : std::as_const(found))
            kinds << f.left(3);
        for (const QString &k : std::as_const(kinds))
            ++failures[k];
        // The first arg() fills both places marked %1 with the seed. The texts go in together
        // through one call, so a percent sign inside a message or an event is not taken for a
        // marker.
        qWarning().noquote() << QStringLiteral("FAILED seed %1: %2\n  limits: %3\n  run alone: BRINDELL_SCHEDULE_SEED=%1 "
                                               "BRINDELL_SCHEDULES=1 BRINDELL_SCHEDULE_REPEATS=20 %4\n  events:\n    %5")
                                    .arg(seed)
                                    .arg(found.join(QStringLiteral("\n  ")), s->limits(),
                                         QCoreApplication::applicationFilePath(),
                                         s->model->events.join(QStringLiteral("\n    ")));
        return false;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        // The service outlives this object, so the fake connections and the shifted clock are
        // taken out again at the end.
        service.forget();
        service.setConnectionFactory({});
        service.setClock({});
    }

    void promisesHoldUnderAnySchedule()
    {
        const quint64 first = quint64(envInt("BRINDELL_SCHEDULE_SEED", 1));
        const int most = envInt("BRINDELL_SCHEDULES", std::numeric_limits<int>::max());
        const int budgetS = envInt("BRINDELL_SCHEDULE_BUDGET_S", 60);
        const int repeats = std::max(1, envInt("BRINDELL_SCHEDULE_REPEATS", 1));
        QElapsedTimer clock;
        clock.start();
        // The budget is looked at only before a schedule starts; one under way runs to its end.
        // Repeats of a seed come directly after one another: first seed 7, three schedules and two
        // repeats run 7, 7, 8, 8, 9, 9.
        for (int i = 0; i < most && clock.elapsed() < qint64(budgetS) * 1000; ++i)
            for (int r = 0; r < repeats && clock.elapsed() < qint64(budgetS) * 1000; ++r)
                runOne(first + quint64(i));

        QStringList lines;
        lines << QStringLiteral("schedules %1 (seeds from %2), failed %3, in %4 s")
                     .arg(schedules)
                     .arg(first)
                     .arg(failedSchedules)
                     .arg(clock.elapsed() / 1000.0, 0, 'f', 1);
        for (const char *k : {"(a)", "(b)", "(c)", "(d)", "(e)", "(f)"})
            lines << QStringLiteral("  failing %1: %2").arg(QLatin1String(k)).arg(failures.value(QLatin1String(k)));
        lines << QStringLiteral("  counted apart:");
        for (auto it = apart.begin(); it != apart.end(); ++it)
            lines << QStringLiteral("    %1: %2").arg(it.key()).arg(it.value());
        lines << QStringLiteral("  faults reached:");
        for (auto it = reached.begin(); it != reached.end(); ++it)
            lines << QStringLiteral("    %1: %2").arg(it.key()).arg(it.value());
        qInfo().noquote() << lines.join(QLatin1Char('\n'));
        QVERIFY2(failedSchedules == 0, qPrintable(QStringLiteral("%1 of %2 schedules failed").arg(failedSchedules).arg(schedules)));
    }
};

// A soak's budget runs past QtTest's own five minutes for a test function:
// its watchdog is given the budget and one schedule's bound instead, unless
// it was set by hand. ctest's limit still bounds the default run.
int main(int argc, char **argv)
{
    // Has to be set before qExec, which starts the watchdog. The value is in milliseconds: the
    // default budget gives (60 + 300) * 1000 = 360000. The sum is made in 64 bits so that a long
    // budget does not overflow.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT",
                QByteArray::number((qint64(envInt("BRINDELL_SCHEDULE_BUDGET_S", 60)) + 300) * 1000));
    // Must exist before the test runs, since the timers and nested event loops of the schedules
    // need an application object.
    QCoreApplication app(argc, argv);
    TestMySQLServiceSchedule test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_mysql_service_schedule.moc"
