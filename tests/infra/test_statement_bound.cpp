// What the caller is told must be what the server keeps, on the real server,
// where the desk cannot learn what became of a statement the usual way: a
// change whose COMMIT or ROLLBACK is never written because the link stalls
// right before it, and statements held past their limit when no connection
// can be opened for the KILL. The server's own bound on every statement of
// the session (max_statement_time) is what tells the desk then.
//
// Locks and global settings are taken through the fixture's session; a
// stalled link comes from a relay between the desk and the server. Every
// row runs at the limits installed desks hold.

#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"
#include "infra/transaction.h"

#include "support/latency_relay.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kPing = QStringLiteral("SELECT 1");
const QString kCommit = QStringLiteral("COMMIT;");
const QString kExpense = QStringLiteral("INSERT INTO expenses (purpose, amount) VALUES ('lens cloth', 12)");
const QString kBalanceOfOne = QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 1");
const QString kBalances =
    QStringLiteral("SELECT GROUP_CONCAT(balance ORDER BY PatientID) FROM PatientBalances");

// What the desk wrote on its connections (pings included) and how each write
// answered, with a hook right before any write; and, when asked, connections
// for a KILL that cannot be opened, as when the server has no connection
// left to give.
struct Wire {
    struct Write {
        QString sql;
        bool answered = false;
        bool ok = false;
        bool withdrawn = false; // taken back before it was written
        QString error = {}; // what it failed with
    };
    std::vector<Write> writes;
    std::function<void(const QString &)> beforeWrite;
    bool cancelsCannotConnect = false;
    int cancelConnects = 0;
    QStringList kills;

    int sent(const QString &sql) const
    {
        return int(std::count_if(writes.cbegin(), writes.cend(),
                                 [&](const Write &w) { return w.sql == sql && !w.withdrawn; }));
    }
};

// The real client; it only notes what passes.
class WiredConnection final : public DbConnection, public std::enable_shared_from_this<WiredConnection> {
public:
    explicit WiredConnection(std::shared_ptr<Wire> wire) : m_inner(makeMariaDbConnection()), m_wire(std::move(wire))
    {
    }
    QCoro::Task<void> open(DatabaseSettings settings, ConnectOptions options) override
    {
        m_forCancel = options.forCancel;
        if (m_forCancel) {
            ++m_wire->cancelConnects;
            // Nobody listens on port 1: the client fails as it does when
            // the server turns the connection away.
            if (m_wire->cancelsCannotConnect)
                settings.port = 1;
        }
        co_await m_inner->open(settings, options);
    }
    quint64 sessionId() const override { return m_inner->sessionId(); }
    QCoro::Task<ResultSet> run(QString sql) override { return note(std::move(sql), nullptr, false); }
    QCoro::Task<ResultSet> runWithdrawable(QString sql, std::shared_ptr<CommandTicket> ticket) override
    {
        return note(std::move(sql), std::move(ticket), false);
    }
    QCoro::Task<ResultSet> runUnread(QString sql) override { return note(std::move(sql), nullptr, true); }
    void close() override { m_inner->close(); }
    void abort() override { m_inner->abort(); }

private:
    QCoro::Task<ResultSet> note(QString sql, std::shared_ptr<CommandTicket> ticket, bool unread)
    {
        // Both outlive the test that wrote: a statement given up on may end
        // during the next one.
        std::shared_ptr<Wire> wire = m_wire;
        auto self = shared_from_this();
        if (m_forCancel) {
            wire->kills.append(sql);
            co_return co_await m_inner->run(sql);
        }
        if (wire->beforeWrite)
            wire->beforeWrite(sql);
        const size_t at = wire->writes.size();
        wire->writes.push_back({sql});
        try {
            // One co_await per statement: GCC 12 miscompiles two in a ?: expression.
            QCoro::Task<ResultSet> sent = ticket ? m_inner->runWithdrawable(sql, ticket)
                : unread                         ? m_inner->runUnread(sql)
                                                 : m_inner->run(sql);
            ResultSet r = co_await std::move(sent);
            wire->writes[at].answered = true;
            wire->writes[at].ok = true;
            co_return r;
        } catch (const DbError &e) {
            wire->writes[at].answered = true;
            wire->writes[at].withdrawn = ticket && ticket->withdrawn();
            wire->writes[at].error = e.text();
            throw;
        }
    }

    std::shared_ptr<DbConnection> m_inner;
    std::shared_ptr<Wire> m_wire;
    bool m_forCancel = false;
};

// Every connection of the server taken, as at a busy clinic: idle desks fill
// each slot left beside those open now, so that one more desk connection fits
// only once one of those has closed. The server's limit is restored, and the
// desks go, when this ends, a failed test included.
class FullServer {
public:
    explicit FullServer(TestDatabase &db) : m_db(db)
    {
        m_before = db.scalar(QStringLiteral("SELECT @@global.max_connections"));
        const int open = db.scalar(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                                  " WHERE VARIABLE_NAME = 'THREADS_CONNECTED'"))
                             .toInt();
        db.exec(QStringLiteral("SET GLOBAL max_connections = %1").arg(open + 2));
        // Bounded only in case the server never refuses.
        for (int tries = 0; tries < 50 && m_refusal.isEmpty(); ++tries) {
            try {
                m_desks.push_back(std::make_unique<ServerSession>(QString(), SessionAccount::Desk));
            } catch (const std::runtime_error &e) {
                m_refusal = QString::fromUtf8(e.what());
            }
        }
    }
    ~FullServer()
    {
        m_desks.clear();
        try {
            m_db.exec(QStringLiteral("SET GLOBAL max_connections = ") + m_before);
        } catch (...) {
        }
    }
    FullServer(const FullServer &) = delete;
    FullServer &operator=(const FullServer &) = delete;

    // How the server turned the desk away that found it full.
    const QString &refusal() const { return m_refusal; }

private:
    TestDatabase &m_db;
    QString m_before;
    QString m_refusal;
    std::vector<std::unique_ptr<ServerSession>> m_desks;
};

// The desk's own change: adds 10 to patient 1, then fails (a table that is
// not there), so that it ends with a ROLLBACK.
QCoro::Task<void> paymentThatFails(Transaction::Scope db)
{
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance + 10 WHERE PatientID = 1"));
    co_await db.execute(QStringLiteral("INSERT INTO no_such_table (amount) VALUES (10)"));
}

QCoro::Task<void> paymentOfFiveToTwo(Transaction::Scope db)
{
    co_await db.execute(QStringLiteral("UPDATE PatientBalances SET balance = balance + 5 WHERE PatientID = 2"));
}

QCoro::Task<void> oneExpense(Transaction::Scope db)
{
    co_await db.execute(kExpense);
}

} // namespace

class TestStatementBound final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    MySQLService &service = MySQLService::instance();
    std::shared_ptr<Wire> wire;

    ResultSet exec(const QString &sql) { return runTask(service.execute(sql), 30000); }

    // The service on this database at these limits, writing through `wire`;
    // through a relay of its own, that can stall, when one is asked for.
    std::unique_ptr<LatencyRelay> useService(const TimeLimits &limits, bool throughRelay)
    {
        db->useService(limits);
        std::unique_ptr<LatencyRelay> relay;
        if (throughRelay) {
            DatabaseSettings settings = db->settings();
            relay = std::make_unique<LatencyRelay>(settings.address, settings.port);
            settings.port = relay->port();
            service.configure(settings, limits);
        }
        wire = std::make_shared<Wire>();
        service.setConnectionFactory([w = wire]() { return std::make_shared<WiredConnection>(w); });
        return relay;
    }

    // Statements of the test's database that the server is still running,
    // beside the fixture's own.
    int running()
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1'"
                                         " AND ID <> CONNECTION_ID() AND COMMAND <> 'Sleep'")
                              .arg(db->name()))
            .toInt();
    }

    // Where the link stalled, and whether the health check had passed then.
    struct Stall {
        bool began = false;
        bool afterTheHealthCheck = false;
    };

    // Stalls the link for `ms` right before the desk writes the third ping
    // that follows the answer to a statement starting with `after`: the
    // queue turn's ping of the next statement, the health check's two
    // written before it.
    void stallTurnPingAfter(const QString &after, LatencyRelay &relay, QTimer &letGo, int ms, Stall &stall)
    {
        armOnce(letGo, [&relay] { relay.setStalled(false); });
        wire->beforeWrite = [this, after, &relay, &letGo, ms, &stall](const QString &sql) {
            if (stall.began || sql != kPing)
                return;
            const auto &writes = wire->writes;
            const auto last = std::find_if(writes.crbegin(), writes.crend(),
                                           [](const Wire::Write &w) { return w.sql != kPing; });
            if (last == writes.crend() || !last->sql.startsWith(after) || last - writes.crbegin() != 2)
                return;
            stall.began = true;
            stall.afterTheHealthCheck = last->answered && writes.crbegin()[0].ok && writes.crbegin()[1].ok;
            relay.setStalled(true);
            letGo.start(ms);
        };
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
        if (wire)
            wire->beforeWrite = {};
        service.forget();
        service.setConnectionFactory({});
        db.reset();
    }

    // The server bounds every statement of the desk's session itself: just
    // past the desk's own limit and within its cancel, or sooner where the
    // server already bounds statements sooner.
    void sessionBoundsItsStatements_data()
    {
        QTest::addColumn<QString>("serverBound");
        QTest::addColumn<double>("sessionBound");
        QTest::newRow("server sets none") << "0" << 6.5;
        QTest::newRow("server's own is lower") << "2" << 2.0;
        QTest::newRow("server's own is higher") << "20" << 6.5;
    }

    void sessionBoundsItsStatements()
    {
        QFETCH(QString, serverBound);
        QFETCH(double, sessionBound);
        const QString before = db->scalar(QStringLiteral("SELECT @@global.max_statement_time"));
        db->exec(QStringLiteral("SET GLOBAL max_statement_time = ") + serverBound);
        const auto restore = qScopeGuard([&] { db->exec(QStringLiteral("SET GLOBAL max_statement_time = ") + before); });
        useService(TimeLimits{}, false);
        const QString bound = exec(QStringLiteral("SELECT @@session.max_statement_time")).first().textAt(0);
        QCOMPARE(bound.toDouble(), sessionBound);
        QCOMPARE(db->scalar(QStringLiteral("SELECT @@global.max_statement_time")).toDouble(), serverBound.toDouble());
    }

    // Change A fails and its ROLLBACK's queue-turn ping meets a link stalled
    // past the ping limit, after the health check's pings answered: the
    // ROLLBACK is never written. Change B follows. A was told it failed, and
    // nothing of it is stored; B is stored. Left open on the desk's session,
    // A would be committed by B's START.
    void changeWhoseRollbackIsNeverWrittenKeepsNothing()
    {
        const TimeLimits limits;
        const auto relay = useService(limits, true);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100), (2, 100)"));
        QTimer letGo;
        Stall stall;
        stallTurnPingAfter(QStringLiteral("INSERT INTO no_such_table"), *relay, letGo, limits.pingMs + 300, stall);

        const QString toldA = errorOf(Transaction::run(paymentThatFails));
        const QString toldB = errorOf(Transaction::run(paymentOfFiveToTwo));
        QVERIFY2(stall.began && stall.afterTheHealthCheck,
                 "the link did not stall at the ROLLBACK's turn, after its health check");
        QCOMPARE(wire->sent(QStringLiteral("ROLLBACK;")), 0);
        QVERIFY2(toldA != QLatin1String("<no error>"), qPrintable(toldA));
        QCOMPARE(toldB, QStringLiteral("<no error>"));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->scalar(kBalances), QStringLiteral("100,105"));
    }

    // A change's COMMIT meets a link stalled past the ping limit at its
    // queue turn, after its health check; a read of the changed row and a
    // plain write were handed in while the change was open. The change is
    // told it failed and nothing of it is stored; the read never sees what
    // the change wrote; the write is stored, once.
    void othersAfterACommitNeverWrittenStayOutOfTheChange()
    {
        const TimeLimits limits;
        const auto relay = useService(limits, true);
        db->exec(QStringLiteral("INSERT INTO PatientBalances (PatientID, balance) VALUES (1, 100)"));
        QTimer letGo;
        Stall stall;
        stallTurnPingAfter(QStringLiteral("UPDATE PatientBalances"), *relay, letGo, limits.pingMs + 300, stall);

        Started<ResultSet> read;
        Started<ResultSet> write;
        const QString told = errorOf(Transaction::run([&](Transaction::Scope scope) -> QCoro::Task<void> {
            co_await scope.execute(
                QStringLiteral("UPDATE PatientBalances SET balance = balance + 10 WHERE PatientID = 1"));
            read = startTask(service.execute(kBalanceOfOne));
            write = startTask(service.execute(kExpense));
        }));
        QVERIFY2(stall.began && stall.afterTheHealthCheck,
                 "the link did not stall at the COMMIT's turn, after its health check");
        QCOMPARE(wire->sent(kCommit), 0);
        QVERIFY2(told != QLatin1String("<no error>"), qPrintable(told));
        QVERIFY(read && write);
        QTRY_VERIFY_WITH_TIMEOUT(read->done && write->done, 30000);
        try {
            QCOMPARE(awaitTask(read).first().textAt(0), QStringLiteral("100"));
        } catch (const DbError &) {
            // told it failed: it saw nothing
        }
        QVERIFY_THROWS_NO_EXCEPTION(awaitTask(write));
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QCOMPARE(db->scalar(kBalanceOfOne), QStringLiteral("100"));
        QCOMPARE(db->count(QStringLiteral("expenses")), 1);
    }

    // A plain write held by another desk's table lock past the desk's limit,
    // when no connection can be opened for the KILL: what the desk is told is
    // what is stored once the lock goes. Held past the server's bound, it is
    // sent once more after the interruption, also when the server has no
    // connection to give but the one of the stopped statement: stored when
    // the lock goes within the second send's limit, never when it is held
    // past the second bound too. There, a read handed in during the hold,
    // whose health check waits on the same connection, is answered after
    // the write with what is stored.
    void writeHeldWithNoKillIsToldWhatIsStored_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<bool>("serverFull");
        QTest::newRow("held within the server's bound") << 6000 << false;
        QTest::newRow("held past the second bound") << 15000 << false;
        QTest::newRow("full server, held into the second send") << 9000 << true;
        QTest::newRow("full server, held past the second bound") << 15000 << true;
    }

    void writeHeldWithNoKillIsToldWhatIsStored()
    {
        QFETCH(int, heldMs);
        QFETCH(bool, serverFull);
        const TimeLimits limits;
        useService(limits, false);
        wire->cancelsCannotConnect = true;
        std::optional<FullServer> full;
        if (serverFull) {
            exec(kPing); // the desk's connection is open before the server fills
            full.emplace(*db);
            QVERIFY2(full->refusal().contains(QLatin1String("Too many connections")), qPrintable(full->refusal()));
        }
        db->exec(QStringLiteral("LOCK TABLES expenses WRITE"));
        QTimer unlock;
        armOnce(unlock, [this] { db->exec(QStringLiteral("UNLOCK TABLES")); });
        // Late enough that the read's pings still wait when the server stops
        // the write, and before the desk's limit retires its connection.
        const int readAtMs = (limits.serverStatementBoundMs() - limits.pingMs + limits.statementMs) / 2;
        QTimer handInRead;
        Started<ResultSet> read;
        armOnce(handInRead,
                [&] { read = startTask(service.execute(QStringLiteral("SELECT COUNT(*) FROM expenses"))); });
        wire->beforeWrite = [&](const QString &sql) {
            if (sql != kExpense || wire->sent(kExpense) > 0)
                return;
            unlock.start(heldMs);
            if (serverFull)
                handInRead.start(readAtMs);
        };

        QString told = QStringLiteral("<no error>");
        std::optional<ResultSet> stored;
        try {
            stored = runTask(service.execute(kExpense), 60000);
        } catch (const DbError &e) {
            told = e.text();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!unlock.isActive(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QVERIFY2(wire->cancelConnects >= 1 && wire->kills.isEmpty(), "a KILL could be made");
        const int rows = db->count(QStringLiteral("expenses"));
        const int bound = limits.serverStatementBoundMs();
        if (heldMs < bound) {
            if (stored)
                QCOMPARE(rows, 1);
            else
                QCOMPARE(QStringLiteral("told: %1; %2 stored").arg(told).arg(rows),
                         QStringLiteral("told: %1; 0 stored").arg(told));
            return;
        }
        const auto first = std::find_if(wire->writes.cbegin(), wire->writes.cend(),
                                        [](const Wire::Write &w) { return w.sql == kExpense; });
        QVERIFY(first != wire->writes.cend());
        QVERIFY2(first->error.contains(QLatin1String("max_statement_time")), qPrintable(first->error));
        const int sent = wire->sent(kExpense);
        QString outcome = QStringLiteral("sent %1 times; told: %2; %3 stored").arg(sent).arg(told).arg(rows);
        QString readTold = QString::number(rows);
        if (serverFull) {
            const auto second = std::find_if(first + 1, wire->writes.cend(),
                                             [](const Wire::Write &w) { return w.sql == kExpense; });
            QVERIFY2(std::any_of(first + 1, second, [](const Wire::Write &w) { return w.sql == kPing; }),
                     "the read's health check did not wait on the held write's connection");
            QVERIFY2(read, "the read was not handed in");
            QTRY_VERIFY_WITH_TIMEOUT(read->done, 30000);
            try {
                readTold = awaitTask(read).first().textAt(0);
            } catch (const DbError &e) {
                readTold = e.text();
            }
            outcome += QStringLiteral("; the read: ") + readTold;
        }
        if (heldMs < bound + limits.statementMs)
            QVERIFY2(sent == 2 && stored && rows == 1 && readTold == QLatin1String("1"), qPrintable(outcome));
        else
            QVERIFY2(sent == 2 && isStatementTimeout(told) && rows == 0 && readTold == QLatin1String("0"),
                     qPrintable(outcome));
    }

    // A COMMIT held behind a global read lock past the desk's limit, when no
    // connection can be opened for the KILL: the change is told it failed,
    // the COMMIT is not sent again, and nothing is stored once the lock
    // goes.
    void commitHeldWithNoKillStoresNothing()
    {
        useService(TimeLimits{}, false);
        wire->cancelsCannotConnect = true;
        wire->beforeWrite = [&](const QString &sql) {
            if (sql != kCommit || wire->sent(kCommit) > 0)
                return;
            db->exec(QStringLiteral("SET SESSION lock_wait_timeout = 30"));
            db->exec(QStringLiteral("FLUSH TABLES WITH READ LOCK"));
        };

        const QString told = errorOf(Transaction::run(oneExpense));
        db->exec(QStringLiteral("UNLOCK TABLES"));
        QVERIFY2(told != QLatin1String("<no error>"), "told stored");
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 20000);
        QVERIFY2(wire->cancelConnects >= 1 && wire->kills.isEmpty(), "a KILL could be made");
        QCOMPARE(db->count(QStringLiteral("expenses")), 0);
        QCOMPARE(wire->sent(kCommit), 1);
        QVERIFY(!service.inTransaction());
    }
};

QTEST_GUILESS_MAIN(TestStatementBound)
#include "test_statement_bound.moc"
