// The client's turns on one connection, on the real server: a command taken
// back while it waits for its turn is never written, and the command after
// it still waits for the one that runs. The library corrupts its protocol
// when a second command starts on a busy handle, so a turn handed on too
// early shows as a failed or wrong answer.

#include "infra/mariadb_connection.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QTest>

class TestMariaDbConnection final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    std::shared_ptr<DbConnection> open()
    {
        auto connection = makeMariaDbConnection();
        runTask(connection->open(db->settings(), ConnectOptions{}), 30000);
        return connection;
    }

    // Ends with the statement's first value.
    static QCoro::Task<QString> answer(QCoro::Task<ResultSet> command)
    {
        ResultSet result = co_await std::move(command);
        co_return result.rows.isEmpty() ? QString() : result.first().textAt(0);
    }

private Q_SLOTS:
    void init() { db = std::make_unique<TestDatabase>(); }
    void cleanup() { db.reset(); }

    void withdrawnWhileWaitingIsNeverWritten()
    {
        auto connection = open();
        auto running = startTask(answer(connection->run(QStringLiteral("SELECT SLEEP(0.5)"))));
        auto before = startTask(answer(connection->run(QStringLiteral("SELECT 'before'"))));
        auto ticket = std::make_shared<CommandTicket>();
        auto withdrawn = startTask(connection->runWithdrawable(
            QStringLiteral("INSERT INTO branches (branch) VALUES ('Withdrawn')"), ticket));
        auto after = startTask(answer(connection->run(QStringLiteral("SELECT 'after'"))));

        QVERIFY(ticket->withdraw());
        QVERIFY_THROWS_EXCEPTION(DbError, awaitTask(withdrawn)); // at once, not at its turn
        QVERIFY(!running->done);
        QCOMPARE(awaitTask(running), QStringLiteral("0"));
        QCOMPARE(awaitTask(before), QStringLiteral("before"));
        QCOMPARE(awaitTask(after), QStringLiteral("after"));
        QCOMPARE(db->count(QStringLiteral("branches")), 0);

        // The connection is still in step with the server.
        auto ticketOfNext = std::make_shared<CommandTicket>();
        runTask(connection->runWithdrawable(QStringLiteral("INSERT INTO branches (branch) VALUES ('Next')"),
                                            ticketOfNext));
        QVERIFY(!ticketOfNext->withdraw()); // written: too late to take back
        QCOMPARE(db->count(QStringLiteral("branches")), 1);
    }
};

QTEST_GUILESS_MAIN(TestMariaDbConnection)
#include "test_mariadb_connection.moc"
