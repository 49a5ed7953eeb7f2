// The rules one statement keeps in the service, on the scripted client of
// support/service_rules_fixture.h: when it is sent again, how its connects,
// time-outs and cancels end, the server's own bound on it, what its session
// asks of the server, idle connections, the warm-up, and the queue's order.

#include "support/service_rules_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

class TestMySQLServiceRules final : public ServiceRulesFixture {
    Q_OBJECT

private Q_SLOTS:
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
