// The rules a change keeps in the service, on the scripted client of
// support/service_rules_fixture.h: how its end goes with its START's
// session, that it stays on its START's connection, that statements of
// others stay out of it however they overtake it or wait at its hold, and
// what its COMMIT and ROLLBACK end.

#include "support/service_rules_fixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Waits up to `ms` for what a fault would do at once: a sound service never
// does it, and the wait just ends.
template <typename Happened>
void giveRoomFor(Happened happened, int ms)
{
    (void)QTest::qWaitFor(std::move(happened), ms);
}

} // namespace

class TestMySQLServiceChangeRules final : public ServiceRulesFixture {
    Q_OBJECT

private Q_SLOTS:
    // A COMMIT or ROLLBACK that is never written to START's connection (its
    // queue turn's ping ran out or lost the link after the health check
    // passed) ends START's session before anyone else can write there: the
    // transaction cannot stay open for the next statement to run inside, or
    // for the next START to commit.
    void changeEndedUnwrittenEndsItsSession_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("pingLost"); // else it runs out of its time
        QTest::newRow("COMMIT, its turn's ping runs out") << "COMMIT;" << false;
        QTest::newRow("COMMIT, its turn's ping loses the link") << "COMMIT;" << true;
        QTest::newRow("ROLLBACK, its turn's ping runs out") << "ROLLBACK;" << false;
        QTest::newRow("ROLLBACK, its turn's ping loses the link") << "ROLLBACK;" << true;
    }

    void changeEndedUnwrittenEndsItsSession()
    {
        QFETCH(QString, end);
        QFETCH(bool, pingLost);
        TimeLimits limits;
        limits.pingMs = 300;
        limits.statementMs = 1000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString lastOfChange = QStringLiteral("INSERT INTO records VALUES (1)");
        const bool rollback = end == QLatin1String("ROLLBACK;");
        // Pings of the first connection after the change's last statement:
        // the health check's two answer, its queue turn's fails.
        auto armed = std::make_shared<bool>(false);
        auto pings = std::make_shared<int>(0);
        auto failedAt = std::make_shared<qsizetype>(-1); // on the first connection, just past that ping
        auto turnsPing = [this, armed, pings, failedAt](int id, const QString &sql) {
            if (id != 1 || sql != QLatin1String("SELECT 1") || !*armed || ++*pings != 3)
                return false;
            *failedAt = server->on(1).size();
            return true;
        };
        // Past its limit the held ping answers after all: the link is back.
        if (!pingLost)
            server->holdIf = [this, turnsPing, limits](int id, const QString &sql) {
                if (!turnsPing(id, sql))
                    return false;
                QTimer::singleShot(limits.pingMs + 300, Qt::PreciseTimer,
                                   [fake = server] { fake->letGoFirst(QStringLiteral("SELECT 1")); });
                return true;
            };
        server->fault = [this, armed, pingLost, turnsPing, rollback, lastOfChange](
                            int id, const QString &sql) -> std::optional<DbError> {
            if (sql == lastOfChange && !*armed) {
                *armed = true;
                if (rollback)
                    return DbError(DbError::Kind::Server, QStringLiteral("Table 'records' doesn't exist"), 1146);
            }
            if (pingLost && turnsPing(id, sql)) {
                server->dead.insert(1);
                return lost();
            }
            return std::nullopt;
        };
        Told t;
        GUARDED(t = runTask(told(Transaction::run(slowChange), server), 30000));
        QVERIFY(!t.error.isEmpty());
        QCOMPARE(*pings, 3);
        QVERIFY(!service.inTransaction());
        QVERIFY(server->closed.contains(1)); // before the caller was told
        QVERIFY(!server->on(1).contains(end));

        server->fault = {};
        server->holdIf = {};
        server->dead.clear(); // back too
        QTest::qWait(limits.pingMs + 400);
        GUARDED(exec(QStringLiteral("SELECT 5")));
        GUARDED(exec(QStringLiteral("UPDATE a SET b = 1")));
        GUARDED(runTask(Transaction::run(slowChange)));
        const QStringList afterTheFailure = server->on(1).mid(*failedAt);
        QVERIFY2(afterTheFailure.isEmpty(), qPrintable(afterTheFailure.join(QStringLiteral("; "))));
        for (const QString &sql : {QStringLiteral("SELECT 5"), QStringLiteral("UPDATE a SET b = 1"),
                                   QStringLiteral("START TRANSACTION;")})
            QVERIFY2(!server->on(1).contains(sql) || sql == QLatin1String("START TRANSACTION;"), qPrintable(sql));
        QCOMPARE(server->on(1).count(QStringLiteral("START TRANSACTION;")), 1);
    }

    // The same end while another caller waits at the hold, START's
    // connection idle once its failing ping has ended: woken by the change's
    // end, the waiter finds START's session already ended, and nothing, not
    // even its health check's ping, is written there.
    void changeEndedWhileAnotherWaitsWritesNoMoreToStart_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("changeWaits"); // else a statement of no change
        QTest::newRow("COMMIT, a statement waits at the hold") << "COMMIT;" << false;
        QTest::newRow("COMMIT, another change waits at the hold") << "COMMIT;" << true;
        QTest::newRow("ROLLBACK, a statement waits at the hold") << "ROLLBACK;" << false;
    }

    void changeEndedWhileAnotherWaitsWritesNoMoreToStart()
    {
        QFETCH(QString, end);
        QFETCH(bool, changeWaits);
        TimeLimits limits;
        limits.pingMs = 300;
        limits.statementMs = 1000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString stock = QStringLiteral("UPDATE stock SET q = q - 1");
        const QString records = QStringLiteral("INSERT INTO records VALUES (1)");
        const bool rollback = end == QLatin1String("ROLLBACK;");
        // Pings of the first connection after the change's last statement:
        // the health check's two answer, its queue turn's loses the link.
        auto armed = std::make_shared<bool>(false);
        auto pings = std::make_shared<int>(0);
        auto failedAt = std::make_shared<qsizetype>(-1); // in the log, just past the failing ping
        server->fault = [this, armed, pings, failedAt, rollback, records](
                            int id, const QString &sql) -> std::optional<DbError> {
            if (sql == records && !*armed) {
                *armed = true;
                if (rollback)
                    return DbError(DbError::Kind::Server, QStringLiteral("Table 'records' doesn't exist"), 1146);
            }
            if (id == 1 && sql == QLatin1String("SELECT 1") && *armed && ++*pings == 3) {
                *failedAt = server->log.size();
                server->dead.insert(1);
                return lost();
            }
            return std::nullopt;
        };
        Async::Shared<Async::Nothing> gate;
        auto change = startTask(told(Transaction::run(heldOpenUntil(gate)), server));
        QVERIFY(QTest::qWaitFor([this, stock] { return server->finished.contains("c1: " + stock); }, 10000));
        const qsizetype beforeTheWaiter = server->log.size();
        auto other = changeWaits ? startTask(told(Transaction::run(slowChange), server))
                                 : startTask(told(service.execute(QStringLiteral("UPDATE a SET b = 1")), server));
        QVERIFY(!other->done);
        QCOMPARE(server->log.size(), beforeTheWaiter); // it waits at the hold, not on the connection
        gate.resolve({});

        Told c;
        Told o;
        GUARDED(c = awaitTask(change, 30000));
        GUARDED(o = awaitTask(other, 30000));
        QVERIFY(!c.error.isEmpty());
        QCOMPARE(*pings, 3);
        QVERIFY(!server->on(1).contains(end));
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QVERIFY(!service.inTransaction());
        const QStringList onStartAfter =
            server->log.mid(*failedAt).filter(QRegularExpression(QStringLiteral("^c1: ")));
        QVERIFY2(onStartAfter.isEmpty(), qPrintable(onStartAfter.join(QStringLiteral("; "))));
    }

    // A COMMIT or ROLLBACK written to START's connection and ended by the
    // client's own error, not the server's, says nothing of what the server
    // did: START's session may live on with the transaction open behind a
    // connection that still seems usable. It is ended before the caller is
    // told, and what comes next goes to a new connection.
    void changeEndedByAClientErrorEndsItsSession_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("COMMIT") << "COMMIT;";
        QTest::newRow("ROLLBACK") << "ROLLBACK;";
    }

    void changeEndedByAClientErrorEndsItsSession()
    {
        QFETCH(QString, end);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString records = QStringLiteral("INSERT INTO records VALUES (1)");
        const bool rollback = end == QLatin1String("ROLLBACK;");
        // The link stays up and the session with it: only this one answer
        // was given up on.
        auto once = std::make_shared<bool>(true);
        server->fault = [end, records, rollback, once](int, const QString &sql) -> std::optional<DbError> {
            if (rollback && sql == records)
                return DbError(DbError::Kind::Server, QStringLiteral("Duplicate entry '1' for key 'PRIMARY'"), 1062);
            if (sql == end && std::exchange(*once, false))
                return lost();
            return std::nullopt;
        };
        Told t;
        GUARDED(t = runTask(told(Transaction::run(slowChange), server), 30000));
        QVERIFY2(t.error.contains(rollback ? QLatin1String("Duplicate entry") : QLatin1String("Lost connection")),
                 qPrintable(t.error));
        QVERIFY(!service.inTransaction());
        QVERIFY2(t.closed.contains(1), "START's connection was still open when the caller was told");
        GUARDED(exec(QStringLiteral("UPDATE a SET b = 1")));
        QCOMPARE(server->connects, 2);
        QCOMPARE(server->on(2).last(), QStringLiteral("UPDATE a SET b = 1"));
        QCOMPARE(server->on(1).last(), end); // nothing after it, not even a ping
    }

    // So with a START, sent once or sent again after its first send was
    // lost: ended by the client's own error, it may still have opened a
    // transaction in a session that lives on behind a usable connection.
    // That session is ended before the caller is told, and the next
    // statement runs on a new connection, outside any transaction.
    void startEndedByAClientErrorEndsItsSession_data()
    {
        QTest::addColumn<bool>("lostFirst");
        QTest::newRow("lost, its second send ended by a client error") << true;
        QTest::newRow("ended by a client error it is not sent again for") << false;
    }

    void startEndedByAClientErrorEndsItsSession()
    {
        QFETCH(bool, lostFirst);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString start = QStringLiteral("START TRANSACTION;");
        auto sends = std::make_shared<int>(0);
        server->fault = [this, start, lostFirst, sends](int id, const QString &sql) -> std::optional<DbError> {
            if (sql != start)
                return std::nullopt;
            ++*sends;
            if (lostFirst && *sends == 1) {
                server->dead.insert(id); // the first link is gone for good
                return lost();
            }
            if (lostFirst && *sends == 2)
                return lost(); // the second's link stays up, and its session with it
            if (!lostFirst && *sends == 1)
                return DbError(DbError::Kind::Client, QStringLiteral("Malformed packet"), 2027);
            return std::nullopt;
        };
        Told t;
        GUARDED(t = runTask(told(Transaction::run(slowChange), server), 30000));
        QVERIFY2(t.error.contains(lostFirst ? QLatin1String("Lost connection") : QLatin1String("Malformed packet")),
                 qPrintable(t.error));
        QCOMPARE(*sends, lostFirst ? 2 : 1);
        QVERIFY(!service.inTransaction());
        const int startedOn = lostFirst ? 2 : 1;
        QVERIFY2(t.closed.contains(startedOn), "START's connection was still open when the caller was told");

        GUARDED(exec(QStringLiteral("UPDATE a SET b = 1")));
        QCOMPARE(server->on(startedOn).last(), start); // nothing after it, not even a ping
        const QStringList update = server->log.filter(QRegularExpression(QStringLiteral(": UPDATE a SET b = 1$")));
        QCOMPARE(update.size(), 1);
        const int ranOn = update.first().section(QLatin1Char(':'), 0, 0).mid(1).toInt();
        QVERIFY(ranOn > startedOn);
        QVERIFY2(!server->on(ranOn).contains(start), qPrintable(server->on(ranOn).join(QStringLiteral("; "))));
    }

    // A START that runs out of its time opens nothing, whatever its late
    // answer: its session is ended before the caller is told, and nothing of
    // the change reaches any connection but its ROLLBACK.
    void startOutOfTime_data()
    {
        QTest::addColumn<KillAnswer>("answer");
        QTest::newRow("its OK comes late") << KillAnswer::LateSuccess;
        QTest::newRow("ended with its session") << KillAnswer::Interrupts;
        QTest::newRow("no answer") << KillAnswer::Silent;
        QTest::newRow("KILL refused") << KillAnswer::Refused;
    }

    void startOutOfTime()
    {
        QFETCH(KillAnswer, answer);
        server->killAnswer = answer;
        server->held.insert(QStringLiteral("START TRANSACTION;"));
        Told t;
        GUARDED(t = runTask(told(Transaction::run(slowChange), server), 30000));
        QVERIFY2(t.error.contains(QLatin1String("timeout: statement did not finish")), qPrintable(t.error));
        QCOMPARE(t.kills, QStringList{"KILL 1"}); // ended before the caller was told
        QVERIFY(!service.inTransaction());
        server->letGo(QStringLiteral("START TRANSACTION;"));
        GUARDED(exec(QStringLiteral("SELECT 9")));
        const QStringList sent = server->log.filter(QRegularExpression(QStringLiteral(": (?!SELECT [19]$)")));
        QCOMPARE(server->count(QStringLiteral("START TRANSACTION;")), 1);
        QCOMPARE(sent.size(), 2);
        QVERIFY2(sent.last().endsWith(QLatin1String(": ROLLBACK;")), qPrintable(sent.join(", ")));
        QVERIFY(!server->on(1).contains(QStringLiteral("SELECT 9")));
    }

    // A statement sent outside any transaction is still running when a
    // ping's time-out resets the queue and another change opens a
    // transaction on a new connection; then its limit runs out. It is
    // stopped as the statement alone it was sent as, and never lands inside
    // that change.
    void statementGivenUpOnAfterAnotherChangesStart_data()
    {
        QTest::addColumn<KillAnswer>("answer");
        QTest::addColumn<bool>("opening"); // the change's START still under way, else its transaction open
        QTest::addColumn<bool>("stored");
        QTest::newRow("its late OK is its result") << KillAnswer::LateSuccess << false << true;
        QTest::newRow("interrupted: not sent into the change") << KillAnswer::Interrupts << false << false;
        QTest::newRow("interrupted: not sent behind the change's START") << KillAnswer::Interrupts << true << false;
        QTest::newRow("lost connection: not sent again") << KillAnswer::LostConnection << false << false;
    }

    void statementGivenUpOnAfterAnotherChangesStart()
    {
        QFETCH(KillAnswer, answer);
        QFETCH(bool, opening);
        QFETCH(bool, stored);
        TimeLimits limits;
        limits.pingMs = 60;
        limits.statementMs = 1500;
        service.configure(DatabaseSettings{}, limits);
        server->killAnswer = answer;
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        const QString stock = QStringLiteral("UPDATE stock SET q = q - 1");
        const QString start = QStringLiteral("START TRANSACTION;");
        const QString heldInTheChange = opening ? start : stock;
        server->held.insert(write);
        server->held.insert(heldInTheChange);
        auto insert = startTask(told(service.execute(write), server));
        QVERIFY(server->reached(write));
        GUARDED(awaitTask(startTask(service.warmUp()))); // timed out behind the write: queue reset
        auto change = startTask(Transaction::run(slowChange));
        QVERIFY(server->reached(heldInTheChange));
        QVERIFY2(!insert->done && service.inTransaction() == !opening, "the write's limit ran out before the change began");

        Told t;
        GUARDED(t = awaitTask(insert, 30000));
        QCOMPARE(t.error.isEmpty(), stored);
        if (!stored)
            QVERIFY2(t.error.contains(QLatin1String("timeout: statement did not finish")), qPrintable(t.error));
        QCOMPARE(t.kills, QStringList{"KILL QUERY 1"});
        server->letGo(heldInTheChange);
        GUARDED(awaitTask(change));
        QCOMPARE(server->count(write), 1);
        QCOMPARE(server->connects, 2); // the change's connection was never replaced
        const QStringList onSecond = server->on(2).filter(QRegularExpression(QStringLiteral("^(?!SELECT 1$)")));
        QCOMPARE(onSecond, QStringList({"START TRANSACTION;", stock, "INSERT INTO records VALUES (1)", "COMMIT;"}));
        QVERIFY(server->finished.contains(QStringLiteral("c2: COMMIT;")));
    }

    // Pings of connection `id` that wait for the test: their numbers,
    // counted from 1 from now on.
    void holdPings(int id, QSet<int> which)
    {
        auto seen = std::make_shared<int>(0);
        server->holdIf = [id, which, seen](int connection, const QString &sql) {
            return connection == id && sql == QLatin1String("SELECT 1") && which.contains(++*seen);
        };
    }

    static int connectionOf(const QString &line) { return line.section(QLatin1Char(':'), 0, 0).mid(1).toInt(); }

    // What is wrong with how a change told `error` ("" for stored) ended, or
    // "" when nothing. Stored: each of its statements ran once, on the
    // connection its (last) START ran on, and its COMMIT was carried out
    // there. Failed: nothing of it ran on any other connection, nothing was
    // committed, and START's session was ended or rolled back.
    QString unsoundChange(const QString &error, const QStringList &statements) const
    {
        const QString start = QStringLiteral("START TRANSACTION;");
        const QString commit = QStringLiteral("COMMIT;");
        int startedOn = 0;
        for (const QString &line : server->log)
            if (line.endsWith(QStringLiteral(": ") + start))
                startedOn = connectionOf(line);
        if (startedOn == 0)
            return error.isEmpty() ? QStringLiteral("told stored without a START") : QString();
        const QStringList ofTheChange = statements + QStringList{commit};
        for (const QString &line : server->log)
            if (ofTheChange.contains(line.section(QStringLiteral(": "), 1)) && connectionOf(line) != startedOn)
                return QStringLiteral("%1, off START's connection c%2").arg(line).arg(startedOn);
        if (error.isEmpty()) {
            for (const QString &sql : ofTheChange)
                if (server->count(sql) != 1)
                    return QStringLiteral("told stored, %1 sent %2 times").arg(sql).arg(server->count(sql));
            if (!server->finished.contains(QStringLiteral("c%1: %2").arg(startedOn).arg(commit)))
                return QStringLiteral("told stored, not committed");
            return {};
        }
        if (!server->finished.filter(QStringLiteral(": ") + commit).isEmpty())
            return QStringLiteral("told failed (%1), committed").arg(error);
        if (!server->closed.contains(startedOn) && !server->on(startedOn).contains(QStringLiteral("ROLLBACK;")))
            return QStringLiteral("told failed (%1), START's session left open").arg(error);
        return {};
    }

    // Where in the log the first send of `sql` is, and the last end of a change.
    int firstSent(const QString &sql) const
    {
        for (qsizetype i = 0; i < server->log.size(); ++i)
            if (server->log.at(i).endsWith(QStringLiteral(": ") + sql))
                return int(i);
        return -1;
    }
    int lastChangeEnd() const
    {
        int at = -1;
        for (qsizetype i = 0; i < server->log.size(); ++i)
            if (server->log.at(i).endsWith(QLatin1String(": COMMIT;"))
                || server->log.at(i).endsWith(QLatin1String(": ROLLBACK;")))
                at = int(i);
        return at;
    }
    int timesCarriedOut(const QString &sql) const
    {
        const QRegularExpression line(QStringLiteral(": %1$").arg(QRegularExpression::escape(sql)));
        return int(server->finished.filter(line).size());
    }

    // START's connection is replaced while START runs: by a warm-up's ping
    // that timed out behind it, by an older statement's retry after a lost
    // connection, or by a connect that won a race with START's own. The
    // change goes on where START ran, or fails; it never goes on in
    // autocommit on the connection that replaced it.
    void changeStaysOnItsStartsConnection_data()
    {
        QTest::addColumn<QString>("road");
        // The older statement's retry waits for the change, before its
        // reset: nothing replaces START's connection then.
        QTest::addColumn<bool>("stored");
        QTest::newRow("a warm-up's ping times out behind a slow START") << "warm-up" << false;
        QTest::newRow("an older statement's retry after a lost connection") << "retry" << true;
        QTest::newRow("the same once the change's transaction is open") << "retry, open" << true;
        QTest::newRow("two connects race after a lost connection") << "race" << false;
    }

    void changeStaysOnItsStartsConnection()
    {
        QFETCH(QString, road);
        QFETCH(bool, stored);
        TimeLimits limits;
        limits.pingMs = road == QLatin1String("race") ? 2000 : 500;
        limits.statementMs = 2000;
        limits.connectMs = 2000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString start = QStringLiteral("START TRANSACTION;");
        const QString older = QStringLiteral("INSERT INTO t VALUES (1)");
        Started<Told> change;
        Started<Told> olderStatement;
        Started<void> warmUp;

        if (road == QLatin1String("warm-up")) {
            server->held.insert(start); // well within its limit
            change = startTask(told(Transaction::run(slowChange), server));
            QVERIFY(server->reached(start));
            GUARDED(awaitTask(startTask(service.warmUp())));
            QCOMPARE(server->connects, 2);
            server->letGo(start);
        } else if (road.startsWith(QLatin1String("retry"))) {
            // The change is held at its START, or once its transaction is open.
            const QString heldInTheChange =
                road == QLatin1String("retry") ? start : QStringLiteral("UPDATE stock SET q = q - 1");
            server->held.insert(older);
            server->fault = [this, older](int id, const QString &sql) -> std::optional<DbError> {
                if (id == 1 && sql == older) {
                    server->dead.insert(1);
                    return lost();
                }
                return std::nullopt;
            };
            olderStatement = startTask(told(service.execute(older), server));
            QVERIFY(server->reached(older));
            GUARDED(awaitTask(startTask(service.warmUp()))); // timed out behind it: a new connection and queue
            server->held.insert(heldInTheChange);
            change = startTask(told(Transaction::run(slowChange), server));
            QVERIFY(server->reached(heldInTheChange));
            server->letGo(older); // lost: sent once more
            // Room for a retry that does not wait for the change.
            giveRoomFor([this, older] { return server->count(older) == 2; }, 500);
            server->letGo(heldInTheChange);
        } else {
            // START's health check and then a warm-up both ping the first
            // connection, which dies. START connects anew, slowly; the
            // warm-up's reset drops that connect and makes its own, quickly.
            holdPings(1, {2, 3});
            change = startTask(told(Transaction::run(slowChange), server));
            QVERIFY(QTest::qWaitFor([this] { return server->waiting.size() == 1; }, 10000));
            warmUp = startTask(service.warmUp());
            server->dead.insert(1);
            server->connectDelays = {{2, 400}, {3, 100}};
            server->letGoFirst(QStringLiteral("SELECT 1"));
            QVERIFY(QTest::qWaitFor([this] { return server->connects == 2 && server->waiting.size() == 1; }, 10000));
            server->letGoFirst(QStringLiteral("SELECT 1"));
            QVERIFY(QTest::qWaitFor([this] { return server->connects == 3; }, 10000));
        }

        Told t;
        GUARDED(t = awaitTask(change, 30000));
        const QString wrong = unsoundChange(t.error, {QStringLiteral("UPDATE stock SET q = q - 1"),
                                                      QStringLiteral("INSERT INTO records VALUES (1)")});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong + " | " + server->log.join(" | ")));
        if (stored)
            QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
        QVERIFY(!service.inTransaction());
        if (olderStatement) {
            Told o;
            GUARDED(o = awaitTask(olderStatement, 30000));
            QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
            QCOMPARE(timesCarriedOut(older), 1);
        }
        if (warmUp)
            GUARDED(awaitTask(warmUp));
        GUARDED(exec(QStringLiteral("SELECT 9"))); // the desk goes on
        qInfo("the change was told %s", t.error.isEmpty() ? "stored" : qPrintable(t.error));
    }

    // As slowChange, but open between its two writes until `gate` opens.
    static QCoro::Task<void> changeHeldOpen(Transaction::Scope db, Async::Shared<Async::Nothing> gate)
    {
        co_await db.execute(QStringLiteral("UPDATE stock SET q = q - 1"));
        co_await gate;
        co_await db.execute(QStringLiteral("INSERT INTO records VALUES (1)"));
    }

    static std::function<QCoro::Task<void>(Transaction::Scope)> heldOpenUntil(Async::Shared<Async::Nothing> gate)
    {
        return [gate](Transaction::Scope db) { return changeHeldOpen(db, gate); };
    }

    // A statement handed in with a long report waits behind it in the
    // queue; a ping times out behind the report and resets the queue, and
    // another change opens on the new connection. The statement is written
    // only once that change has ended: it never sees its rows, is never
    // rolled back with it, and running out of its own time ends nothing of
    // it.
    void statementQueuedBeforeAResetStaysOutOfTheChange_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("changeFails");
        QTest::addColumn<bool>("outOfTime"); // its first send waits past its limit
        const QString read = QStringLiteral("SELECT q FROM stock");
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        QTest::newRow("a read, the change committed") << read << false << false;
        QTest::newRow("a write, the change committed") << write << false << false;
        QTest::newRow("a write, the change rolled back") << write << true << false;
        QTest::newRow("a read that runs out of its time") << read << false << true;
    }

    void statementQueuedBeforeAResetStaysOutOfTheChange()
    {
        QFETCH(QString, sql);
        QFETCH(bool, changeFails);
        QFETCH(bool, outOfTime);
        TimeLimits limits;
        limits.pingMs = 500; // well past a ping on a free connection, on a busy machine too
        limits.statementMs = 3000;
        limits.connectMs = 2000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString report = QStringLiteral("SELECT SUM(q) FROM sales");
        const QString stock = QStringLiteral("UPDATE stock SET q = q - 1");
        const QString records = QStringLiteral("INSERT INTO records VALUES (1)");
        server->held.insert(report); // within its limit
        if (outOfTime)
            server->heldSends.insert(sql, 1);
        if (changeFails)
            server->fault = [records](int, const QString &s) -> std::optional<DbError> {
                if (s == records)
                    return DbError(DbError::Kind::Server, QStringLiteral("Duplicate entry '1' for key 'PRIMARY'"),
                                   1062);
                return std::nullopt;
            };

        // The report's first ping waits until the statement is handed in
        // too: their health checks run together.
        holdPings(1, {1});
        auto reportTask = startTask(told(service.execute(report), server));
        auto statement = startTask(told(service.execute(sql), server));
        server->letGoFirst(QStringLiteral("SELECT 1"));
        QVERIFY(server->reached(report));
        // Both health checks ended on the first connection (two pings each,
        // after SELECT 0's two and the report's own): the statement waits
        // in the report's queue turn.
        QVERIFY(QTest::qWaitFor([this] { return server->finished.count(QStringLiteral("c1: SELECT 1")) == 7; }, 10000));
        GUARDED(awaitTask(startTask(service.warmUp()))); // timed out behind the report: a new connection and queue
        QCOMPARE(server->connects, 2);
        Async::Shared<Async::Nothing> gate;
        auto change = startTask(told(Transaction::run(heldOpenUntil(gate)), server));
        QVERIFY(QTest::qWaitFor([this, stock] { return server->finished.contains("c2: " + stock); }, 10000));
        server->letGo(report);
        // Room for the statement to be written inside the change, as it must not be.
        giveRoomFor([&statement] { return statement->done; }, limits.statementMs + 500);
        gate.resolve({});

        Told changeTold;
        Told statementTold;
        Told reportTold;
        GUARDED(changeTold = awaitTask(change, 30000));
        GUARDED(statementTold = awaitTask(statement, 30000));
        GUARDED(reportTold = awaitTask(reportTask, 30000));
        QVERIFY2(reportTold.error.isEmpty(), qPrintable(reportTold.error));
        QVERIFY2(changeTold.error.isEmpty() == !changeFails, qPrintable(changeTold.error));
        const QString wrong = unsoundChange(changeTold.error, {stock, records});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong + " | " + server->log.join(" | ")));
        QVERIFY2(statementTold.error.isEmpty(), qPrintable(statementTold.error));
        QVERIFY2(firstSent(sql) > lastChangeEnd(), qPrintable(server->log.join(" | ")));
        QCOMPARE(timesCarriedOut(sql), 1);
    }

    // A statement of no change that had passed the hold before a START, and
    // comes to be written after that START all the same, waits for the
    // change: queued behind START in the same turn (both health checks reset
    // on a dying connection, and START's connect ends first), or holding a
    // connection taken before a START beside it began (its ping outlasted
    // START's health check, which reset the queue).
    void statementOvertakenByAStartWaitsForTheChange_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("behind START in its queue turn") << "connect";
        QTest::newRow("its connection taken before START began") << "ping";
    }

    void statementOvertakenByAStartWaitsForTheChange()
    {
        QFETCH(QString, road);
        const bool connectRoad = road == QLatin1String("connect");
        TimeLimits limits;
        limits.pingMs = 2000;
        limits.statementMs = 2000;
        limits.connectMs = 2000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        const QString stock = QStringLiteral("UPDATE stock SET q = q - 1");
        Async::Shared<Async::Nothing> gate;
        Started<Told> statement;
        Started<Told> change;
        if (connectRoad) {
            holdPings(1, {1, 2}); // the statement's first ping, then START's
            statement = startTask(told(service.execute(write), server));
            QVERIFY(QTest::qWaitFor([this] { return server->waiting.size() == 1; }, 10000));
            change = startTask(told(Transaction::run(heldOpenUntil(gate)), server));
            server->dead.insert(1);
            server->connectDelays = {{2, 400}, {3, 100}};
            server->letGoFirst(QStringLiteral("SELECT 1")); // lost: the statement connects anew, slowly
            QVERIFY(QTest::qWaitFor([this] { return server->connects == 2 && server->waiting.size() == 1; }, 10000));
            server->letGoFirst(QStringLiteral("SELECT 1")); // lost: START's reset connects anew, quickly
            QVERIFY(QTest::qWaitFor([this, stock] { return server->finished.contains("c3: " + stock); }, 10000));
        } else {
            holdPings(1, {3}); // the ping of the statement's turn, after its health check's two
            statement = startTask(told(service.execute(write), server));
            QVERIFY(QTest::qWaitFor([this] { return server->waiting.size() == 1; }, 10000));
            // The connection goes stale while that ping runs: START's health
            // check replaces it, and the queue with it.
            clockNow += std::chrono::seconds(301);
            change = startTask(told(Transaction::run(heldOpenUntil(gate)), server));
            QVERIFY(QTest::qWaitFor([this, stock] { return server->finished.contains("c2: " + stock); }, 10000));
            server->letGoFirst(QStringLiteral("SELECT 1"));
        }
        giveRoomFor([&statement] { return statement->done; }, 1500);
        gate.resolve({});

        Told changeTold;
        Told statementTold;
        GUARDED(changeTold = awaitTask(change, 30000));
        GUARDED(statementTold = awaitTask(statement, 30000));
        QVERIFY2(changeTold.error.isEmpty(), qPrintable(changeTold.error));
        const QString records = QStringLiteral("INSERT INTO records VALUES (1)");
        const QString wrong = unsoundChange(changeTold.error, {stock, records});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong + " | " + server->log.join(" | ")));
        QVERIFY2(statementTold.error.isEmpty(), qPrintable(statementTold.error));
        QVERIFY2(firstSent(write) > lastChangeEnd(), qPrintable(server->log.join(" | ")));
        QCOMPARE(timesCarriedOut(write), 1);
    }

    // The ROLLBACK of a change whose START failed, handed in while that START
    // still ran, ends nothing of the change that took the hold after it: a
    // write handed in meanwhile still waits for that one's COMMIT.
    void rollbackOfAFailedStartEndsNothingOfAnother()
    {
        TimeLimits limits;
        limits.pingMs = 2000;
        limits.statementMs = 2000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const quint64 first = 101;
        const quint64 second = 102;
        const QString start = QStringLiteral("START TRANSACTION;");
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        server->heldSends.insert(start, 1);
        auto starts = std::make_shared<int>(0);
        server->fault = [starts](int, const QString &sql) -> std::optional<DbError> {
            if (sql == QLatin1String("START TRANSACTION;") && ++*starts == 1)
                return DbError(DbError::Kind::Server,
                               QStringLiteral("Deadlock found when trying to get lock; try restarting transaction"),
                               1213);
            return std::nullopt;
        };
        auto firstStart = startTask(told(service.executeAs(first, start), server));
        QVERIFY(server->reached(start));
        auto firstRollback = startTask(told(service.executeAs(first, QStringLiteral("ROLLBACK;")), server));
        auto secondStart = startTask(told(service.executeAs(second, start), server));
        server->letGo(start);
        Told a;
        Told b;
        GUARDED(a = awaitTask(firstStart, 30000));
        GUARDED(b = awaitTask(secondStart, 30000));
        QVERIFY(!a.error.isEmpty());
        QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
        giveRoomFor([&firstRollback] { return firstRollback->done; }, 1000);
        QVERIFY(service.inTransaction()); // the second change keeps its hold

        auto other = startTask(told(service.execute(write), server));
        giveRoomFor([&other] { return other->done; }, 500); // room for it to be written inside, as it must not be
        GUARDED(runTask(service.executeAs(second, QStringLiteral("UPDATE stock SET q = q - 1"))));
        GUARDED(runTask(service.executeAs(second, QStringLiteral("COMMIT;"))));
        Told o;
        GUARDED(awaitTask(firstRollback, 30000));
        GUARDED(o = awaitTask(other, 30000));
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QVERIFY2(firstSent(write) > lastChangeEnd(), qPrintable(server->log.join(" | ")));
        QCOMPARE(timesCarriedOut(write), 1);
        QVERIFY(!service.inTransaction());
    }

    // A statement and a change handed in together: the statement, whose
    // health check ended first, goes first, and the change does not wait
    // for it to end; also when a reset left the change's START behind it in
    // the old queue and the statement is sent again after a lost connection.
    void statementHandedInBeforeAChangeGoesFirst_data()
    {
        QTest::addColumn<bool>("lostAfterAReset");
        QTest::newRow("a healthy desk") << false;
        QTest::newRow("lost after a reset, START behind it in the old queue") << true;
    }

    void statementHandedInBeforeAChangeGoesFirst()
    {
        QFETCH(bool, lostAfterAReset);
        TimeLimits limits;
        limits.pingMs = 500;
        limits.statementMs = 2000;
        limits.connectMs = 2000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        if (lostAfterAReset) {
            server->held.insert(write);
            server->fault = [this, write](int id, const QString &sql) -> std::optional<DbError> {
                if (id == 1 && sql == write) {
                    server->dead.insert(1);
                    return lost();
                }
                return std::nullopt;
            };
        }
        // The statement's first ping waits until the change is handed in
        // too: their health checks run together.
        holdPings(1, {1});
        auto statement = startTask(told(service.execute(write), server));
        auto change = startTask(told(Transaction::run(slowChange), server));
        server->letGoFirst(QStringLiteral("SELECT 1"));
        if (lostAfterAReset) {
            QVERIFY(server->reached(write));
            // Both health checks ended on the first connection: START waits
            // behind the write in its queue turn.
            QVERIFY(QTest::qWaitFor([this] { return server->finished.count(QStringLiteral("c1: SELECT 1")) == 7; },
                                    10000));
            GUARDED(awaitTask(startTask(service.warmUp()))); // timed out behind the write: a new queue
            server->letGo(write);
        }
        Told s;
        Told c;
        GUARDED(s = awaitTask(statement, 30000));
        GUARDED(c = awaitTask(change, 30000));
        QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        const QString on = lostAfterAReset ? QStringLiteral("c3: ") : QStringLiteral("c1: ");
        QCOMPARE(server->finished.filter(QRegularExpression(QStringLiteral("^c\\d: (?!SELECT [01]$)"))),
                 QStringList({on + write, on + "START TRANSACTION;", on + "UPDATE stock SET q = q - 1",
                              on + "INSERT INTO records VALUES (1)", on + "COMMIT;"}));
    }

    void transactionKeepsItsConnectionOrFails()
    {
        GUARDED(exec(QStringLiteral("START TRANSACTION;")));
        QVERIFY(service.inTransaction());
        GUARDED(exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        server->dead.insert(1);
        clockNow += std::chrono::hours(1); // the idle limit does not apply either

        QVERIFY(errorOf(QStringLiteral("UPDATE t SET a = 2")).contains(QLatin1String("Lost connection")));
        QCOMPARE(server->connects, 1);
        QCOMPARE(server->count(QStringLiteral("UPDATE t SET a = 2")), 0); // the failed ping stopped it
        QVERIFY(service.inTransaction());

        GUARDED(runTask(service.warmUp())); // ignored inside a transaction
        QCOMPARE(server->connects, 1);

        errorOf(QStringLiteral("ROLLBACK;"));
        QVERIFY(!service.inTransaction());
        GUARDED(exec(QStringLiteral("SELECT 5")));
        QCOMPARE(server->connects, 2);
        QCOMPARE(server->on(2).last(), QStringLiteral("SELECT 5"));
    }

    void connectionErrorInsideATransactionIsNotRetried()
    {
        GUARDED(exec(QStringLiteral("START TRANSACTION;")));
        server->fault = [this](int, const QString &sql) -> std::optional<DbError> {
            if (sql == QLatin1String("UPDATE t SET a = 2"))
                return lost();
            return std::nullopt;
        };
        errorOf(QStringLiteral("UPDATE t SET a = 2"));
        QCOMPARE(server->count(QStringLiteral("UPDATE t SET a = 2")), 1);
        QCOMPARE(server->connects, 1);
        GUARDED(exec(QStringLiteral("COMMIT;")));
        QVERIFY(!service.inTransaction());
    }

    void failedCommitStillClosesTheTransaction()
    {
        GUARDED(exec(QStringLiteral("START TRANSACTION;")));
        server->fault = [](int, const QString &sql) -> std::optional<DbError> {
            if (sql == QLatin1String("COMMIT;"))
                return DbError(DbError::Kind::Server, QStringLiteral("Deadlock found"), 1213);
            return std::nullopt;
        };
        errorOf(QStringLiteral("COMMIT;"));
        QVERIFY(!service.inTransaction());
        errorOf(QStringLiteral("START TRANSACTION;"));
        QVERIFY(service.inTransaction());
        GUARDED(exec(QStringLiteral("START TRANSACTION;"))); // a second one is one flag, not a count
        GUARDED(exec(QStringLiteral("ROLLBACK;")));
        QVERIFY(!service.inTransaction());
    }

    // Only the transaction's own statements reach the connection while it
    // is open; pings are not held.
    void statementsOfOthersWaitForTheTransaction()
    {
        TimeLimits limits;
        limits.pingMs = 3000;
        limits.statementMs = 5000;
        service.configure(DatabaseSettings{}, limits);
        const QString stock = QStringLiteral("UPDATE stock SET q = q - 1");
        server->held.insert(stock);
        auto change = startTask(Transaction::run(slowChange));
        QVERIFY(server->reached(stock));
        auto other = startTask(service.execute(QStringLiteral("UPDATE branches SET b = 2")));
        bool pingedInside = false;
        auto ping = startTask(service.warmUp().then([&] { pingedInside = service.inTransaction(); }));
        server->letGo(stock);
        GUARDED(awaitTask(ping));
        QVERIFY(pingedInside); // the warm-up went by the open transaction
        GUARDED(awaitTask(change));
        GUARDED(awaitTask(other));
        const QStringList sent = server->on(1).filter(QRegularExpression(QStringLiteral("^(?!SELECT 1$)")));
        QCOMPARE(sent, QStringList({"START TRANSACTION;", "UPDATE stock SET q = q - 1", "INSERT INTO records VALUES (1)",
                                    "COMMIT;", "UPDATE branches SET b = 2"}));
    }
};

QTEST_GUILESS_MAIN(TestMySQLServiceChangeRules)
#include "test_mysql_service_change_rules.moc"
