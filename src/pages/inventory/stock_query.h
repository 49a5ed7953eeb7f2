#pragma once

#include "infra/result_set.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The statements of the lens and frame stock pages, built in one place for
// the pages, their tests and the benchmark. Stock rows carry one branch name
// each and are matched by `branch = :branch` as written.
namespace StockQuery {

struct Statement {
    QString sql;
    QVariantMap params;
};

// What differs between the two stock tables for the statements both pages share.
struct Table {
    QString name;         // opticalInventoryLens
    QString columns;      // the listed columns, in the table's order
    QString idColumn;     // LensID
    QString idParam;      // lensID
    QString searchColumn; // grade
};

const Table &lenses();
const Table &frames();

// Every row of a branch, in the database's order.
Statement list(const Table &table, const QString &branch);
// The rows whose search column contains `typed`; "%" and "_" in it stay wildcards.
Statement search(const Table &table, const QString &branch, const QString &typed);
// The edit: the quantity of one row of one branch, replaced.
Statement setQuantity(const Table &table, qint64 id, const QString &branch, int quantity);
Statement remove(const Table &table, qint64 id, const QString &branch);

// Typed numbers. Blanks around them are ignored; blanks alone do not read.
// A quantity is whole ASCII digits with an optional leading minus and fits
// 32 bits; a price has no minus and reads as Format::parseMoney reads it.
std::optional<int> readQuantity(const QString &typed);
std::optional<double> readPrice(const QString &typed);

// The count of an add's first statement; none when it does not read.
std::optional<qint64> readCount(const ResultSet &counted);

// The add rule as the three statements of a key: the count, then `raise`
// when the key is held or `insert` when it is not.
struct AddRule {
    Statement count;
    Statement raise;
    Statement insert;
};
// Runs the rule; `held`, when given, tells which of the two it sent.
// Throws when a statement failed or the count did not read.
QCoro::Task<void> applyAddRule(AddRule rule, bool *held = nullptr);
// One statement as a stored change's store step.
QCoro::Task<void> send(Statement statement);

// The add rule: count the rows of the key; none: insert a row; else add the
// quantity to every row of the key and change nothing else.
struct LensEntry {
    QString type;  // lens type text
    QString grade; // lens grade text
    QString branch;
    int quantity = 0;
    double price = 0;
};
Statement countLens(const LensEntry &entry);
Statement addToLens(const LensEntry &entry);
Statement insertLens(const LensEntry &entry);
AddRule lensAdd(const LensEntry &entry);

struct FrameEntry {
    QString brand;
    QString frameNumber; // exactly as typed
    QString type;
    QString branch;
    int quantity = 0;
    double price = 0;
};
Statement countFrame(const FrameEntry &entry);
Statement addToFrame(const FrameEntry &entry);
Statement insertFrame(const FrameEntry &entry);
AddRule frameAdd(const FrameEntry &entry);

} // namespace StockQuery
