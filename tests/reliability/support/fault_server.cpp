/*
 * Reads verb and table out of a statement and provides the means to disturb it: a trigger that
 * refuses a write, a table renamed away from a read, and a lock held by a separate connection. The
 * first two work on the fixture's connection, while Hold uses a thread with its own, so the lock
 * lasts while the caller's event loop goes on. Two queries at the end tell whether the server is
 * still busy with the test database.
 */
#include "reliability/support/fault_server.h"

#include "support/test_db.h"

#include <QRegularExpression>
#include <QStringList>

#include <mysql.h>

namespace Faults {

// "INSERT IGNORE INTO `t` ..." gives INSERT and t. A SELECT gives the name after its first FROM,
// so of a join only the first table. Anything else, such as "SET NAMES utf8mb4", gives its first
// word and no table.
Target targetOf(const QString &sql)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\s*(SELECT\\b.*?\\bFROM|INSERT\\s+(?:IGNORE\\s+)?INTO|REPLACE\\s+INTO|UPDATE|DELETE\\s+FROM)"
                       "\\s+`?(\\w+)`?"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString upper = sql.trimmed().toUpper();
    if (upper.startsWith(QLatin1String("START TRANSACTION")))
        return {QStringLiteral("START"), {}};
    if (upper.startsWith(QLatin1String("COMMIT")))
        return {QStringLiteral("COMMIT"), {}};
    if (upper.startsWith(QLatin1String("ROLLBACK")))
        return {QStringLiteral("ROLLBACK"), {}};
    const QRegularExpressionMatch m = shape.match(sql);
    if (!m.hasMatch())
        return {upper.section(QLatin1Char(' '), 0, 0), {}};
    QString verb = m.captured(1).section(QLatin1Char(' '), 0, 0).toUpper();
    // REPLACE fires BEFORE INSERT triggers and is no trigger event itself, so Refusal can use the
    // verb as it stands.
    if (verb == QLatin1String("REPLACE"))
        verb = QStringLiteral("INSERT");
    return {verb, m.captured(2)};
}

// ---------------------------------------------------------------------------

Refusal::Refusal(TestDatabase &db) : m_db(db)
{
    // MyISAM takes no part in transactions, so the trigger sees the switch at once, even inside a
    // transaction whose snapshot is older. The table keeps a single row.
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fault_switch (armed INT NOT NULL) ENGINE=MyISAM"));
    m_db.exec(QStringLiteral("DELETE FROM fault_switch"));
    m_db.exec(QStringLiteral("INSERT INTO fault_switch VALUES (0)"));
}

Refusal::~Refusal()
{
    // A destructor must not throw, least of all while another exception is on its way.
    try {
        remove();
    } catch (...) {
    }
}

void Refusal::prepare(const QString &table, const QString &event)
{
    // Only one trigger exists at a time, as m_trigger remembers a single name.
    remove();
    m_trigger = QStringLiteral("fault_refuse_%1").arg(event.toLower());
    m_db.exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON `%3` FOR EACH ROW"
                             " IF (SELECT armed FROM fault_switch LIMIT 1) = 1 THEN"
                             " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the fault matrix';"
                             " END IF")
                  .arg(m_trigger, event, table));
}

void Refusal::arm()
{
    m_db.exec(QStringLiteral("UPDATE fault_switch SET armed = 1"));
}

void Refusal::remove()
{
    m_db.exec(QStringLiteral("UPDATE fault_switch SET armed = 0"));
    // The name is emptied before DROP runs, so a second remove() only resets the switch.
    if (!m_trigger.isEmpty())
        m_db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + std::exchange(m_trigger, QString()));
}

// ---------------------------------------------------------------------------

bool TableAway::take(const QString &table)
{
    restore();
    // The fixture's connection must not wait long: the event loop waits
    // with it, and the transaction it would wait for cannot end meanwhile.
    m_db.exec(QStringLiteral("SET SESSION lock_wait_timeout = 1"));
    bool taken = false;
    // A table still locked after one second, or one that does not exist, makes the rename fail.
    // m_table stays empty then, and restore() has nothing to rename back.
    try {
        m_db.exec(QStringLiteral("RENAME TABLE `%1` TO `%1_fault_away`").arg(table));
        m_table = table;
        taken = true;
    } catch (...) {
    }
    m_db.exec(QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(kFixtureLockWaitS));
    return taken;
}

void TableAway::restore()
{
    if (m_table.isEmpty())
        return;
    m_db.exec(QStringLiteral("RENAME TABLE `%1_fault_away` TO `%1`").arg(m_table));
    m_table.clear();
}

// ---------------------------------------------------------------------------

namespace {

MYSQL *connectOwn(QString *why)
{
    // No default database: the fixture's killSessions() leaves it alone.
    try {
        return connectToServer();
    } catch (const std::exception &e) {
        *why = QString::fromUtf8(e.what());
        return nullptr;
    }
}

bool run(MYSQL *m, const QString &sql, QString *why)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size()))) {
        *why = sql + QStringLiteral(": ") + QString::fromUtf8(mysql_error(m));
        return false;
    }
    // The result has to be fetched even if unused, or the connection refuses its next statement.
    if (MYSQL_RES *res = mysql_store_result(m))
        mysql_free_result(res);
    return true;
}

} // namespace

Hold::~Hold()
{
    join();
}

// Starts the thread and waits for its answer: a text starting with '+' names the kind of lock
// taken, anything else is the reason it was not. why() has the text without the '+'.
bool Hold::take(const QString &database, const Target &target, int holdMs)
{
    join();
    // Shared with the thread, which may still need them after this function has given up waiting
    // and returned.
    auto taken = std::make_shared<std::promise<QString>>();
    auto released = std::make_shared<std::atomic<bool>>(false);
    m_released = released;
    std::future<QString> answer = taken->get_future();
    m_thread = std::thread([taken, released, database, target, holdMs] {
        mysql_thread_init();
        QString why;
        MYSQL *m = connectOwn(&why);
        if (!m) {
            taken->set_value(why); // "connect: <the server's message>"
            released->store(true);
            mysql_thread_end();
            return;
        }
        // A lock the change itself stands in the way of is refused after one second, well within
        // the ten seconds take() waits.
        run(m, QStringLiteral("SET SESSION lock_wait_timeout = 1, innodb_lock_wait_timeout = 1"), &why);
        const QString table = QStringLiteral("`%1`.`%2`").arg(database, target.table);
        QStringList release{QStringLiteral("UNLOCK TABLES")};
        bool held = false;
        if (target.verb == QLatin1String("COMMIT")) {
            held = run(m, QStringLiteral("FLUSH TABLES WITH READ LOCK"), &why);
        } else if (!target.table.isEmpty()) {
            if (target.isWrite()) {
                // Every row and every gap of the table: no insert, update or
                // delete of it gets through.
                held = run(m, QStringLiteral("START TRANSACTION"), &why)
                    && run(m, QStringLiteral("SELECT * FROM %1 FOR UPDATE").arg(table), &why);
                if (held)
                    release = {QStringLiteral("ROLLBACK")};
                else
                    run(m, QStringLiteral("ROLLBACK"), &why);
            }
            // Used for reads, as row locks do not stop a plain SELECT, and for writes whose row
            // locks were refused. The ROLLBACK above comes first, so nothing of the failed try
            // remains.
            if (!held)
                held = run(m, QStringLiteral("LOCK TABLES %1 WRITE").arg(table), &why);
        } else {
            why = QStringLiteral("no lock holds ") + target.verb;
        }
        const QString how = release.first() == QLatin1String("ROLLBACK") ? QStringLiteral("row and gap locks")
                                                                         : QStringLiteral("a table lock");
        taken->set_value(held ? QStringLiteral("+") + how : why.isEmpty() ? QStringLiteral("not held") : why);
        if (held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            // Told before the lock goes: a statement it held may succeed the
            // moment it is let go, before the release has answered us.
            released->store(true);
            for (const QString &sql : release)
                run(m, sql, &why);
        }
        released->store(true);
        mysql_close(m);
        mysql_thread_end();
    });
    // The thread keeps running in this case; join() still waits for it.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        m_why = QStringLiteral("the lock was neither taken nor refused");
        return false;
    }
    m_why = answer.get();
    if (!m_why.startsWith(QLatin1Char('+')))
        return false;
    m_why = m_why.mid(1);
    return true;
}

void Hold::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// Counts sessions whose default database is the test's, without the fixture's own. Hold's
// connection has no default database and so is not counted; an idle session shows as Sleep, not
// Query.
int runningStatements(TestDatabase &db)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1'"
                                    " AND ID <> CONNECTION_ID() AND COMMAND = 'Query'")
                         .arg(db.name()))
        .toInt();
}

// Finds a transaction whose session is idle between two statements, which runningStatements() does
// not count.
int openTransactions(TestDatabase &db)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX t"
                                    " JOIN information_schema.PROCESSLIST p ON p.ID = t.trx_mysql_thread_id"
                                    " WHERE p.DB = '%1' AND p.ID <> CONNECTION_ID()")
                         .arg(db.name()))
        .toInt();
}

} // namespace Faults
