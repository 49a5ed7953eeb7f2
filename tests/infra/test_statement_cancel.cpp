// A statement that runs out of its time, on the real server: what the caller
// is told must be what the server did, and a change given up on must let go
// of its rows at once, not when the server's own lock wait runs out.
//
// The hold comes from the fixture's own session, or from a session of its
// own where the fixture would wait for the service or deadlock with it. A
// link that goes silent or is cut comes from a relay between the desk and
// the server.

#include "infra/mysql_service.h"
#include "infra/transaction.h"

#include "support/latency_relay.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>

namespace {

const QString kWrite = QStringLiteral("INSERT INTO branches (branch) VALUES ('Held')");
const QString kRead = QStringLiteral("SELECT branch FROM branches");
const QString kFirstRow = QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1 FOR UPDATE");
const QString kBalance = QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1");

// One statement limit is a second; a cancel (its own connect, the KILL and
// the first connection's answer) gets a ping's limit, with room for a busy
// machine's TLS handshake.
TimeLimits shortLimits()
{
    TimeLimits limits;
    limits.statementMs = 1000;
    limits.pingMs = 3000;
    return limits;
}

template <typename T>
bool ready(const std::future<T> &outcome)
{
    return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The change of a desk that adds to one balance and records why.
QCoro::Task<void> paymentOfTen(Transaction::Scope db)
{
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance + 10 WHERE PatientID = 1"));
    co_await db.execute(QStringLiteral("INSERT INTO expenses (purpose, amount) VALUES ('payment', 10)"));
}

// Changes row 1, then wants row 2, which another desk holds.
QCoro::Task<void> moveFromTwoToOne(Transaction::Scope db)
{
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance + 5 WHERE PatientID = 1"));
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance - 5 WHERE PatientID = 2"));
}

QCoro::Task<void> oneBranch(Transaction::Scope db)
{
    co_await db.execute(kWrite);
}

// Writes, then fails: stored only if its first statement ran outside the
// transaction it was meant for.
QCoro::Task<void> paymentThatFails(Transaction::Scope db)
{
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance + 10 WHERE PatientID = 1"));
    co_await db.execute(QStringLiteral("INSERT INTO no_such_table (amount) VALUES (10)"));
}

// As paymentThatFails, open between its two statements until `canEnd`.
QCoro::Task<void> paymentHeldOpenUntil(Transaction::Scope db, std::function<bool()> canEnd)
{
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance + 10 WHERE PatientID = 1"));
    while (!canEnd())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_await db.execute(QStringLiteral("INSERT INTO no_such_table (amount) VALUES (10)"));
}

} // namespace

class TestStatementCancel final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    MySQLService &service = MySQLService::instance();

    ResultSet exec(const QString &sql) { return runTask(service.execute(sql), 30000); }

    // The service on this database with these limits, its link through a
    // relay of its own that can stall or be cut.
    std::unique_ptr<LatencyRelay> useServiceThroughRelay(const TimeLimits &limits)
    {
        db->useService(limits);
        DatabaseSettings throughRelay = db->settings();
        auto relay = std::make_unique<LatencyRelay>(throughRelay.address, throughRelay.port);
        throughRelay.port = relay->port();
        service.configure(throughRelay, limits);
        return relay;
    }

    // Statements of the test's database that the server is still running
    // (killed ones included until they are gone), beside the fixture's own.
    int running(const QString &like = QStringLiteral("%"))
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1'"
                                         " AND ID <> CONNECTION_ID() AND COMMAND <> 'Sleep' AND INFO LIKE '%2'")
                              .arg(db->name(), QString(like).replace(QLatin1Char('\''), QStringLiteral("''"))))
            .toInt();
    }

    // `count` KILLs of the form "KILL QUERY <id>" or "KILL <id>", each for
    // a connection of its own.
    static bool killsAre(const QStringList &kills, const QString &form, int count)
    {
        QSet<QString> ids;
        for (const QString &kill : kills)
            if (kill.startsWith(form) && kill.mid(form.size()).toULongLong() > 0)
                ids.insert(kill.mid(form.size()));
        return kills.size() == count && ids.size() == count;
    }

private Q_SLOTS:
    void init() { db = std::make_unique<TestDatabase>(); }

    void cleanup()
    {
        // A failed test must not leave its lock to the tests beside it.
        try {
            db->exec(QStringLiteral("UNLOCK TABLES"));
        } catch (...) {
        }
        service.forget();
        db.reset();
    }

    // A statement given up on at both of its limits: told failed, stopped on
    // the server while what held it still holds, and nothing stored once the
    // hold has ended.
    void givenUpOnTwiceIsStoppedOnTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("slowInItself"); // else behind another session's table lock
        QTest::newRow("write behind a table lock") << kWrite << false;
        QTest::newRow("write slow in itself") << kWrite << true;
        QTest::newRow("read behind a table lock") << kRead << false;
    }

    void givenUpOnTwiceIsStoppedOnTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(bool, slowInItself);
        db->useService(shortLimits());
        if (slowInItself)
            db->exec(QStringLiteral("CREATE TRIGGER slow_branch BEFORE INSERT ON branches FOR EACH ROW DO SLEEP(4)"));
        else
            db->exec(QStringLiteral("LOCK TABLES branches WRITE"));
        StatementRecorder recorder;

        QElapsedTimer clock;
        clock.start();
        const QString error = errorOf(service.execute(sql));
        const qint64 took = clock.elapsed();
        QVERIFY2(isStatementTimeout(error), qPrintable(error));
        clock.restart();
        QTRY_COMPARE_WITH_TIMEOUT(running(sql), 0, 10000);
        const qint64 goneAfter = clock.elapsed();
        db->exec(QStringLiteral("UNLOCK TABLES"));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->count(QStringLiteral("branches")), 0);

        QCOMPARE(recorder.statements().count(sql), 2);
        QVERIFY2(killsAre(recorder.kills(), QStringLiteral("KILL QUERY "), 2), qPrintable(recorder.kills().join(", ")));
        QCOMPARE(recorder.cancelConnects(), 2);
        qInfo("told failed after %lld ms; gone from the server %lld ms later", took, goneAfter);
    }

    // Held past its first limit only: the second send is stored, once, and
    // the caller is told so.
    void writeHeldPastTheFirstLimitIsStoredOnce()
    {
        db->useService(shortLimits());
        StatementRecorder recorder;
        db->exec(QStringLiteral("LOCK TABLES branches WRITE"));
        // The lock goes right before the second send.
        recorder.before(kWrite, [this, &recorder] {
            recorder.before(kWrite, [this] { db->exec(QStringLiteral("UNLOCK TABLES")); });
        });

        std::optional<ResultSet> stored;
        try {
            stored = runTask(service.execute(kWrite), 60000);
        } catch (const DbError &e) {
            QFAIL(qPrintable(e.text()));
        }
        QCOMPARE(stored->affectedRows, qint64(1));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->count(QStringLiteral("branches")), 1);
        QCOMPARE(recorder.statements().count(kWrite), 2);
        QVERIFY2(killsAre(recorder.kills(), QStringLiteral("KILL QUERY "), 1), qPrintable(recorder.kills().join(", ")));
    }

    // A change that holds row 1 and waits past its limit for row 2, which
    // another desk holds: once told it failed, the rows it changed are free
    // for a third desk at once, and nothing of it is stored.
    void changeGivenUpOnLetsGoOfItsRows()
    {
        db->useService(shortLimits());
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100), (2, 100)"));
        // Row 2 is held, and row 1 asked for, by two desks of their own: had
        // the desk that holds row 2 asked for row 1 while the change still
        // waited for row 2, the server would have found a deadlock and
        // rolled one side back at once, and the test would prove nothing.
        ServerSession holder(db->name());
        QCOMPARE(holder.run(QStringLiteral("START TRANSACTION")), QString());
        QCOMPARE(holder.run(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 2 FOR UPDATE")),
                 QString());
        StatementRecorder recorder;

        QElapsedTimer clock;
        clock.start();
        const QString error = errorOf(Transaction::run(moveFromTwoToOne));
        const qint64 took = clock.elapsed();
        QVERIFY2(isStatementTimeout(error), qPrintable(error));

        ServerSession third(db->name());
        QCOMPARE(third.run(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 3")), QString());
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(third.run(kFirstRow), QString());
        const qint64 waitedMs = waited.elapsed();
        QCOMPARE(holder.run(QStringLiteral("ROLLBACK")), QString());
        QCOMPARE(db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1")),
                 QStringLiteral("100"));
        QVERIFY2(killsAre(recorder.kills(), QStringLiteral("KILL "), 1), qPrintable(recorder.kills().join(", ")));
        QCOMPARE(recorder.statements().last(), QStringLiteral("ROLLBACK;"));
        QVERIFY(!service.inTransaction());
        qInfo("told failed after %lld ms; row 1 was another desk's after %lld ms", took, waitedMs);
    }

    // The COMMIT waits behind a global read lock taken just before it, and
    // runs out of its time: ending the session rolls the change back, as
    // the caller is told, and the lock's end stores nothing.
    void commitGivenUpOnIsRolledBack()
    {
        db->useService(shortLimits());
        StatementRecorder recorder;
        recorder.before(QStringLiteral("COMMIT;"), [this] {
            db->exec(QStringLiteral("SET SESSION lock_wait_timeout = 10"));
            db->exec(QStringLiteral("FLUSH TABLES WITH READ LOCK"));
        });

        const QString error = errorOf(Transaction::run(oneBranch));
        QVERIFY2(isStatementTimeout(error), qPrintable(error));
        db->exec(QStringLiteral("UNLOCK TABLES"));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->count(QStringLiteral("branches")), 0);
        QVERIFY2(killsAre(recorder.kills(), QStringLiteral("KILL "), 1), qPrintable(recorder.kills().join(", ")));
        QVERIFY(!service.inTransaction());
    }

    // A START held in the link past its limit, whose OK comes back while its
    // cancel still runs: the session is ended and the change is told it
    // failed, with nothing of it sent. Taken for an open transaction, the late
    // OK would have let the change run in autocommit on a fresh connection
    // and store its first write although it was rolled back.
    void startGivenUpOnOpensNothing()
    {
        const TimeLimits limits = shortLimits();
        const auto relay = useServiceThroughRelay(limits);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100)"));
        StatementRecorder recorder;

        // Let go half a second into the cancel's window (a ping's limit from
        // the time-out): the KILL's own connect waits in the link too.
        QTimer letGo;
        armOnce(letGo, [&relay] { relay->setStalled(false); });
        QElapsedTimer sinceStall;
        recorder.before(QStringLiteral("START TRANSACTION;"), [&] {
            relay->setStalled(true);
            sinceStall.start();
            letGo.start(limits.statementMs + 500);
        });
        const auto unhook = qScopeGuard([&] { recorder.clearHooks(); });

        const QString error = errorOf(Transaction::run(paymentThatFails));
        const qint64 toldAfter = sinceStall.elapsed();
        QCOMPARE(db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1")),
                 QStringLiteral("100"));
        QVERIFY2(isStatementTimeout(error), qPrintable(error));
        QVERIFY2(recorder.answers().contains(QStringLiteral("START TRANSACTION;: ok")),
                 qPrintable(recorder.answers().join(" | ")));
        QVERIFY2(killsAre(recorder.kills(), QStringLiteral("KILL "), 1), qPrintable(recorder.kills().join(", ")));
        QCOMPARE(recorder.transactionStatements(),
                 QStringList({QStringLiteral("START TRANSACTION;"), QStringLiteral("ROLLBACK;")}));
        QVERIFY(!service.inTransaction());
        qInfo("START stalled: the desk told it failed after %lld ms", toldAfter);
    }

    // START held in the link within its limit, and a warm-up 0.1 s into the
    // hold whose ping times out behind it and replaces the connection. The
    // change writes, then fails: it is told it failed, and nothing of it is
    // kept. Run on the connection that replaced START's, its write would
    // have been stored in autocommit.
    void changeWhoseStartLostItsConnectionKeepsNothing()
    {
        TimeLimits limits;
        limits.statementMs = 5000;
        limits.pingMs = 1000;
        const auto relay = useServiceThroughRelay(limits);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100)"));
        StatementRecorder recorder;

        QTimer letGo;
        armOnce(letGo, [&relay] { relay->setStalled(false); });
        Started<void> warmUp;
        QTimer tick;
        armOnce(tick, [&] { warmUp = startTask(service.warmUp()); });
        recorder.before(QStringLiteral("START TRANSACTION;"), [&] {
            relay->setStalled(true);
            letGo.start(2000);
            tick.start(100);
        });
        int connectsWhenStartAnswered = -1;
        recorder.afterEach([&](const QString &sql) {
            if (sql == QLatin1String("START TRANSACTION;") && connectsWhenStartAnswered < 0)
                connectsWhenStartAnswered = recorder.connects();
        });
        const auto unhook = qScopeGuard([&] { recorder.clearHooks(); });

        const QString error = errorOf(Transaction::run(paymentThatFails));
        // START's own, and the warm-up's.
        QVERIFY2(connectsWhenStartAnswered == 2, "the connection was not replaced while START ran");
        QVERIFY2(error != QLatin1String("<no error>"), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1")),
                 QStringLiteral("100"));
        QCOMPARE(db->count(QStringLiteral("expenses")), 0);
        QVERIFY(!service.inTransaction());
        QVERIFY(warmUp);
        QVERIFY_THROWS_NO_EXCEPTION(awaitTask(warmUp, 30000));
        qInfo("the change was told: %s", qPrintable(error));
    }

    // A report and a statement handed in together, the statement queued
    // behind the report; a warm-up times out behind the report and replaces
    // the connection, and a change then writes row 1 on the new one and
    // stays open until the statement has answered, or a second after the
    // report ended, and then fails. The statement is carried out only once
    // the change has ended: a read never sees the change's balance, and a
    // write told stored is stored, once.
    void statementQueuedBeforeAResetStaysOutOfAChange_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("a read of the change's row") << kBalance;
        QTest::newRow("a write") << QStringLiteral("INSERT INTO expenses (purpose, amount) VALUES ('report', 1)");
    }

    void statementQueuedBeforeAResetStaysOutOfAChange()
    {
        QFETCH(QString, sql);
        TimeLimits limits;
        limits.statementMs = 8000;
        limits.pingMs = 1000;
        const auto relay = useServiceThroughRelay(limits);
        relay->setOneWayDelayMs(50);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100)"));
        StatementRecorder recorder;
        exec(QStringLiteral("SELECT 0"));
        recorder.clear();
        // The report waits for the fixture's table lock, which goes once the
        // change's write has answered: the order does not race a clock.
        const QString report = QStringLiteral("SELECT COUNT(*) FROM branches");
        db->exec(QStringLiteral("LOCK TABLES branches WRITE"));
        int pingsBeforeTheReport = -1;
        recorder.before(report, [&] { pingsBeforeTheReport = int(recorder.all().count(QStringLiteral("SELECT 1"))); });
        bool writeAnsweredWhileTheReportRan = false;
        recorder.afterEach([&](const QString &sent) {
            if (sent.startsWith(QLatin1String("UPDATE PatientBalances"))) {
                writeAnsweredWhileTheReportRan = running(report) == 1;
                db->exec(QStringLiteral("UNLOCK TABLES"));
            }
        });
        const auto unhook = qScopeGuard([&] { recorder.clearHooks(); });

        auto reportTask = startTask(service.execute(report));
        auto statement = startTask(service.execute(sql));
        QTRY_VERIFY_WITH_TIMEOUT(pingsBeforeTheReport >= 0, 20000);
        // Each health check is two pings, the report's turn one more: the
        // statement's check had ended, and it waited in the report's turn.
        QCOMPARE(pingsBeforeTheReport, 5);
        QVERIFY_THROWS_NO_EXCEPTION(runTask(service.warmUp(), 30000));
        QCOMPARE(recorder.connects(), 2); // the first one, and the warm-up's

        QElapsedTimer sinceReport;
        auto change = startTask(Transaction::run([&](Transaction::Scope scope) {
            return paymentHeldOpenUntil(scope, [&] {
                if (!sinceReport.isValid() && reportTask->done)
                    sinceReport.start();
                return statement->done || (sinceReport.isValid() && sinceReport.elapsed() >= 1000);
            });
        }));
        QTRY_VERIFY_WITH_TIMEOUT(change->done, 30000);
        QVERIFY_THROWS_EXCEPTION(DbError, awaitTask(change));
        QVERIFY2(writeAnsweredWhileTheReportRan, "the report had ended before the change's write answered");
        QVERIFY_THROWS_NO_EXCEPTION(awaitTask(reportTask, 30000));
        ResultSet answer;
        QVERIFY_THROWS_NO_EXCEPTION(answer = awaitTask(statement, 30000));
        if (sql == kBalance)
            QCOMPARE(answer.first().textAt(0), QStringLiteral("100"));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1")),
                 QStringLiteral("100"));
        QCOMPARE(db->count(QStringLiteral("expenses")), sql == kBalance ? 0 : 1);
    }

    // The desk's link goes silent just before its COMMIT, as when a router
    // loses its mapping: no close reaches either end. The limits are those
    // installed desks hold, idle limit 10 s in their settings: the server is
    // sent the floor instead (a ping's limit and a second), ends the session
    // after it, and frees the rows while the link is still silent. When the
    // link is back, a second after the desk was told the change failed, the
    // COMMIT that waited in it finds no session, and the retry stores the
    // change once. Sent as given, the idle limit outlasts the desk's whole
    // failure, and the held COMMIT stores the change the desk was told had
    // failed.
    void changeWhoseLinkGoesSilentIsEndedByTheServer()
    {
        TimeLimits limits;
        limits.statementMs = 2000;
        limits.pingMs = 2000;
        limits.connectMs = 500;
        limits.idleTransactionS = 10;
        const auto relay = useServiceThroughRelay(limits);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100)"));
        StatementRecorder recorder;
        QCOMPARE(exec(QStringLiteral("SELECT @@session.idle_transaction_timeout")).first().textAt(0),
                 QStringLiteral("3"));

        QElapsedTimer sinceStall;
        recorder.before(QStringLiteral("COMMIT;"), [&] {
            relay->setStalled(true);
            sinceStall.start();
        });
        // Not left to a statement that comes after this test.
        const auto unhook = qScopeGuard([&] { recorder.clearHooks(); });
        auto change = startTask(Transaction::run(paymentOfTen));
        QTRY_VERIFY_WITH_TIMEOUT(sinceStall.isValid(), 20000);

        // Another desk wants the balance the change holds; its own wait is
        // bounded a few seconds past the server's idle limit.
        ServerSession other(db->name());
        QCOMPARE(other.run(QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1")
                               .arg(limits.serverIdleTransactionS() + 5)),
                 QString());
        std::future<QString> balance = other.runAside(kFirstRow);
        qint64 freeAfter = -1;
        QTimer watch;
        watch.callOnTimeout([&] {
            if (freeAfter < 0 && ready(balance))
                freeAfter = sinceStall.elapsed();
        });
        watch.start(10);

        QTRY_VERIFY_WITH_TIMEOUT(change->done, 30000);
        const qint64 toldAfter = sinceStall.elapsed();
        QVERIFY_THROWS_EXCEPTION(DbError, awaitTask(change));
        QVERIFY(!service.inTransaction());

        // The link is back: what waited in it arrives, and the desk tries
        // the same change again.
        spinFor(1000);
        const qint64 freeWhileSilent = freeAfter;
        relay->setStalled(false);
        QTRY_VERIFY_WITH_TIMEOUT(ready(balance), 30000);
        watch.stop();
        QCOMPARE(balance.get(), QString());
        QCOMPARE(db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1")),
                 QStringLiteral("100"));
        QVERIFY2(freeWhileSilent >= 0, "the rows were held until the link came back");
        QCOMPARE(errorOf(Transaction::run(paymentOfTen)), QStringLiteral("<no error>"));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1")),
                 QStringLiteral("110"));
        QCOMPARE(db->count(QStringLiteral("expenses")), 1);
        qInfo("stalled: the rows were free after %lld ms, the desk told it failed after %lld ms", freeAfter,
              toldAfter);
    }

    // A desk gone (its socket closed) while its statement waits for another
    // desk's row, after it changed a row of its own: the server notices
    // neither the close nor anything else until that wait ends, and only then
    // ends the session and frees the row it changed. The session's own lock
    // wait bounds how long a third desk waits for that row, not the server's
    // default.
    void deskGoneWhileWaitingForARowLetsGoOfItsOwn()
    {
        // Long enough that the desk's own cancel (a KILL ends the session)
        // cannot come first; none is sent anyway once the connection reports
        // its loss.
        TimeLimits limits;
        limits.statementMs = 4000;
        limits.pingMs = 2000;
        auto relay = useServiceThroughRelay(limits);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100), (2, 100)"));
        ServerSession holder(db->name());
        QCOMPARE(holder.run(QStringLiteral("START TRANSACTION")), QString());
        QCOMPARE(holder.run(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 2 FOR UPDATE")),
                 QString());
        StatementRecorder recorder;
        const QString waits = QStringLiteral("UPDATE PatientBalances SET balance = balance - 5 WHERE PatientID = 2");
        QElapsedTimer sinceWait;
        recorder.before(waits, [&] { sinceWait.start(); });
        const auto unhook = qScopeGuard([&] { recorder.clearHooks(); });

        auto change = startTask(Transaction::run(moveFromTwoToOne));
        QTRY_COMPARE_WITH_TIMEOUT(running(waits), 1, 20000);
        const qint64 goneAfter = sinceWait.elapsed();
        relay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(change->done, 20000);
        QString error;
        try {
            awaitTask(change);
        } catch (const DbError &e) {
            error = e.text();
        }
        QVERIFY2(!error.isEmpty() && !isStatementTimeout(error), qPrintable(error));
        QVERIFY2(recorder.kills().isEmpty(), qPrintable(recorder.kills().join(", ")));

        ServerSession third(db->name());
        QCOMPARE(third.run(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 15")), QString());
        QCOMPARE(third.run(kFirstRow), QString());
        const qint64 freeAfter = sinceWait.elapsed();
        qInfo("the desk gone %lld ms into its wait; row 1 was another desk's %lld ms after the wait began"
              " (its lock wait %d s)",
              goneAfter, freeAfter, limits.lockWaitS());
        QVERIFY2(freeAfter <= limits.lockWaitS() * 1000 + 2500, qPrintable(QString::number(freeAfter)));
        QCOMPARE(holder.run(QStringLiteral("ROLLBACK")), QString());
        QCOMPARE(db->scalar(QStringLiteral("SELECT GROUP_CONCAT(balance ORDER BY PatientID) FROM PatientBalances")),
                 QStringLiteral("100,100"));
    }
};

QTEST_GUILESS_MAIN(TestStatementCancel)
#include "test_statement_cancel.moc"
