// The service against the real TLS server that the test command started.

#include "infra/mysql_service.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// A server's first packet, as MySQL greets; with or without the offer of TLS.
QByteArray greeting(bool offersTls)
{
    QByteArray p;
    p.append(char(10));
    p.append(offersTls ? "5.5.5-10.11.0-stalls" : "5.5.5-10.11.0-plain");
    p.append('\0');
    p.append("\x01\x00\x00\x00", 4);          // thread id
    p.append("abcdefgh", 8);                  // scramble, first part
    p.append('\0');
    p.append(offersTls ? "\x0f\xaa" : "\x0f\xa2", 2); // capabilities, CLIENT_SSL (0x800) or not
    p.append(char(45));                       // utf8mb4
    p.append("\x02\x00", 2);                  // status
    p.append("\x0a\x00", 2);                  // upper capabilities: multi results, plugin auth
    p.append(char(21));
    p.append(QByteArray(10, '\0'));
    p.append("ijklmnopqrst", 12);
    p.append('\0');
    p.append("mysql_native_password");
    p.append('\0');
    QByteArray packet(4, '\0');
    qToLittleEndian<quint32>(quint32(p.size()), packet.data());
    packet[3] = 0; // sequence id
    return packet + p;
}

} // namespace

class TestMySQLServiceServer final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    MySQLService &service = MySQLService::instance();

    ResultSet exec(const QString &sql, const QVariantMap &params = {})
    {
        return runTask(service.execute(sql, params), 30000);
    }

private Q_SLOTS:
    void initTestCase() { db = std::make_unique<TestDatabase>(); }
    void init() { db->useService(); }
    void cleanupTestCase()
    {
        service.forget();
        db.reset();
    }

    // A desk gone while its statement waits for a lock holds its own rows
    // until that wait ends: each session bounds it past the desk's own limit
    // and cancel, never beyond the server's own, and leaves the server's
    // settings for everyone else as they were.
    void sessionBoundsItsLockWaits_data()
    {
        QTest::addColumn<int>("statementMs");
        QTest::addColumn<QString>("rowWait");
        QTest::addColumn<QString>("tableWait");
        QTest::newRow("defaults: statement and ping limits") << TimeLimits{}.statementMs << "8" << "8";
        QTest::newRow("past the server's own: the server's") << 100000 << "global" << "103";
    }

    void sessionBoundsItsLockWaits()
    {
        QFETCH(int, statementMs);
        QFETCH(QString, rowWait);
        QFETCH(QString, tableWait);
        TimeLimits limits;
        limits.statementMs = statementMs;
        db->useService(limits);
        const QString before = db->scalar(QStringLiteral("SELECT CONCAT(@@global.innodb_lock_wait_timeout, ',', "
                                                         "@@global.lock_wait_timeout)"));
        const ResultSet rs = exec(QStringLiteral("SELECT @@session.innodb_lock_wait_timeout, @@session.lock_wait_timeout"));
        QCOMPARE(rs.first().textAt(0), rowWait == QLatin1String("global") ? before.section(',', 0, 0) : rowWait);
        QCOMPARE(rs.first().textAt(1), tableWait);
        QCOMPARE(db->scalar(QStringLiteral("SELECT CONCAT(@@global.innodb_lock_wait_timeout, ',', "
                                           "@@global.lock_wait_timeout)")),
                 before);
    }

    void sessionIsTlsWithTheRightCollation()
    {
        const ResultSet rs = exec(QStringLiteral(
            "SELECT @@collation_connection AS coll, @@character_set_client AS client, "
            "@@character_set_results AS results, DATABASE() AS db, "
            "@@session.idle_transaction_timeout AS idle"));
        QCOMPARE(rs.first().text(QStringLiteral("coll")), QStringLiteral("utf8mb4_general_ci"));
        // A desk lost inside a transaction is ended by the server.
        QCOMPARE(rs.first().text(QStringLiteral("idle")), QString::number(TimeLimits{}.idleTransactionS));
        QCOMPARE(rs.first().text(QStringLiteral("client")), QStringLiteral("utf8mb4"));
        QCOMPARE(rs.first().text(QStringLiteral("results")), QStringLiteral("utf8mb4"));
        QCOMPARE(rs.first().textAt(3), db->name());
        const ResultSet tls = exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
        QVERIFY(!tls.first().text(QStringLiteral("Value")).isEmpty());
    }

    void textsRoundTripByteForByte()
    {
        // The table is the fixture's: the program's account may not create one.
        db->exec(QStringLiteral("CREATE TABLE notes (id INT AUTO_INCREMENT PRIMARY KEY, body TEXT, n DOUBLE, d DATETIME(3))"));
        const QStringList samples = {
            QStringLiteral("O'Hara"), QStringLiteral("back\\slash \\' \\\\"), QStringLiteral("\"double\" and 'single'"),
            QStringLiteral("caf\u00e9 \u00d1and\u00fa \U0001F9B7\U0001F453"), QStringLiteral("line\nbreak\ttab"),
            QStringLiteral(":x is not a placeholder"), QStringLiteral("  trailing blanks  "), QString()};
        for (const QString &s : samples) {
            const ResultSet ins = exec(QStringLiteral("INSERT INTO notes (body, n, d) VALUES (:b, :n, :d)"),
                                       {{"b", s}, {"n", 99.999}, {"d", QDateTime(QDate(2025, 1, 5), QTime(0, 0))}});
            QCOMPARE(ins.affectedRows, qint64(1));
            const ResultSet back = exec(QStringLiteral("SELECT body, n, d FROM notes ORDER BY id DESC LIMIT 1"));
            QCOMPARE(back.first().value(QStringLiteral("body")).value_or(QStringLiteral("<none>")), s);
            QCOMPARE(back.first().text(QStringLiteral("n")), QStringLiteral("99.999"));
            QCOMPARE(back.first().text(QStringLiteral("d")), QStringLiteral("2025-01-05 00:00:00.000"));
        }
        const ResultSet nul = exec(QStringLiteral("SELECT :v AS v"), {{"v", QVariant()}});
        QVERIFY(!nul.first().value(QStringLiteral("v")).has_value());
        QCOMPARE(nul.first().text(QStringLiteral("v")), QStringLiteral("null"));
    }

    void killedConnectionIsReplacedUnnoticed()
    {
        const QString before = exec(QStringLiteral("SELECT CONNECTION_ID()")).first().textAt(0);
        db->killSessions();
        const QString after = exec(QStringLiteral("SELECT CONNECTION_ID()")).first().textAt(0);
        QVERIFY(after != before);
    }

    // What another TLS failure left in this thread's error queue must not
    // fail a healthy statement whose answer is not there yet (the library
    // takes a dirty queue for a failed read).
    void leftoverTlsErrorDoesNotFailTheNextStatement()
    {
        const QString before = exec(QStringLiteral("SELECT CONNECTION_ID()")).first().textAt(0);
        for (int i = 0; i < 3; ++i) {
            ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET);
            QCOMPARE(exec(QStringLiteral("SELECT SLEEP(0.05) AS slept, CONNECTION_ID()")).first().textAt(1), before);
        }
    }

    void slowStatementFailsWhileTheLoopRuns()
    {
        TimeLimits limits;
        limits.statementMs = 1000;
        db->useService(limits);
        StatementRecorder recorder;
        exec(QStringLiteral("SELECT 0"));

        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(50);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QElapsedTimer clock;
        clock.start();
        const QString error = errorOf(service.execute(QStringLiteral("SELECT SLEEP(3)")));
        const qint64 took = clock.elapsed();
        ticker.stop();
        QVERIFY2(error.toLower().contains(QLatin1String("timeout")), qPrintable(error));
        // Each send stopped on the server at its limit, the first confirmed
        // and so sent once more; two limits and at most two cancels (a
        // ping's limit each). A busy machine delivers the time-outs late and
        // skips ticks, a blocked loop delivers none.
        QVERIFY2(took >= 2000 && took < 2 * (1000 + 3000), qPrintable(QString::number(took)));
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QCOMPARE(recorder.statements().count(QStringLiteral("SELECT SLEEP(3)")), 2);
        QCOMPARE(recorder.kills().size(), 2);
        const QStringList answers = recorder.answers();
        for (const QString &kill : recorder.kills()) {
            QVERIFY2(kill.startsWith(QLatin1String("KILL QUERY ")), qPrintable(kill));
            QVERIFY2(answers.contains(kill + QStringLiteral(": ok")), qPrintable(answers.join(QLatin1Char('\n'))));
        }
        // The server's own word that it interrupted each send, not merely a
        // statement abandoned on our side while it runs on there.
        const QStringList sleeps = answers.filter(QStringLiteral("SELECT SLEEP(3): "));
        QCOMPARE(sleeps.size(), 2);
        for (const QString &answer : sleeps)
            QVERIFY2(answer.contains(QLatin1String("1317")), qPrintable(answer));
        // The server answers 1317 before it takes the statement off its list
        // (seen there "Writing to net" a few ms after the caller was told, on
        // a busy machine). Awaited well within the two seconds the second
        // SLEEP would still run had it not been stopped.
        QTRY_COMPARE_WITH_TIMEOUT(db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                            "WHERE DB = '%1' AND INFO LIKE 'SELECT SLEEP(3)%'")
                                                 .arg(db->name())),
                                  QStringLiteral("0"), 1000);

        // The next statement runs on a fresh connection and works.
        QCOMPARE(exec(QStringLiteral("SELECT 7")).first().textAt(0), QStringLiteral("7"));
        QCOMPARE(recorder.statements().count(QStringLiteral("SELECT SLEEP(3)")), 2);
    }

    void wrongCertificateAuthorityIsRefused()
    {
        QTemporaryDir dir;
        const QString ca = dir.filePath(QStringLiteral("other-ca.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=Other CA"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("k.pem")),
                       QStringLiteral("-out"), ca});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);

        DatabaseSettings settings = db->settings();
        settings.caFile = ca;
        service.forget();
        service.configure(settings, TimeLimits{});
        const QString error = errorOf(service.execute(QStringLiteral("SELECT 1")));
        QVERIFY2(error.contains(QLatin1String("2026")), qPrintable(error));
    }

    void serverWithoutTlsIsRefused()
    {
        QTcpServer fake;
        QVERIFY(fake.listen(QHostAddress::LocalHost));
        QByteArray received;
        connect(&fake, &QTcpServer::newConnection, [&] {
            QTcpSocket *s = fake.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, [&received, s] { received += s->readAll(); });
            s->write(greeting(false));
        });
        DatabaseSettings settings = db->settings();
        settings.port = fake.serverPort();
        service.forget();
        TimeLimits limits;
        limits.connectMs = 2000;
        service.configure(settings, limits);
        const QString error = errorOf(service.execute(QStringLiteral("SELECT 1")));
        QVERIFY2(error != QLatin1String("<no error>"), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("SSL"), Qt::CaseInsensitive) || error.contains(QLatin1String("TLS")),
                 qPrintable(error));
        // Nothing of the sign-in went out in the clear.
        QVERIFY(!received.contains(settings.account.toUtf8()));
    }

    // A server that offers TLS and then never answers the handshake: the
    // window must keep running while the connect waits out its limit.
    void stalledTlsHandshakeDoesNotFreezeTheLoop()
    {
        QTcpServer stalls;
        QVERIFY(stalls.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&stalls, &QTcpServer::newConnection, [&] {
            QTcpSocket *s = stalls.nextPendingConnection();
            held << s; // reads nothing, answers nothing
            s->write(greeting(true));
        });
        DatabaseSettings settings = db->settings();
        settings.port = stalls.serverPort();
        service.forget();
        TimeLimits limits;
        limits.connectMs = 1500;
        service.configure(settings, limits);

        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        auto warm = startTask(service.warmUp());
        // Half a limit in, the loop has run all along.
        QTest::qWait(500);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks))); // a blocked loop: none
        QVERIFY(!warm->done);
        awaitTask(warm, 10000);
        QVERIFY(held.size() >= 1);
        const QString error = errorOf(service.execute(QStringLiteral("SELECT 1")));
        QVERIFY2(error.toLower().contains(QLatin1String("timeout")), qPrintable(error));
        ticker.stop();
        service.forget();
    }

    // A ping that times out behind a write waiting for a lock replaces the
    // connection; the write finishes where it runs, is stored once and is
    // reported stored.
    void pingTimeOutBehindALockedWriteStoresItOnce_data()
    {
        QTest::addColumn<bool>("byWarmUp");
        QTest::newRow("warm-up") << true;
        QTest::newRow("another caller's health check") << false;
    }

    void pingTimeOutBehindALockedWriteStoresItOnce()
    {
        QFETCH(bool, byWarmUp);
        TimeLimits limits;
        limits.pingMs = 500;
        limits.statementMs = 3000;
        db->useService(limits);
        db->exec(QStringLiteral("DELETE FROM branches"));
        StatementRecorder recorder;
        exec(QStringLiteral("SELECT 0"));
        db->exec(QStringLiteral("LOCK TABLES branches WRITE"));
        const QString write = QStringLiteral("INSERT INTO branches (branch) VALUES ('Once')");
        auto insert = startTask(service.execute(write));
        QVERIFY(QTest::qWaitFor([&] { return recorder.statements().contains(write); }, 10000));
        auto other = byWarmUp ? startTask(service.warmUp())
                              : startTask(service.execute(QStringLiteral("SELECT 2")).then([](const ResultSet &) {}));
        // The ping has timed out and the connection is being replaced.
        QVERIFY(QTest::qWaitFor([&] { return recorder.connects() == 2; }, 10000));
        QVERIFY(!insert->done);
        db->exec(QStringLiteral("UNLOCK TABLES"));
        QCOMPARE(recorder.connects(), 2);
        QCOMPARE(awaitTask(insert).affectedRows, qint64(1));
        awaitTask(other);
        QCOMPARE(recorder.statements().count(write), 1);
        QCOMPARE(db->count(QStringLiteral("branches")), 1);
    }

    void unknownDatabaseAccountFailsAfterTwoConnects()
    {
        DatabaseSettings settings = db->settings();
        settings.password = QStringLiteral("not the password");
        service.forget();
        service.configure(settings, TimeLimits{});
        StatementRecorder recorder;
        const QString error = errorOf(service.execute(QStringLiteral("SELECT 1")));
        QVERIFY2(error.contains(QLatin1String("1045")), qPrintable(error));
        QCOMPARE(recorder.connects(), 2);
    }
};

QTEST_GUILESS_MAIN(TestMySQLServiceServer)
#include "test_mysql_service_server.moc"
