/*
 * Sends statements to the test server as the desk account and compares the answers with what the
 * server says when a right is missing. init() gives each test a fresh database with one row and a
 * second database beside it; cleanup() clears away what the test or a refused statement could have
 * left. ServerSession::run() answers an empty string on success, otherwise the error's number and
 * text. Sessions opened without SessionAccount::Desk run under another account: they prove that a
 * check means something, or hold the locks the desk runs into.
 */
#include "support/test_db.h"

#include <QFile>
#include <QTest>

#include <chrono>

// The account every desk holds reads and changes rows of its own database
// and can do nothing more: whoever reads one desk's settings file learns a
// password that opens no server file, no other database, no account and no
// server setting. What the program itself sends must still work, its KILLs
// of its own statements included.
class TestAccountRights final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    QString otherDatabase;

    // Turns a value into an SQL string literal by doubling backslashes and single quotes: it's\me
    // becomes 'it''s\\me'. This relies on the server reading a backslash as an escape, which is
    // its default.
    static QString text(const QString &value)
    {
        QString quoted = value;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }

    // Usable only while db exists, since the file is named after its database. QFile looks for the
    // same path, so the server has to share the test's file system.
    QString outfile() const { return TestDatabase::serverBase() + QStringLiteral("/tmp/") + db->name() + ".out"; }

private Q_SLOTS:
    void init()
    {
        db = std::make_unique<TestDatabase>();
        // Not named like a test database: the account's pattern grant
        // does not reach it, as it reaches no database of a clinic's but its own.
        otherDatabase = QStringLiteral("x") + db->name();
        db->exec(QStringLiteral("CREATE DATABASE `%1`").arg(otherDatabase));
        // The table really exists, so a refused SELECT or INSERT cannot be put down to a missing
        // one.
        db->exec(QStringLiteral("CREATE TABLE `%1`.notes (note VARCHAR(20))").arg(otherDatabase));
        // The one row the tests count on: a refused statement must leave the count at 1.
        db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main')"));
    }
    void cleanup()
    {
        // What an account with every right would have left.
        db->exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(otherDatabase));
        // Accounts belong to the server, not to a database, so dropping the test database would
        // leave this one behind.
        db->exec(QStringLiteral("DROP USER IF EXISTS 'intruder'@'%'"));
        QFile::remove(outfile());
        // Last, because the lines above still send through db and take the file's name from it.
        db.reset();
    }

    // $db stands for its own database, $other for another on the server.
    void refusedWithTheServersOwnError_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("answer"); // how the server's error begins

        // The number tells the level at which the right was missing: 1142 for a table, 1044 for a
        // database, 1227 for a right on the whole server. Each expected text stops before the
        // account's name and host, so the rows hold whatever the account is called.
        QTest::newRow("CREATE TABLE") << "CREATE TABLE extra (id INT)" << "1142: CREATE command denied to user";
        QTest::newRow("DROP TABLE") << "DROP TABLE branches" << "1142: DROP command denied to user";
        QTest::newRow("ALTER TABLE") << "ALTER TABLE branches ADD COLUMN extra INT"
                                     << "1142: ALTER command denied to user";
        QTest::newRow("CREATE TRIGGER") << "CREATE TRIGGER extra BEFORE INSERT ON branches FOR EACH ROW SET @x = 1"
                                        << "1142: TRIGGER command denied to user";
        QTest::newRow("LOCK TABLES") << "LOCK TABLES branches WRITE" << "1044: Access denied for user";
        QTest::newRow("DROP DATABASE of its own") << "DROP DATABASE `$db`" << "1044: Access denied for user";
        QTest::newRow("another database: USE") << "USE `$other`" << "1044: Access denied for user";
        QTest::newRow("another database: SELECT") << "SELECT * FROM `$other`.notes"
                                                  << "1142: SELECT command denied to user";
        QTest::newRow("another database: INSERT") << "INSERT INTO `$other`.notes VALUES ('x')"
                                                  << "1142: INSERT command denied to user";
        // $other2 is no placeholder of its own: the $other in it is replaced and the 2 stays,
        // which gives a name init() has not created.
        QTest::newRow("CREATE DATABASE") << "CREATE DATABASE `$other2`" << "1044: Access denied for user";
        QTest::newRow("mysql.user: password hashes") << "SELECT User, Password FROM mysql.user"
                                                     << "1142: SELECT command denied to user";
        QTest::newRow("SELECT ... INTO OUTFILE")
            << "SELECT branch FROM branches INTO OUTFILE $outfile"
            << "1227: Access denied; you need (at least one of) the FILE privilege";
        QTest::newRow("CREATE USER") << "CREATE USER 'intruder'@'%' IDENTIFIED BY 'secret'"
                                     << "1227: Access denied; you need (at least one of) the CREATE USER privilege";
        QTest::newRow("GRANT on its database") << "GRANT ALL ON `$db`.* TO 'admins'@'127.0.0.1'"
                                               << "1044: Access denied for user";
        QTest::newRow("GRANT on the server") << "GRANT ALL ON *.* TO 'admins'@'127.0.0.1'"
                                             << "1045: Access denied for user";
        // Sets the value the server already has, so the shared server would keep its setting even
        // if this were allowed. The expected text ends at SUPER because the server may list
        // further privileges after it.
        QTest::newRow("SET GLOBAL") << "SET GLOBAL max_connections = @@global.max_connections"
                                    << "1227: Access denied; you need (at least one of) the SUPER";
    }
    void refusedWithTheServersOwnError()
    {
        QFETCH(QString, sql);
        QFETCH(QString, answer);
        // No placeholder is the beginning of another, so the order of the replacements does not
        // matter. Only $outfile gets its quotes here; the database names stand between backticks
        // in the statements.
        sql.replace(QStringLiteral("$db"), db->name())
            .replace(QStringLiteral("$other"), otherDatabase)
            .replace(QStringLiteral("$outfile"), text(outfile()));
        ServerSession desk(db->name(), SessionAccount::Desk);
        const QString got = desk.run(sql);
        QVERIFY2(got.startsWith(answer), qPrintable(sql + QStringLiteral(" -> ") + (got.isEmpty() ? "ok" : got)));
        // Counted through db, not the desk's session: the table must still be there with its
        // single row, whatever error was reported.
        QCOMPARE(db->count(QStringLiteral("branches")), 1);
        QVERIFY(!QFile::exists(outfile()));
    }

    // Without the right to read server files the server answers NULL, not
    // an error: the file is one the server itself can read.
    void readsNoServerFile()
    {
        const QString file = text(TestDatabase::serverBase() + QStringLiteral("/ca.pem"));
        ServerSession setUp;
        // The control: LOAD_FILE also gives NULL for a file that is missing or unreadable. Only
        // since this account gets the content does the desk's NULL below speak of its rights.
        QCOMPARE(setUp.scalar(QStringLiteral("SELECT LOAD_FILE(%1) IS NULL").arg(file)), QStringLiteral("0"));
        ServerSession desk(db->name(), SessionAccount::Desk);
        QCOMPARE(desk.scalar(QStringLiteral("SELECT LOAD_FILE(%1)").arg(file)), QStringLiteral("NULL"));
    }

    void killsNoSessionOfAnotherAccount()
    {
        ServerSession setUp(db->name());
        const QString id = setUp.scalar(QStringLiteral("SELECT CONNECTION_ID()"));
        ServerSession desk(db->name(), SessionAccount::Desk);
        // The milder form goes first: KILL QUERY would stop a statement, KILL the whole session.
        for (const QString &kill : {QStringLiteral("KILL QUERY "), QStringLiteral("KILL ")}) {
            const QString got = desk.run(kill + id);
            QVERIFY2(got.startsWith(QStringLiteral("1095: You are not owner of thread")), qPrintable(kill + got));
        }
        // Still answering on the same session, so neither KILL reached it.
        QCOMPARE(setUp.run(QStringLiteral("SELECT 1")), QString());
    }

    // Everything a desk sends: its session values, rows read and changed,
    // transactions.
    void doesWhatTheProgramDoes()
    {
        ServerSession desk(db->name(), SessionAccount::Desk);
        // Sent in this order on one session. LEAST lowers a limit but never raises it: a server
        // value of 50 becomes 3, a value of 2 stays 2. North is renamed to South and committed,
        // the deletion of Main is rolled back, and South is deleted outside a transaction, which
        // leaves Main alone.
        const QStringList sent{
            QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci, SESSION idle_transaction_timeout = 4,"
                           " SESSION innodb_lock_wait_timeout = LEAST(@@global.innodb_lock_wait_timeout, 3),"
                           " SESSION lock_wait_timeout = LEAST(@@global.lock_wait_timeout, 3),"
                           " SESSION max_statement_time = 4.5"),
            QStringLiteral("START TRANSACTION;"),
            QStringLiteral("INSERT INTO branches (branch) VALUES ('North')"),
            QStringLiteral("UPDATE branches SET branch = 'South' WHERE branch = 'North'"),
            QStringLiteral("SELECT branch FROM branches FOR UPDATE"),
            QStringLiteral("COMMIT;"),
            QStringLiteral("START TRANSACTION;"),
            QStringLiteral("DELETE FROM branches WHERE branch = 'Main'"),
            QStringLiteral("ROLLBACK;"),
            QStringLiteral("DELETE FROM branches WHERE branch = 'South'"),
        };
        for (const QString &sql : sent) {
            const QString got = desk.run(sql);
            QVERIFY2(got.isEmpty(), qPrintable(sql + QStringLiteral(" -> ") + got));
        }
        QCOMPARE(db->scalar(QStringLiteral("SELECT GROUP_CONCAT(branch) FROM branches")), QStringLiteral("Main"));
    }

    // The program's cancel: over a second session of the same account, KILL
    // QUERY stops a statement that waits, and KILL ends the session.
    void killsItsOwnSessions()
    {
        // Keeps the rows of branches locked in an open transaction, so that the desk's UPDATE
        // below has to wait until it is killed.
        ServerSession holder(db->name());
        QCOMPARE(holder.run(QStringLiteral("START TRANSACTION")), QString());
        QCOMPARE(holder.run(QStringLiteral("SELECT branch FROM branches FOR UPDATE")), QString());

        ServerSession waiting(db->name(), SessionAccount::Desk);
        const QString id = waiting.scalar(QStringLiteral("SELECT CONNECTION_ID()"));
        // Runs beside the test, which must go on to send the KILL; the future later gives the
        // statement's error text.
        std::future<QString> held = waiting.runAside(QStringLiteral("UPDATE branches SET branch = 'Moved'"));
        // KILL QUERY sent before the UPDATE has begun would find nothing to stop, and the UPDATE
        // would then wait on. So the process list has to show the statement itself, not just the
        // session.
        QTRY_COMPARE_WITH_TIMEOUT(db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                            " WHERE ID = %1 AND INFO LIKE 'UPDATE branches%'")
                                                 .arg(id)),
                                  QStringLiteral("1"), 20000);

        // No database is named, as KILL needs none.
        ServerSession cancel(QString(), SessionAccount::Desk);
        QCOMPARE(cancel.run(QStringLiteral("KILL QUERY ") + id), QString());
        // Bounded, so that a KILL without effect fails here instead of blocking in get().
        QVERIFY(held.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        const QString stopped = held.get();
        QVERIFY2(stopped.startsWith(QStringLiteral("1317: ")), qPrintable(stopped)); // interrupted, not timed out
        // KILL QUERY ended only the statement; the session goes on.
        QCOMPARE(waiting.run(QStringLiteral("SELECT 1")), QString());

        QCOMPARE(cancel.run(QStringLiteral("KILL ") + id), QString());
        // KILL only marks the session, and the server removes it a moment later, hence the
        // repeated look.
        QTRY_COMPARE_WITH_TIMEOUT(
            db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)),
            QStringLiteral("0"), 20000);
        QVERIFY(!waiting.run(QStringLiteral("SELECT 1")).isEmpty()); // the link is gone
        QCOMPARE(holder.run(QStringLiteral("ROLLBACK")), QString());
        // Moved would stand here if the stopped UPDATE had changed the row.
        QCOMPARE(db->scalar(QStringLiteral("SELECT GROUP_CONCAT(branch) FROM branches")), QStringLiteral("Main"));
    }
};

QTEST_GUILESS_MAIN(TestAccountRights)
#include "test_account_rights.moc"
