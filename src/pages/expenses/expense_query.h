#pragma once

#include "utils/data_table.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The statements of the expenses page and what it makes of their rows, in one
// place for the page, its tests and the benchmark.
namespace ExpenseQuery {

struct Statement {
    QString sql;
    QVariantMap params;
};

// The first day of `month`'s month and of the next one, as "yyyy-MM-dd".
struct MonthRange {
    QString start;
    QString end; // excluded
};
MonthRange monthRange(const QDate &month);

Statement branches();
// The expenses of a branch dated within the month of `month`.
Statement load(const QString &branch, const QDate &month);
Statement add(const QString &date, const QString &purpose, double amount, const QString &addedBy,
              const QString &branch);
Statement remove(qint64 expenseId);

// What a load shows: for every role, the sum of the rows dated `today`
// (over all the month's rows); for an Admin every row, for the others only
// those of `today`; newest day first, and within a day the last entered
// first. A row whose date or amount does not read is listed for an Admin
// but never summed; the other roles never see it.
struct Shown {
    QList<DataTable::Row> rows;
    double todayTotal = 0;
};
Shown shown(const QList<DataTable::Row> &loaded, const QDate &today, bool admin);

// "Today: " and the total with two decimals (1250.00).
QString todayText(double total);

} // namespace ExpenseQuery
