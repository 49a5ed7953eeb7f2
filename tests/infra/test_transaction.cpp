#include "infra/mysql_service.h"
#include "infra/transaction.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QRegularExpression>
#include <QTest>

class TestTransaction final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    MySQLService &service = MySQLService::instance();

    static QCoro::Task<void> twoInserts(Transaction::Scope db)
    {
        // Maps are built outside the co_await: GCC 12 cannot keep a braced
        // initializer list alive across a suspension.
        QVariantMap one;
        one.insert(QStringLiteral("b"), QStringLiteral("One"));
        QVariantMap two;
        two.insert(QStringLiteral("b"), QStringLiteral("Two"));
        const QString sql = QStringLiteral("INSERT INTO branches (branch) VALUES (:b)");
        co_await db.execute(sql, one);
        co_await db.execute(sql, two);
    }

    static QCoro::Task<void> oneInsertHeldByALock(Transaction::Scope db)
    {
        co_await db.execute(QStringLiteral("INSERT INTO branches (branch) VALUES ('Held')"));
        // Waits for the lock another desk holds on the expenses table.
        co_await db.execute(QStringLiteral("INSERT INTO expenses (purpose) VALUES ('x')"));
    }

private Q_SLOTS:
    void init()
    {
        db = std::make_unique<TestDatabase>();
        db->useService();
    }
    void cleanup()
    {
        service.forget();
        db.reset();
    }

    void commitsEverything()
    {
        StatementRecorder rec;
        runTask(Transaction::run(twoInserts));
        QCOMPARE(db->count(QStringLiteral("branches")), 2);
        QCOMPARE(rec.statements(), QStringList({"START TRANSACTION;", "INSERT INTO branches (branch) VALUES ('One')",
                                                "INSERT INTO branches (branch) VALUES ('Two')", "COMMIT;"}));
        QVERIFY(!service.inTransaction());
    }

    void serverErrorRollsBackAll()
    {
        db->exec(QStringLiteral("CREATE TRIGGER no_two BEFORE INSERT ON branches FOR EACH ROW "
                                "IF NEW.branch = 'Two' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF"));
        StatementRecorder rec;
        try {
            runTask(Transaction::run(twoInserts));
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY(e.text().contains(QLatin1String("refused")));
        }
        QCOMPARE(rec.statements().last(), QStringLiteral("ROLLBACK;"));
        QCOMPARE(db->count(QStringLiteral("branches")), 0);
        QVERIFY(!service.inTransaction());
    }

    void killedConnectionCommitsNothing()
    {
        StatementRecorder rec;
        auto change = [this](Transaction::Scope scope) -> QCoro::Task<void> {
            co_await scope.execute(QStringLiteral("INSERT INTO branches (branch) VALUES ('One')"));
            db->killSessions();
            co_await scope.execute(QStringLiteral("INSERT INTO branches (branch) VALUES ('Two')"));
        };
        try {
            runTask(Transaction::run(change));
            QFAIL("no error");
        } catch (const DbError &) {
        }
        QCOMPARE(db->count(QStringLiteral("branches")), 0);
        QCOMPARE(rec.statements().count(QStringLiteral("INSERT INTO branches (branch) VALUES ('Two')")), 0);
        // The next change works on a fresh connection.
        runTask(Transaction::run(twoInserts));
        QCOMPARE(db->count(QStringLiteral("branches")), 2);
    }

    // Another desk's statement that arrives while a change's transaction is
    // open must not run inside it: here the change is stuck behind a lock,
    // runs out of time and rolls back, and the branch added meanwhile must
    // still be stored, after the ROLLBACK.
    void otherStatementsWaitForTheTransactionToClose()
    {
        TimeLimits limits;
        limits.statementMs = 800;
        db->useService(limits);
        db->exec(QStringLiteral("LOCK TABLES expenses WRITE"));
        StatementRecorder rec;
        auto change = startTask(Transaction::run(oneInsertHeldByALock));
        QVERIFY(QTest::qWaitFor([&] { return rec.statements().size() == 3; }, 15000)); // waits for the lock
        auto later = startTask(service.execute(QStringLiteral("INSERT INTO branches (branch) VALUES ('Later')")));
        // The change ran out of time: its session is ended, so the server
        // rolls it back (the locked INSERT with it), and the ROLLBACK goes to
        // a new connection; only then does the other statement run.
        QVERIFY_THROWS_EXCEPTION(DbError, awaitTask(change));
        awaitTask(later);
        db->exec(QStringLiteral("UNLOCK TABLES"));
        QTest::qWait(200);
        QCOMPARE(rec.statements(), QStringList({"START TRANSACTION;", "INSERT INTO branches (branch) VALUES ('Held')",
                                                "INSERT INTO expenses (purpose) VALUES ('x')", "ROLLBACK;",
                                                "INSERT INTO branches (branch) VALUES ('Later')"}));
        QCOMPARE(db->rows(QStringLiteral("SELECT branch FROM branches")),
                 (QList<QList<std::optional<QString>>>{{QStringLiteral("Later")}}));
        QCOMPARE(db->count(QStringLiteral("expenses")), 0);
        QVERIFY(!service.inTransaction());
        // The whole session was ended, not just its statement.
        QCOMPARE(rec.kills().size(), 1);
        QVERIFY2(rec.kills().first().contains(QRegularExpression(QStringLiteral("^KILL \\d+$"))),
                 qPrintable(rec.kills().first()));
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "test_transaction.moc"
