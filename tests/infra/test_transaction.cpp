#include "infra/mysql_service.h"
#include "infra/transaction.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QTest>

class TestTransaction final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    MySQLService &service = MySQLService::instance();

    QCoro::Task<void> twoInserts()
    {
        // Maps are built outside the co_await: GCC 12 cannot keep a braced
        // initializer list alive across a suspension.
        QVariantMap one;
        one.insert(QStringLiteral("b"), QStringLiteral("One"));
        QVariantMap two;
        two.insert(QStringLiteral("b"), QStringLiteral("Two"));
        const QString sql = QStringLiteral("INSERT INTO branches (branch) VALUES (:b)");
        co_await service.execute(sql, one);
        co_await service.execute(sql, two);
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
        runTask(Transaction::run([this] { return twoInserts(); }));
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
            runTask(Transaction::run([this] { return twoInserts(); }));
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
        auto change = [this]() -> QCoro::Task<void> {
            co_await service.execute(QStringLiteral("INSERT INTO branches (branch) VALUES ('One')"));
            db->killSessions();
            co_await service.execute(QStringLiteral("INSERT INTO branches (branch) VALUES ('Two')"));
        };
        try {
            runTask(Transaction::run(change));
            QFAIL("no error");
        } catch (const DbError &) {
        }
        QCOMPARE(db->count(QStringLiteral("branches")), 0);
        QCOMPARE(rec.statements().count(QStringLiteral("INSERT INTO branches (branch) VALUES ('Two')")), 0);
        // The next change works on a fresh connection.
        runTask(Transaction::run([this] { return twoInserts(); }));
        QCOMPARE(db->count(QStringLiteral("branches")), 2);
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "test_transaction.moc"
