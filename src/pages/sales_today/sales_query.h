#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The statements of "Sales" and of a branch's patients of a day, and how
// their sums are shown, in one place for the pages, their tests and the
// benchmark. Dental reads TreatmentRecord; every other department the
// optical tables.
namespace SalesQuery {

struct Statement {
    QString sql;
    QVariantMap params;
};

// A day as the records are compared with it: from local midnight for 86,400
// seconds (on a day the clock moves, not to the next midnight). The column
// is compared as it is stored, so that the date indexes serve.
struct Window {
    QDateTime start;
    QDateTime end; // excluded
};
Window dayWindow(const QDate &day);

// Every branch with the sum paid on its records of the window (0 without).
Statement branchTotals(const QString &department, const Window &window);
// The sum paid on all records of the window, deleted branches included.
Statement dayTotal(const QString &department, const Window &window);
// The patients with a record at `branch` in the window, each once.
Statement branchPatients(const QString &department, const QString &branch, const Window &window);
// The sum paid at `branch` in the window.
Statement branchIncome(const QString &department, const QString &branch, const Window &window);

// An income in en_US: groups of three, at most three decimals, no trailing
// zeros, never "-0" (1,234.5; 1,500; 0).
QString incomeText(double income);
// The `sum` of an income statement as shown: "0" for no value or one that
// does not read as a number.
QString incomeText(const std::optional<QString> &sum);
// A branch's total as the database wrote it, but a sum carrying the binary
// noise of floating point (0.30000000000000004) with at most three decimals
// and no trailing zeros (0.3).
QString totalText(const QString &databaseText);

// A branch head's branches on "Sales": the dental then the optical list,
// each name once, in its first place.
QStringList branchHeadBranches(const QStringList &dental, const QStringList &optical);

} // namespace SalesQuery
