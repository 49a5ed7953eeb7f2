#pragma once

// The fault matrix: every change of the program, made as the user makes it,
// against the real server, with three faults at each of its statements. The
// statements come from a clean run of the change, so the matrix follows the
// program when a change gains or loses one.
//
// A change is data: how to set up its rows, open its page and fill it in, the
// last tap that makes it, how to tell that the attempt has ended, and how many
// times it is stored. The matrix does the rest:
//   refused  a write's BEFORE trigger refuses it; a read finds its table gone
//   killed   the server ends the service's session just before it
//   held     a lock of our own holds it past the statement's limit (and past
//            the ping of what follows), then lets go
// and expects
//   in a transaction: the failure message and every table as before once the
//     ROLLBACK (or the lost connection) has ended it, no transaction left open;
//     a killed statement before anything was written is sent once more and the
//     change is stored once;
//   a single write: refused, its failure message and nothing stored; killed,
//     sent once more, success, stored once;
//   held outside a transaction (a read, a single write, a later write of a
//     change of several): what the page told is what the server did: told
//     stored, stored once; told failed, nothing of the held statement stored,
//     also after the hold has ended;
//   never stored twice; the next attempt, with the fault gone, succeeds and
//     stores exactly one change.

#include "infra/db_settings.h"

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class StatementRecorder;
class TestDatabase;

// Every change of a matrix is one row of one test function, and a long change
// takes minutes on a busy machine: more than the five minutes QtTest gives a
// function by default. The suite's own limit (ctest) still applies.
inline const bool kFaultMatrixRowLimit = [] {
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "850000");
    return true;
}();

namespace Faults {

enum class Fault { Refused, Killed, Held };

struct Change {
    QString name;
    bool transaction = false;
    // Every table the change may touch, compared whole before and after.
    QStringList tables;
    // The rows the change starts from (every table it reads or writes).
    std::function<void()> arrange;
    // The page or dialog shown, loaded and filled in, ready for the last tap.
    std::function<bool()> open;
    // The last tap: SUBMIT, SAVE, YES...
    std::function<void()> make;
    // The attempt has ended on screen (not busy any more); when not given, the
    // success text or a failure text has been shown.
    std::function<bool()> ended;
    // How many times the change is stored: 0, 1, 2...; -1 when only part of it
    // is. A change of several single writes (no transaction) is left partly
    // stored by a fault at a later write, as its design has it; the next
    // attempt then completes it.
    std::function<int()> stored;
    // What the page says when the change failed (any of them; one ending in
    // '*' stands for every text that starts with the rest).
    QStringList failureTexts;
    // What it says when stored; empty when it says nothing.
    QString successText;
    // Closes what `open` opened.
    std::function<void()> close;
};

class Matrix {
public:
    // The service must already point at `db` with `limits`; the matrix
    // records what the service sends from now on.
    Matrix(TestDatabase &db, const TimeLimits &limits);
    ~Matrix();

    // Every cell of `change`; the failed cells, one line each.
    QStringList run(const Change &change);
    // change x fault: survived / failed, with the cells not injectable.
    QString report() const;

private:
    struct Cell;
    struct Statement {
        int index;
        QString sql;
        int writesBefore = 0; // writes of the change sent before this one
        bool lastWrite = false;
    };
    QList<Statement> statementsOf(const Change &change, QString *why);
    Cell runCell(const Change &change, const Statement &statement, Fault fault, int startIndex);
    bool attempt(const Change &change, int ms);
    bool nextAttemptStoresOne(const Change &change, int storedBefore, QString *why);
    QStringList snapshot(const QStringList &tables);
    void settle(bool transaction);

    TestDatabase &m_db;
    TimeLimits m_limits;
    std::unique_ptr<StatementRecorder> m_recorder;
    struct Row;
    QList<Row> m_rows;
    int m_partlyStored = 0;
    int m_heldToldStored = 0;
    int m_heldToldFailed = 0;

};

QString faultName(Fault fault);

} // namespace Faults
