// The service's retry, replacement and transaction rules, against a scripted
// client: a real server cannot be told to drop a ping or a connect on demand.

#include "infra/mysql_service.h"
#include "infra/transaction.h"

#include "support/scripted_server.h"
#include "support/task_runner.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Waits up to `ms` for what a fault would do at once: a sound service never
// does it, and the wait just ends.
template <typename Happened>
void giveRoomFor(Happened happened, int ms)
{
    (void)QTest::qWaitFor(std::move(happened), ms);
}

} // namespace

Q_DECLARE_METATYPE(KillAnswer)

// A call that throws, or outlasts the test's wait, fails its own row: thrown
// out of a test function, it would end the run and the rows after it.
#define GUARDED(...) QVERIFY_THROWS_NO_EXCEPTION(__VA_ARGS__)

class TestMySQLServiceRules final : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeServer> server;
    std::chrono::microseconds clockNow{0};
    MySQLService &service = MySQLService::instance();

    ResultSet exec(const QString &sql, const QVariantMap &params = {})
    {
        return runTask(service.execute(sql, params));
    }

    // What a caller was told ("" for success), and which KILLs the server
    // had been sent, and which connections closed, by then.
    struct Told {
        QString error;
        QStringList kills;
        QList<int> closed;
    };

    template <typename T>
    static QCoro::Task<Told> told(QCoro::Task<T> call, std::shared_ptr<FakeServer> fake)
    {
        Told out;
        try {
            co_await std::move(call);
        } catch (const DbError &e) {
            out.error = e.text();
        }
        out.kills = fake->kills;
        out.closed = fake->closed;
        co_return out;
    }

    Told tell(const QString &sql) { return runTask(told(service.execute(sql), server), 30000); }

    QString errorOf(const QString &sql)
    {
        try {
            exec(sql);
        } catch (const DbError &e) {
            return e.text();
        } catch (const std::exception &e) {
            return QStringLiteral("<%1>").arg(QString::fromUtf8(e.what()));
        }
        return QStringLiteral("<no error>");
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_shared<FakeServer>();
        clockNow = std::chrono::microseconds(1'000'000'000);
        service.forget();
        TimeLimits limits;
        limits.pingMs = 60;
        limits.statementMs = 100;
        limits.connectMs = 200;
        service.configure(DatabaseSettings{}, limits);
        service.setConnectionFactory([this] { return std::make_shared<FakeConnection>(server); });
        service.setClock([this] { return clockNow; });
    }

    void cleanupTestCase()
    {
        service.forget();
        service.setConnectionFactory({});
        service.setClock({});
        server.reset();
    }

    void aStatementCostsItsPingsAndItself()
    {
        GUARDED(exec(QStringLiteral("SELECT 2")));
        GUARDED(exec(QStringLiteral("SELECT 3")));
        QCOMPARE(server->connects, 1);
        QCOMPARE(server->on(1).filter(QStringLiteral("SELECT 1")).size(), 5);
        QCOMPARE(server->on(1).last(), QStringLiteral("SELECT 3"));
    }

    void serverErrorIsNotSentAgain()
    {
        server->fault = [](int, const QString &sql) -> std::optional<DbError> {
            if (sql.startsWith(QLatin1String("INSERT")))
                return DbError(DbError::Kind::Server, QStringLiteral("Duplicate entry 'a' for key 'PRIMARY'"), 1062);
            return std::nullopt;
        };
        QVERIFY(errorOf(QStringLiteral("INSERT INTO t VALUES (1)")).contains(QLatin1String("Duplicate entry")));
        QCOMPARE(server->count(QStringLiteral("INSERT INTO t VALUES (1)")), 1);
        GUARDED(exec(QStringLiteral("SELECT 2")));
        QCOMPARE(server->connects, 1); // the connection was kept
    }

    void connectionErrorIsSentOnceMoreOnANewConnection()
    {
        server->fault = [this](int id, const QString &sql) -> std::optional<DbError> {
            if (id == 1 && sql == QLatin1String("UPDATE a SET b = 1")) {
                server->dead.insert(1);
                return lost();
            }
            return std::nullopt;
        };
        ResultSet update;
        GUARDED(update = exec(QStringLiteral("UPDATE a SET b = 1")));
        QCOMPARE(update.affectedRows, qint64(1));
        QCOMPARE(server->connects, 2);
        QCOMPARE(server->on(2).last(), QStringLiteral("UPDATE a SET b = 1"));
    }

    void secondConnectionErrorGoesToTheCaller()
    {
        int attempt = 0;
        server->fault = [&](int, const QString &sql) -> std::optional<DbError> {
            if (sql == QLatin1String("UPDATE a SET b = 1"))
                return DbError(DbError::Kind::Client, QStringLiteral("broken pipe, attempt %1").arg(++attempt));
            return std::nullopt;
        };
        QVERIFY(errorOf(QStringLiteral("UPDATE a SET b = 1")).contains(QLatin1String("attempt 2")));
        QCOMPARE(server->count(QStringLiteral("UPDATE a SET b = 1")), 2); // never a third time
    }

    void unreachableServerIsTriedThreeTimes()
    {
        for (int i = 0; i < 5; ++i)
            server->connectErrors << DbError(DbError::Kind::Client, QStringLiteral("Connection refused %1").arg(i + 1));
        QVERIFY(errorOf(QStringLiteral("SELECT 2")).contains(QLatin1String("refused 3")));
        QCOMPARE(server->connects, 3);
        QVERIFY(server->log.isEmpty());
    }

    // A statement that runs out of its time is stopped on the server; what
    // the caller is told, and whether it is sent again, follows the server's
    // answer to the KILL.
    void statementOutOfTime_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<int>("heldSends"); // -1: every send
        QTest::addColumn<KillAnswer>("answer");
        QTest::addColumn<bool>("noSessionId");
        QTest::addColumn<bool>("stored"); // the caller is told it was carried out
        QTest::addColumn<int>("sends");
        QTest::addColumn<QStringList>("kills");
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        const QString commit = QStringLiteral("COMMIT;");
        QTest::newRow("interrupted, then sent once more")
            << write << false << 1 << KillAnswer::Interrupts << false << true << 2 << QStringList{"KILL QUERY 1"};
        QTest::newRow("interrupted twice: never a third send")
            << write << false << -1 << KillAnswer::Interrupts << false << false << 2
            << QStringList{"KILL QUERY 1", "KILL QUERY 2"};
        QTest::newRow("finished before the KILL: its own answer")
            << write << false << -1 << KillAnswer::LateSuccess << false << true << 1 << QStringList{"KILL QUERY 1"};
        QTest::newRow("no answer after the KILL: not sent again")
            << write << false << -1 << KillAnswer::Silent << false << false << 1 << QStringList{"KILL QUERY 1"};
        QTest::newRow("KILL refused: not sent again")
            << write << false << -1 << KillAnswer::Refused << false << false << 1 << QStringList{"KILL QUERY 1"};
        QTest::newRow("lost on its way back after the KILL: not sent again")
            << write << false << -1 << KillAnswer::LostConnection << false << false << 1
            << QStringList{"KILL QUERY 1"};
        QTest::newRow("a lock-wait time-out after the KILL: not sent again")
            << write << false << -1 << KillAnswer::LockWaitTimeout << false << false << 1
            << QStringList{"KILL QUERY 1"};
        QTest::newRow("no session id: nothing to cancel, not sent again")
            << write << false << -1 << KillAnswer::Interrupts << true << false << 1 << QStringList{};
        QTest::newRow("a transaction's statement: its session is ended")
            << write << true << -1 << KillAnswer::Interrupts << false << false << 1 << QStringList{"KILL 1"};
        QTest::newRow("a transaction's statement, even if interrupted once only")
            << write << true << 1 << KillAnswer::Interrupts << false << false << 1 << QStringList{"KILL 1"};
        QTest::newRow("COMMIT ended with its session: rolled back")
            << commit << true << -1 << KillAnswer::Interrupts << false << false << 1 << QStringList{"KILL 1"};
        QTest::newRow("COMMIT that answered OK: stored")
            << commit << true << -1 << KillAnswer::LateSuccess << false << true << 1 << QStringList{"KILL 1"};
    }

    void statementOutOfTime()
    {
        QFETCH(QString, sql);
        QFETCH(bool, inTransaction);
        QFETCH(int, heldSends);
        QFETCH(KillAnswer, answer);
        QFETCH(bool, noSessionId);
        QFETCH(bool, stored);
        QFETCH(int, sends);
        QFETCH(QStringList, kills);
        server->killAnswer = answer;
        server->noSessionIds = noSessionId;
        if (inTransaction)
            GUARDED(exec(QStringLiteral("START TRANSACTION;")));
        if (heldSends < 0)
            server->held.insert(sql);
        else
            server->heldSends.insert(sql, heldSends);

        Told told;
        GUARDED(told = tell(sql));
        QCOMPARE(told.error.isEmpty(), stored);
        if (!stored)
            QVERIFY2(told.error.contains(QLatin1String("timeout: statement did not finish")), qPrintable(told.error));
        QCOMPARE(told.kills, kills); // sent before the caller was told
        QCOMPARE(server->count(sql), sends);
        if (inTransaction)
            errorOf(QStringLiteral("ROLLBACK;"));
        QVERIFY(!service.inTransaction());

        // No connection a statement was given up on is used again, the
        // second one either.
        server->letGo(sql);
        GUARDED(exec(QStringLiteral("SELECT 9")));
        for (int id = 1; id <= server->connects; ++id)
            if (server->on(id).contains(sql) && !(stored && server->finished.contains(QStringLiteral("c%1: %2").arg(id).arg(sql))))
                QVERIFY2(!server->on(id).contains(QStringLiteral("SELECT 9")), qPrintable(QString::number(id)));
        QCOMPARE(server->kills, kills);
    }

    // A statement past its limit whose KILL cannot be made still answers
    // within the cancel's time: what it answers is what the caller is told,
    // and it is not sent again. Its "interrupted" is not ours to trust: with
    // no KILL of our own accepted, someone else stopped it, or something of
    // the server's, and the caller is told the time-out.
    void answerThatComesWhileNoKillCanBeMade_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("interruptedAnyway"); // else it answers OK
        QTest::newRow("the side connect outlasts the cancel") << "slow side connect" << false;
        QTest::newRow("the KILL is refused") << "refused" << false;
        QTest::newRow("no session id") << "no id" << false;
        QTest::newRow("the side connect outlasts the cancel, then interrupted") << "slow side connect" << true;
        QTest::newRow("the KILL is refused, then interrupted") << "refused" << true;
        QTest::newRow("no session id, then interrupted") << "no id" << true;
    }

    void answerThatComesWhileNoKillCanBeMade()
    {
        QFETCH(QString, road);
        QFETCH(bool, interruptedAnyway);
        TimeLimits limits;
        limits.pingMs = 1500;
        limits.statementMs = 300;
        service.configure(DatabaseSettings{}, limits);
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        GUARDED(exec(QStringLiteral("SELECT 0")));
        server->delays.insert(write, 700); // well inside the cancel's 1.5 s
        server->cancelConnectDelayMs = road == QLatin1String("slow side connect") ? 5000 : 0;
        server->killAnswer = road == QLatin1String("refused") ? KillAnswer::Refused : KillAnswer::Silent;
        server->noSessionIds = road == QLatin1String("no id");
        if (interruptedAnyway) {
            auto once = std::make_shared<bool>(true);
            server->fault = [write, once](int, const QString &sql) -> std::optional<DbError> {
                if (sql == write && std::exchange(*once, false))
                    return interrupted();
                return std::nullopt;
            };
        }
        Told t;
        GUARDED(t = tell(write));
        if (interruptedAnyway)
            QVERIFY2(t.error.contains(QLatin1String("timeout: statement did not finish")),
                     qPrintable(t.error.isEmpty() ? QStringLiteral("told stored") : t.error));
        else
            QCOMPARE(t.error, QString());
        QCOMPARE(server->count(write), 1);
        QCOMPARE(server->finished.contains(QStringLiteral("c1: ") + write), !interruptedAnyway);
    }

    // The server's own bound on a statement (1969) says it did nothing:
    // outside a change it is sent once more, never a third time; inside one
    // it is never sent again, and a COMMIT so stopped was rolled back.
    void statementStoppedAtTheServersBound_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("stoppedSends");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("sends");
        QTest::newRow("a write, before the desk's limit") << "plain" << 1 << true << 2;
        QTest::newRow("a write, twice: never a third send") << "plain" << 2 << false << 2;
        QTest::newRow("a write, during a cancel whose KILL cannot be made") << "no side connection" << 1 << true << 2;
        QTest::newRow("the same, twice") << "no side connection" << 2 << false << 2;
        QTest::newRow("a change's write") << "change's write" << 1 << false << 1;
        QTest::newRow("a change's COMMIT: rolled back") << "COMMIT" << 1 << false << 1;
    }

    void statementStoppedAtTheServersBound()
    {
        QFETCH(QString, road);
        QFETCH(int, stoppedSends);
        QFETCH(bool, stored);
        QFETCH(int, sends);
        TimeLimits limits;
        limits.pingMs = 1500;
        limits.statementMs = 300;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const bool ofChange = road == QLatin1String("change's write") || road == QLatin1String("COMMIT");
        const QString stopped = road == QLatin1String("COMMIT") ? QStringLiteral("COMMIT;")
            : ofChange                                         ? QStringLiteral("INSERT INTO records VALUES (1)")
                                                               : QStringLiteral("INSERT INTO t VALUES (1)");
        if (road == QLatin1String("no side connection")) {
            server->delays.insert(stopped, 700); // the server's word comes during the cancel
            for (int i = 0; i < 2; ++i)
                server->cancelConnectErrors << DbError(DbError::Kind::Server, QStringLiteral("Too many connections"), 1040);
        }
        auto left = std::make_shared<int>(stoppedSends);
        server->fault = [stopped, left](int, const QString &sql) -> std::optional<DbError> {
            if (sql == stopped && *left > 0) {
                --*left;
                return pastTheBound();
            }
            return std::nullopt;
        };
        Told t;
        if (ofChange)
            GUARDED(t = runTask(told(Transaction::run(slowChange), server), 30000));
        else
            GUARDED(t = tell(stopped));
        QCOMPARE(t.error.isEmpty(), stored);
        if (!stored && !ofChange)
            QVERIFY2(t.error.contains(QLatin1String("timeout: statement did not finish")), qPrintable(t.error));
        QCOMPARE(server->count(stopped), sends);
        QVERIFY(!service.inTransaction());
        if (ofChange) {
            // Rolled back where the change ran, with nothing in between.
            const QStringList onStart = server->on(1).filter(QRegularExpression(QStringLiteral("^(?!SELECT 1$)")));
            QCOMPARE(onStart.mid(onStart.indexOf(stopped)), (QStringList{stopped, QStringLiteral("ROLLBACK;")}));
            QCOMPARE(server->connects, 1);
        } else if (sends == 2) {
            QCOMPARE(server->on(1).count(stopped), 1);
            QCOMPARE(server->on(2).count(stopped), 1); // on a connection of its own
        }
    }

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

    // A statement still waiting for its turn behind another caller's ping
    // when its limit runs out is taken back: never written to that
    // connection, later or ever.
    void withdrawnWhileWaitingItsTurn_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("alone: sent once more on a fresh connection") << false;
        QTest::newRow("in a transaction: its session is ended") << true;
    }

    void withdrawnWhileWaitingItsTurn()
    {
        QFETCH(bool, inTransaction);
        TimeLimits limits;
        limits.pingMs = 1000; // the ping before it outlasts the statement's own limit
        limits.statementMs = 100;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        if (inTransaction)
            GUARDED(exec(QStringLiteral("START TRANSACTION;")));
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        // The statement's own third ping is held, and so is the warm-up's
        // that comes behind it on the same connection.
        int pings = 0;
        server->holdIf = [&pings](int id, const QString &sql) {
            return id == 1 && sql == QLatin1String("SELECT 1") && (++pings == 3 || pings == 4);
        };
        auto insert = startTask(told(service.execute(write), server));
        QVERIFY(QTest::qWaitFor([this] { return server->waiting.size() == 1; }, 10000));
        auto warmUp = startTask(service.warmUp()); // its ping waits behind the held one
        server->letGoFirst(QStringLiteral("SELECT 1")); // the statement now waits behind the warm-up's ping

        Told t;
        GUARDED(t = awaitTask(insert, 30000));
        QVERIFY2(t.error.isEmpty() == !inTransaction, qPrintable(t.error));
        if (inTransaction)
            QVERIFY2(t.error.contains(QLatin1String("timeout: statement did not finish")), qPrintable(t.error));
        QCOMPARE(t.kills, inTransaction ? QStringList{"KILL 1"} : QStringList{});
        server->holdIf = nullptr;
        server->letGo(QStringLiteral("SELECT 1"));
        GUARDED(awaitTask(warmUp));
        if (inTransaction)
            errorOf(QStringLiteral("ROLLBACK;"));
        QTest::qWait(200); // room for a write that slipped through to show on the first connection
        QVERIFY2(!server->on(1).contains(write), qPrintable(server->on(1).join(", ")));
        QCOMPARE(server->count(write), inTransaction ? 0 : 1);
        if (!inTransaction)
            QCOMPARE(server->finished.filter(QStringLiteral("INSERT")), QStringList({"c2: " + write}));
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

    // The stopped statement is sent once more in the same turn of the
    // queue: what was handed in after it still comes after it, a change's
    // START too.
    void queueKeepsItsOrderAfterAConfirmedCancel_data()
    {
        QTest::addColumn<bool>("changeBehind");
        QTest::newRow("a statement behind it") << false;
        QTest::newRow("a change behind it") << true;
    }

    void queueKeepsItsOrderAfterAConfirmedCancel()
    {
        QFETCH(bool, changeBehind);
        TimeLimits limits;
        limits.pingMs = 1000; // the later one's health check outlasts the first one's cancel
        limits.statementMs = 100;
        service.configure(DatabaseSettings{}, limits);
        const QString first = QStringLiteral("INSERT INTO t VALUES (1)");
        const QString second = QStringLiteral("INSERT INTO t VALUES (2)");
        server->heldSends.insert(first, 1);
        auto a = startTask(service.execute(first));
        if (changeBehind) {
            auto b = startTask(Transaction::run(slowChange));
            GUARDED(awaitTask(a));
            GUARDED(awaitTask(b));
            QCOMPARE(server->finished.filter(QRegularExpression(QStringLiteral("^c\\d: (?!SELECT 1$)"))),
                     QStringList({"c2: " + first, "c2: START TRANSACTION;", "c2: UPDATE stock SET q = q - 1",
                                  "c2: INSERT INTO records VALUES (1)", "c2: COMMIT;"}));
        } else {
            auto b = startTask(service.execute(second));
            GUARDED(awaitTask(a));
            GUARDED(awaitTask(b));
            QCOMPARE(server->finished.filter(QStringLiteral("INSERT")), QStringList({"c2: " + first, "c2: " + second}));
        }
        QCOMPARE(server->kills, QStringList{"KILL QUERY 1"});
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

    // A connection given up on whose command never ends is still closed,
    // once a statement's time and its cancel have surely run out.
    void retiredConnectionIsClosedByItsTimer()
    {
        server->killAnswer = KillAnswer::Silent;
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        server->held.insert(write);
        Told t;
        GUARDED(t = tell(write));
        QVERIFY(!t.error.isEmpty());
        QVERIFY(!server->closed.contains(1));
        QVERIFY(QTest::qWaitFor([this] { return server->closed.contains(1); }, 10000));
    }

    // The whole cancel (its connect, the KILL, the wait for the answer) is
    // bounded by one ping limit, not one for each of its steps.
    void wholeCancelWithinThePingLimit_data()
    {
        QTest::addColumn<int>("sideConnectMs");
        QTest::newRow("its connect at once") << 0;
        // Left with a whole limit of its own, the wait for the answer would
        // end 1.5 s late.
        QTest::newRow("its connect takes most of the limit") << 1500;
    }

    void wholeCancelWithinThePingLimit()
    {
        QFETCH(int, sideConnectMs);
        server->cancelConnectDelayMs = sideConnectMs;
        TimeLimits limits;
        limits.pingMs = 2000;
        limits.statementMs = 500;
        service.configure(DatabaseSettings{}, limits);
        server->killAnswer = KillAnswer::Silent;
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        server->held.insert(write);
        QElapsedTimer clock;
        clock.start();
        Told t;
        GUARDED(t = tell(write));
        QVERIFY(!t.error.isEmpty());
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 2400 && took < 500 + 2000 + 1000, qPrintable(QString::number(took)));
        QCOMPARE(server->kills, QStringList{"KILL QUERY 1"});
        server->letGo(write); // its frames end with the test, not with the program
        QVERIFY(QTest::qWaitFor([this, write] { return server->finished.contains("c1: " + write); }, 10000));
    }

    // A statement whose connection was lost is never KILLed: the server may
    // have restarted, and its id may now be another desk's session.
    void noKillAfterAConnectionFailure_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("alone") << false;
        QTest::newRow("in a transaction") << true;
    }

    void noKillAfterAConnectionFailure()
    {
        QFETCH(bool, inTransaction);
        if (inTransaction)
            GUARDED(exec(QStringLiteral("START TRANSACTION;")));
        server->fault = [this](int id, const QString &sql) -> std::optional<DbError> {
            if (id == 1 && sql == QLatin1String("UPDATE a SET b = 1")) {
                server->dead.insert(1);
                return lost();
            }
            return std::nullopt;
        };
        const QString error = errorOf(QStringLiteral("UPDATE a SET b = 1"));
        QCOMPARE(error == QLatin1String("<no error>"), !inTransaction);
        if (inTransaction)
            errorOf(QStringLiteral("ROLLBACK;"));
        QVERIFY(server->kills.isEmpty());
        QCOMPARE(server->cancelConnects, 0);
    }

    // What a session asks of the server: ended when idle inside a change
    // before its desk, out of its statement limit, tells a COMMIT failed, but
    // never while a healthy desk pauses for a ping's round trip; and its lock
    // waits ended past the desk's own limit and cancel; and the server's own
    // bound on every statement between the desk's limit and its cancel's end.
    void sessionBounds_data()
    {
        QTest::addColumn<int>("pingMs");
        QTest::addColumn<int>("statementMs");
        QTest::addColumn<int>("idleSetting");
        QTest::addColumn<int>("idleSent");
        QTest::addColumn<int>("lockWait");
        QTest::addColumn<int>("statementBoundMs");
        QTest::newRow("defaults") << 3000 << 5000 << 4 << 4 << 8 << 6500;
        QTest::newRow("an installed desk's 10 s") << 3000 << 5000 << 10 << 4 << 8 << 6500;
        QTest::newRow("a long statement limit keeps the setting") << 3000 << 20000 << 10 << 10 << 23 << 21500;
        QTest::newRow("below a ping's round trip") << 3000 << 5000 << 2 << 4 << 8 << 6500;
        QTest::newRow("ping within two seconds of the statement: the floor wins") << 3000 << 4000 << 10 << 4 << 7
                                                                                   << 5500;
        QTest::newRow("limits of parts of a second, rounded out") << 700 << 1500 << 4 << 2 << 3 << 1850;
    }

    void sessionBounds()
    {
        QFETCH(int, pingMs);
        QFETCH(int, statementMs);
        QFETCH(int, idleSetting);
        QFETCH(int, idleSent);
        QFETCH(int, lockWait);
        QFETCH(int, statementBoundMs);
        TimeLimits limits;
        limits.pingMs = pingMs;
        limits.statementMs = statementMs;
        limits.idleTransactionS = idleSetting;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 2")));
        QCOMPARE(server->lastOptions.idleTransactionS, idleSent);
        QCOMPARE(server->lastOptions.lockWaitS, lockWait);
        QCOMPARE(server->lastOptions.statementBoundMs, statementBoundMs);
    }

    void missingParameterSendsNothing()
    {
        try {
            exec(QStringLiteral("SELECT :id"), QVariantMap{{"other", 1}});
            QFAIL("no error");
        } catch (const DbError &e) {
            QCOMPARE(e.text(), QStringLiteral("There is no parameter with name: id"));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QVERIFY(server->log.isEmpty());
        QCOMPARE(server->connects, 0);
    }

    void twoCallersShareOneConnect()
    {
        server->connectDelayMs = 40;
        QStringList done;
        auto a = [](MySQLService *s, QStringList *d) -> QCoro::Task<void> {
            co_await s->execute(QStringLiteral("SELECT 'a'"));
            d->append(QStringLiteral("a"));
        }(&service, &done);
        auto b = [](MySQLService *s, QStringList *d) -> QCoro::Task<void> {
            co_await s->execute(QStringLiteral("SELECT 'b'"));
            d->append(QStringLiteral("b"));
        }(&service, &done);
        GUARDED(runTask(std::move(a)));
        GUARDED(runTask(std::move(b)));
        QCOMPARE(server->connects, 1);
        QCOMPARE(done, QStringList({"a", "b"}));
    }

    void idleBoundary()
    {
        GUARDED(exec(QStringLiteral("SELECT 2")));
        clockNow += std::chrono::seconds(300); // exactly 300 s: still fresh
        server->log.clear();
        GUARDED(exec(QStringLiteral("SELECT 3")));
        QCOMPARE(server->connects, 1);
        QCOMPARE(server->on(1).first(), QStringLiteral("SELECT 1"));

        clockNow += std::chrono::seconds(300) + std::chrono::microseconds(1);
        server->log.clear();
        GUARDED(exec(QStringLiteral("SELECT 4")));
        QCOMPARE(server->connects, 2);
        QVERIFY(server->on(1).isEmpty()); // replaced without a ping
        QCOMPARE(server->on(2).last(), QStringLiteral("SELECT 4"));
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

    void pingTimeOutLetsALaterStatementFinishFirst()
    {
        TimeLimits limits;
        limits.pingMs = 60;
        limits.statementMs = 5000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString slowSql = QStringLiteral("SELECT 'slow'");
        server->held.insert(slowSql); // well within its own limit
        auto slow = startTask(service.execute(slowSql));
        QVERIFY(server->reached(slowSql));
        // Its ping waits behind the slow statement past the 60 ms ping limit:
        // the connection is replaced and the queue reset, so the quick one
        // ends while the slow one still runs.
        auto quick = startTask(service.execute(QStringLiteral("SELECT 'quick'")));
        GUARDED(awaitTask(quick));
        server->letGo(slowSql);
        GUARDED(awaitTask(slow));
        QCOMPARE(server->finished.filter(QStringLiteral("'")),
                 QStringList({"c2: SELECT 'quick'", "c1: SELECT 'slow'"}));
        QCOMPARE(server->connects, 2);
    }

    // A ping that times out behind a running write replaces the connection;
    // the write must finish where it runs and be told as it ended, not be
    // aborted by the replacement and sent a second time.
    void pingTimeOutNeverSendsARunningWriteTwice_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("warm-up") << "warmUp";
        QTest::newRow("another caller's health check") << "execute";
    }

    void pingTimeOutNeverSendsARunningWriteTwice()
    {
        QFETCH(QString, trigger);
        TimeLimits limits;
        limits.pingMs = 60;
        limits.statementMs = 5000;
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        const QString write = QStringLiteral("INSERT INTO t VALUES (1)");
        server->held.insert(write); // waits for a lock, well within its limit
        auto insert = startTask(service.execute(write));
        QVERIFY(server->reached(write));
        auto other = trigger == QLatin1String("warmUp") ? startTask(service.warmUp())
                                                        : startTask(service.execute(QStringLiteral("SELECT 2")).then(
                                                              [](const ResultSet &) {}));
        GUARDED(awaitTask(other)); // its ping timed out behind the write
        QVERIFY(!insert->done);
        server->letGo(write);
        ResultSet stored;
        GUARDED(stored = awaitTask(insert));
        QCOMPARE(stored.affectedRows, qint64(1)); // the truth: it was stored
        QCOMPARE(server->count(write), 1);
        QCOMPARE(server->finished.filter(QStringLiteral("INSERT")), QStringList({"c1: " + write}));
        // The old connection closes once its command has ended; the next
        // statement runs on the new one.
        QCOMPARE(server->connects, 2);
        QVERIFY(QTest::qWaitFor([this] { return server->closed.contains(1); }, 3000));
        GUARDED(exec(QStringLiteral("SELECT 3")));
        QCOMPARE(server->on(2).last(), QStringLiteral("SELECT 3"));
    }

    void statementOnAConnectionTheServiceClosedIsNotSentAgain()
    {
        TimeLimits limits;
        limits.pingMs = 60;
        limits.statementMs = 5000; // closed under it, never out of its time
        service.configure(DatabaseSettings{}, limits);
        GUARDED(exec(QStringLiteral("SELECT 0")));
        server->held.insert(QStringLiteral("UPDATE a SET b = 1"));
        auto update = startTask(service.execute(QStringLiteral("UPDATE a SET b = 1")));
        QVERIFY(server->reached(QStringLiteral("UPDATE a SET b = 1")));
        service.forget();
        QVERIFY_THROWS_EXCEPTION(DbError, awaitTask(update));
        QCOMPARE(server->count(QStringLiteral("UPDATE a SET b = 1")), 1);
    }

    static QCoro::Task<void> slowChange(Transaction::Scope db)
    {
        co_await db.execute(QStringLiteral("UPDATE stock SET q = q - 1"));
        co_await db.execute(QStringLiteral("INSERT INTO records VALUES (1)"));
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

    void warmUpOpensReplacesAndNeverFails()
    {
        GUARDED(runTask(service.warmUp()));
        QCOMPARE(server->connects, 1);
        QCOMPARE(server->on(1), QStringList({"SELECT 1"}));

        clockNow += std::chrono::seconds(301);
        GUARDED(runTask(service.warmUp()));
        QCOMPARE(server->connects, 2);

        server->dead.insert(2);
        GUARDED(runTask(service.warmUp())); // the failing ping replaces it on the next use
        for (int i = 0; i < 3; ++i)
            server->connectErrors << DbError(DbError::Kind::Client, QStringLiteral("Connection refused"));
        GUARDED(runTask(service.warmUp()));
        GUARDED(exec(QStringLiteral("SELECT 6")));
        QCOMPARE(server->on(server->connects).last(), QStringLiteral("SELECT 6"));
    }

    void connectionErrorWords_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("counts");
        QTest::newRow("lost connection") << "Lost connection to server during query" << true;
        QTest::newRow("socket") << "Can't create TCP/IP SOCKET" << true;
        QTest::newRow("closed") << "Server has Closed the connection" << true;
        QTest::newRow("lock time-out") << "Lock wait timeout exceeded; try restarting transaction" << true;
        QTest::newRow("broken pipe") << "Broken pipe" << true;
        QTest::newRow("duplicate") << "Duplicate entry '1' for key 'PRIMARY'" << false;
        QTest::newRow("access denied") << "Access denied for user 'admins'@'127.0.0.1'" << false;
    }

    void connectionErrorWords()
    {
        QFETCH(QString, message);
        QFETCH(bool, counts);
        QCOMPARE(MySQLService::isConnectionError(DbError(DbError::Kind::Server, message, 1)), counts);
    }
};

QTEST_GUILESS_MAIN(TestMySQLServiceRules)
#include "test_mysql_service_rules.moc"
