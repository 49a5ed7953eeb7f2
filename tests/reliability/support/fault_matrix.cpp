/*
 * Makes a change once without a fault to learn which statements it sends, then makes it again for
 * each of those statements under each fault, and compares the page's message, the stored rows and
 * the open transactions with what that fault should leave. run() drives this: statementsOf() gives
 * the list, runCell() handles one statement with one fault and ends with nextAttemptStoresOne(),
 * and report() prints the rows run() has gathered. The attempts share one StatementRecorder and
 * the one MessageLog, so hooks and messages have to be cleared before each attempt, or an old one
 * would be taken for a new one.
 */
#include "reliability/support/fault_matrix.h"

#include "reliability/support/fault_server.h"

#include "infra/mysql_service.h"
#include "utils/message_log.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QElapsedTimer>

#include <algorithm>

namespace Faults {

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::Refused:
        return QStringLiteral("refused");
    case Fault::Killed:
        return QStringLiteral("killed");
    case Fault::Held:
        return QStringLiteral("held");
    }
    return {};
}

namespace {

// The position in this list is the index into the arrays of Row, and report() prints its columns
// under fixed headings in the same order. A fault added or moved here needs both changed as well.
const QList<Fault> kFaults{Fault::Refused, Fault::Killed, Fault::Held};

// A text ending in '*' matches every message that starts with the rest
// (messages that carry the server's error).
bool shows(const QString &text)
{
    // An empty success text never counts as shown. A change that has none therefore needs `ended`,
    // or its clean attempt runs into the time limit.
    if (text.isEmpty())
        return false;
    if (!text.endsWith(QLatin1Char('*')))
        return MessageLog::instance().contains(text);
    // "Not saved: *" becomes the start "Not saved: ", so the entry "Not saved: table gone"
    // matches. A lone "*" matches whenever the log has an entry.
    const QString start = text.chopped(1);
    const QList<ShownMessage> shown = MessageLog::instance().entries();
    return std::any_of(shown.cbegin(), shown.cend(), [&start](const ShownMessage &m) { return m.text.startsWith(start); });
}

bool showsAny(const QStringList &texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), shows);
}

QString shortSql(const QString &sql)
{
    // 70 characters stay whole; 71 are cut to 67 plus the three dots, so the result is never
    // longer than 70.
    return sql.size() > 70 ? sql.left(67) + QStringLiteral("...") : sql;
}

} // namespace

// The result of one statement with one fault. It starts as Survived, and runCell() changes it only
// when something is wrong or the fault could not be applied.
struct Matrix::Cell {
    enum class Outcome { Survived, Failed, NotInjected };
    Outcome outcome = Outcome::Survived;
    QString detail;
};

struct Matrix::Row {
    QString change;
    int statements = 0;
    int tried[3] = {0, 0, 0};
    int survived[3] = {0, 0, 0};
    int notInjected[3] = {0, 0, 0};
};

// The recorder starts here, so the service must be set up before. The lock wait belongs to the
// fixture's session, and TableAway::take() puts it back to the same value after lowering it.
Matrix::Matrix(TestDatabase &db, const TimeLimits &limits)
    : m_db(db), m_limits(limits), m_recorder(std::make_unique<StatementRecorder>())
{
    Refusal prepare(m_db); // the switch table, once
    // A table a stray session still holds makes the fixture's own
    // statement fail, not wait for ever with the event loop.
    m_db.exec(QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(kFixtureLockWaitS));
}

// Defined here because StatementRecorder and Row are incomplete types in the header, and
// destroying the members needs them complete.
Matrix::~Matrix() = default;

// Turns the tables into lines such as "t: 1 | <NULL>" that can be compared as one list. NULL gets
// a text of its own so that it differs from an empty string.
QStringList Matrix::snapshot(const QStringList &tables)
{
    QStringList out;
    for (const QString &table : tables) {
        QStringList rows;
        for (const auto &row : m_db.rows(QStringLiteral("SELECT * FROM `%1`").arg(table))) {
            QStringList values;
            for (const auto &value : row)
                values << value.value_or(QStringLiteral("<NULL>"));
            rows << table + QStringLiteral(": ") + values.join(QStringLiteral(" | "));
        }
        // A SELECT without ORDER BY promises no order, so two reads of the same rows could differ
        // without this.
        rows.sort();
        out << rows;
    }
    return out;
}

void Matrix::settle(bool transaction)
{
    // A held statement finishes on the server after its caller gave up, and
    // a dropped connection's transaction is rolled back once the server has
    // let the session go: wait for both before looking at the tables.
    QElapsedTimer clock;
    clock.start();
    // With a statement limit of 1500 ms and a ping of 700 ms this gives up after 6600 ms. It
    // reports nothing then; the checks of the caller meet whatever is still there.
    while (clock.elapsed() < 3 * (m_limits.statementMs + m_limits.pingMs)) {
        if (runningStatements(m_db) == 0 && (!transaction || openTransactions(m_db) == 0))
            break;
        spinFor(20);
    }
    spinFor(30);
}

// Makes the last tap and waits until the attempt has ended, or returns false after `ms`. The short
// spin comes first so that a page which goes busy only from the event loop is not taken for one
// that has already finished.
bool Matrix::attempt(const Change &change, int ms)
{
    change.make();
    spinFor(10);
    if (change.ended)
        return PageTest::waitUntil(change.ended, ms);
    return PageTest::waitUntil([&change] { return shows(change.successText) || showsAny(change.failureTexts); }, ms);
}

QList<Matrix::Statement> Matrix::statementsOf(const Change &change, QString *why)
{
    change.close();
    change.arrange();
    // The messages of an earlier attempt would otherwise end this one at once, as the whole log is
    // searched.
    MessageLog::instance().clear();
    if (!change.open()) {
        *why = QStringLiteral("the page did not open");
        return {};
    }
    // Cleared only after the page is open, so its loading reads are left out and index 0 is the
    // first statement after the last tap. runCell() clears at the same point, which keeps the
    // indexes equal.
    m_recorder->clearHooks();
    m_recorder->clear();
    if (!attempt(change, 15000)) {
        *why = QStringLiteral("the clean attempt did not end");
        return {};
    }
    settle(change.transaction);
    const QStringList sent = m_recorder->statements();
    // A clean run that fails, or does not store exactly once, gives no basis for the cells, so the
    // list stays empty and `why` tells the reason.
    if (showsAny(change.failureTexts) || (!change.successText.isEmpty() && !shows(change.successText))
        || change.stored() != 1) {
        *why = QStringLiteral("the clean attempt did not store the change once: ") + sent.join(QStringLiteral(" / "));
        return {};
    }
    // The change's own statements: up to its COMMIT, or up to its last
    // write; the reloads after it show what was stored and change nothing.
    qsizetype last = -1;
    // In a transaction, SELECT, START, INSERT, COMMIT, SELECT gives last = 3 and the loop stops
    // there. Without one, INSERT, SELECT, UPDATE, SELECT gives last = 2, as a later write moves it
    // on. Finding neither leaves -1 and an empty list.
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const Target target = targetOf(sent.at(i));
        if (change.transaction ? target.verb == QLatin1String("COMMIT") : target.isWrite())
            last = i;
        if (change.transaction && last >= 0)
            break;
    }
    QList<Statement> out;
    int writes = 0;
    // The count goes up after the entry is made, so a write does not count itself: SELECT, INSERT,
    // UPDATE get 0, 0 and 1.
    for (qsizetype i = 0; i <= last; ++i) {
        const bool write = targetOf(sent.at(i)).isWrite();
        out.append({int(i), sent.at(i), writes, write && !change.transaction && i == last});
        writes += write ? 1 : 0;
    }
    if (out.isEmpty())
        *why = QStringLiteral("the change sent no write: ") + sent.join(QStringLiteral(" / "));
    return out;
}

// Makes the change again without a fault and wants it stored exactly once, which shows that the
// faulted attempt left nothing behind that blocks or doubles it.
bool Matrix::nextAttemptStoresOne(const Change &change, int storedBefore, QString *why)
{
    change.close();
    // Once stored, the change needs fresh rows to be made again. With 0 or -1 the rows stay as the
    // fault left them, so the attempt has to succeed on top of them, and completes a partly stored
    // change.
    if (storedBefore > 0)
        change.arrange();
    MessageLog::instance().clear();
    m_recorder->clearHooks();
    if (!change.open()) {
        *why = QStringLiteral("next attempt: the page did not open");
        return false;
    }
    if (!attempt(change, 15000)) {
        *why = QStringLiteral("next attempt did not end");
        return false;
    }
    settle(change.transaction);
    const int stored = change.stored();
    if (showsAny(change.failureTexts) || (!change.successText.isEmpty() && !shows(change.successText))) {
        *why = QStringLiteral("next attempt failed on screen");
        return false;
    }
    if (stored != 1) {
        *why = QStringLiteral("next attempt stored %1 times").arg(stored);
        return false;
    }
    return true;
}

// One cell: set up the rows and the page, apply the fault just before the chosen statement, let
// the attempt end, take the fault away, then compare. The fault must be gone before the tables are
// read and before the next attempt.
Matrix::Cell Matrix::runCell(const Change &change, const Statement &statement, Fault fault, int startIndex)
{
    Cell cell;
    const Target target = targetOf(statement.sql);
    // These two name no table, so there is neither a trigger to refuse them nor a table to rename
    // away.
    const bool control = target.verb == QLatin1String("START") || target.verb == QLatin1String("COMMIT");
    if (fault == Fault::Refused && control) {
        cell.outcome = Cell::Outcome::NotInjected;
        cell.detail = QStringLiteral("nothing refuses ") + target.verb;
        return cell;
    }
    if (fault == Fault::Held && target.verb == QLatin1String("START")) {
        cell.outcome = Cell::Outcome::NotInjected;
        cell.detail = QStringLiteral("no lock holds START TRANSACTION");
        return cell;
    }

    change.close();
    change.arrange();
    MessageLog::instance().clear();
    if (!change.open()) {
        cell.outcome = Cell::Outcome::Failed;
        cell.detail = QStringLiteral("the page did not open");
        return cell;
    }
    // Taken after the page is open, so anything written while opening it does not count as a trace
    // of the faulted change.
    const QStringList before = snapshot(change.tables);

    // The hooks below hold references to these three objects, so they must be cleared before this
    // function returns normally.
    Refusal refusal(m_db);
    TableAway away(m_db);
    Hold hold;
    auto injected = std::make_shared<bool>(false);
    auto why = std::make_shared<QString>();
    // Longer than the statement's limit and the ping after it together: 1500 + 700 + 500 = 2700
    // ms. The lock is then still there when the service gives up.
    const int holdMs = m_limits.statementMs + m_limits.pingMs + 500;
    StatementRecorder::Hook hook;
    TestDatabase *db = &m_db;
    switch (fault) {
    case Fault::Refused:
        if (target.isWrite()) {
            // The trigger is created while the change holds no locks; inside its transaction
            // CREATE TRIGGER could wait for the table. The hook only arms it, so of two INSERTs
            // into one table the first still passes when the second is the one to refuse.
            refusal.prepare(target.table, target.verb);
            hook = [&refusal, injected] {
                refusal.arm();
                *injected = true;
            };
        } else {
            // The rename fails when the change's own transaction has already used the table, since
            // its metadata lock lasts until the transaction ends. The cell then counts as not
            // injected.
            hook = [&away, injected, why, target] {
                *injected = away.take(target.table);
                if (!*injected)
                    *why = QStringLiteral("the change's own transaction holds ") + target.table;
            };
        }
        break;
    case Fault::Killed:
        hook = [db, injected] {
            db->killSessions();
            *injected = true;
        };
        break;
    case Fault::Held:
        // take() returns only once the lock is there or has been refused, so the statement is not
        // sent ahead of it.
        hook = [&hold, injected, why, target, holdMs, db] {
            *injected = hold.take(db->name(), target, holdMs);
            *why = hold.why();
        };
        break;
    }
    m_recorder->clearHooks();
    m_recorder->clear();
    m_recorder->beforeStatement(statement.index, hook);
    // A held statement that succeeded while the lock was still taken was not
    // held by it.
    auto slippedThrough = std::make_shared<bool>(false);
    if (fault == Fault::Held)
        m_recorder->afterEach([&hold, injected, slippedThrough, target](const QString &sql) {
            const Target done = targetOf(sql);
            // `*injected` stays false until the hook has run, so an earlier statement with the
            // same verb and table does not count as having slipped through.
            if (*injected && !hold.released() && done.verb == target.verb && done.table == target.table)
                *slippedThrough = true;
        });

    QElapsedTimer took;
    took.start();
    const bool ended = attempt(change, 20000);
    const qint64 attemptMs = took.elapsed();
    // Waits until the lock is really released; settle() and the checks would otherwise meet it.
    // The renamed table must be back as well before snapshot() reads it by name.
    hold.join();
    m_recorder->clearHooks();
    away.restore();
    refusal.remove();
    settle(change.transaction);

    const QStringList sent = m_recorder->statements();
    // The attempt may take another path than the clean run, and the fault would then have hit a
    // different statement. An index past the end gives an empty text, which fails the comparison
    // too.
    const Target sentTarget = targetOf(sent.value(statement.index));
    if (sentTarget.verb != target.verb || sentTarget.table != target.table) {
        cell.outcome = Cell::Outcome::Failed;
        cell.detail = QStringLiteral("statement %1 was \"%2\" instead").arg(statement.index).arg(shortSql(sent.value(statement.index)));
        return cell;
    }
    if (*slippedThrough) {
        *injected = false;
        *why = QStringLiteral("%1 did not hold it").arg(*why);
    }
    if (!*injected) {
        cell.outcome = Cell::Outcome::NotInjected;
        cell.detail = *why;
        return cell;
    }

    // What should have happened.
    const bool beforeAnyWrite = change.transaction && statement.index <= startIndex;
    // Uses the same scale as Change::stored: 1 is stored once, 0 not at all, -1 only in part.
    int expected = 0;
    if (fault == Fault::Killed && (!change.transaction || beforeAnyWrite))
        expected = 1; // sent once more on a new connection
    // Held outside a transaction (a change of single statements, or the
    // reads before a transaction's START), the statement is stopped on the
    // server at its limit and sent once more: what the page told is what was
    // stored.
    const bool heldAlone = fault == Fault::Held && (!change.transaction || statement.index < startIndex);
    const bool toldFailed = showsAny(change.failureTexts);
    // For a change of two writes told as failed, a hold at the first (writesBefore 0) expects 0
    // and at the second (writesBefore 1) expects -1. Told as stored, both expect 1.
    if (heldAlone)
        expected = toldFailed ? (statement.writesBefore > 0 ? -1 : 0) : 1;
    if (fault == Fault::Refused && !change.transaction && statement.writesBefore > 0)
        expected = -1; // the writes before it stay
    // Outside the held case only a killed statement that is sent again should end in success. In
    // the held case either message will do, and the stored count below is checked against it.
    const bool expectFailureShown = heldAlone ? toldFailed : !(fault == Fault::Killed && expected == 1);
    if (heldAlone)
        ++(toldFailed ? m_heldToldFailed : m_heldToldStored);

    const int stored = change.stored();
    QStringList wrong;
    if (!ended)
        wrong << QStringLiteral("the attempt did not end");
    if (expectFailureShown && !showsAny(change.failureTexts))
        wrong << QStringLiteral("no failure message (bars: %1)").arg(MessageLog::instance().barTexts().join(QStringLiteral("; ")));
    if (!expectFailureShown && (showsAny(change.failureTexts) || (!change.successText.isEmpty() && !shows(change.successText))))
        wrong << QStringLiteral("no success on screen (bars: %1)").arg(MessageLog::instance().barTexts().join(QStringLiteral("; ")));
    if (stored != expected)
        wrong << QStringLiteral("stored %1 times, expected %2").arg(stored).arg(expected);
    if (expected == -1)
        ++m_partlyStored;
    // Comparing whole tables also finds traces that stored() does not count. It makes sense only
    // for 0, as the other results change the tables by design.
    if (expected == 0 && snapshot(change.tables) != before)
        wrong << QStringLiteral("the tables changed");
    if (change.transaction && openTransactions(m_db) != 0)
        wrong << QStringLiteral("a transaction was left open on the server");
    if (MySQLService::instance().inTransaction())
        wrong << QStringLiteral("the service still thinks a transaction is open");

    QString next;
    // Must stay the last check: it closes the page, clears the messages and changes the tables the
    // checks above look at.
    if (!nextAttemptStoresOne(change, stored, &next))
        wrong << next;
    if (!wrong.isEmpty()) {
        wrong << QStringLiteral("attempt took %1 ms; sent: %2").arg(attemptMs).arg(sent.join(QStringLiteral(" / ")));
        cell.outcome = Cell::Outcome::Failed;
        cell.detail = wrong.join(QStringLiteral("; "));
    }
    return cell;
}

// Returns one line for each failed cell. A cell that could not be injected is logged and counted
// but does not fail the change.
QStringList Matrix::run(const Change &change)
{
    Row row;
    row.change = change.name;
    QStringList failed;
    QString why;
    const QList<Statement> statements = statementsOf(change, &why);
    if (statements.isEmpty()) {
        failed << change.name + QStringLiteral(": ") + why;
        // The row is kept with 0 statements, so the table reads "survived 0/0" for it; the reason
        // is in the returned line.
        m_rows.append(row);
        change.close();
        return failed;
    }
    row.statements = int(statements.size());
    // Stays -1 when no START was sent, and then no statement counts as lying before a transaction.
    int startIndex = -1;
    for (const Statement &s : statements)
        if (targetOf(s.sql).verb == QLatin1String("START"))
            startIndex = s.index;
    // BRINDELL_FAULT_CELL=held or held:5 runs that fault alone (at that
    // statement), to look at one cell closely.
    const QString only = qEnvironmentVariable("BRINDELL_FAULT_CELL");
    for (const Statement &statement : statements) {
        for (int f = 0; f < kFaults.size(); ++f) {
            // "held:5" runs the held fault at statement 5, and "held" runs it at every statement.
            // A number that cannot be read becomes 0. Cells passed over here count neither as
            // tried nor as not injected.
            if (!only.isEmpty()
                && (only.section(QLatin1Char(':'), 0, 0) != faultName(kFaults.at(f))
                    || (only.contains(QLatin1Char(':')) && only.section(QLatin1Char(':'), 1).toInt() != statement.index)))
                continue;
            QElapsedTimer took;
            took.start();
            Cell cell;
            // An error of the fixture costs only this cell; the next one starts by closing the
            // page and arranging its rows again.
            try {
                cell = runCell(change, statement, kFaults.at(f), startIndex);
            } catch (const std::exception &e) {
                cell.outcome = Cell::Outcome::Failed;
                cell.detail = QStringLiteral("the fixture failed: ") + QString::fromUtf8(e.what());
            }
            if (took.elapsed() > 15000)
                qInfo("slow cell (%lld ms): %s #%d %s", took.elapsed(), qPrintable(change.name), statement.index,
                      qPrintable(faultName(kFaults.at(f))));
            const QString where = QStringLiteral("%1 | #%2 %3 | %4")
                                      .arg(change.name)
                                      .arg(statement.index)
                                      .arg(shortSql(statement.sql), faultName(kFaults.at(f)));
            switch (cell.outcome) {
            case Cell::Outcome::Survived:
                ++row.tried[f];
                ++row.survived[f];
                break;
            case Cell::Outcome::Failed:
                ++row.tried[f];
                failed << where + QStringLiteral(": ") + cell.detail;
                break;
            case Cell::Outcome::NotInjected:
                ++row.notInjected[f];
                qInfo("not injected: %s: %s", qPrintable(where), qPrintable(cell.detail));
                break;
            }
        }
    }
    change.close();
    m_rows.append(row);
    return failed;
}

QString Matrix::report() const
{
    QStringList lines;
    lines << QStringLiteral("| change | statements | refused | killed | held |");
    lines << QStringLiteral("|---|---|---|---|---|");
    for (const Row &row : m_rows) {
        QStringList cells{row.change, QString::number(row.statements)};
        for (int f = 0; f < 3; ++f) {
            // With 5 tried, 4 survived and 1 not injected the cell reads "FAILED 1/5 (1 n/a)".
            // Cells that were not injected are not part of the 5.
            QString text = row.tried[f] == row.survived[f]
                ? QStringLiteral("survived %1/%2").arg(row.survived[f]).arg(row.tried[f])
                : QStringLiteral("FAILED %1/%2").arg(row.tried[f] - row.survived[f]).arg(row.tried[f]);
            if (row.notInjected[f])
                text += QStringLiteral(" (%1 n/a)").arg(row.notInjected[f]);
            cells << text;
        }
        lines << QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    }
    if (m_heldToldFailed + m_heldToldStored)
        lines << QStringLiteral("(held outside a transaction: %1 cells told stored and stored once, %2 told failed"
                                " and nothing of the held statement stored)")
                     .arg(m_heldToldStored)
                     .arg(m_heldToldFailed);
    if (m_partlyStored)
        lines << QStringLiteral("(%1 cells left a change of several single writes partly stored, as it has no"
                                " transaction; each was completed by the next attempt)")
                     .arg(m_partlyStored);
    return lines.join(QLatin1Char('\n'));
}

} // namespace Faults
