/*
 * Builds the SQL statements of the expenses page as text with named parameters, and turns loaded
 * rows into the list and the sum to show. Nothing here runs a statement or keeps state: the caller
 * executes what it gets and hands the rows, the day and the role to the filter. A month is
 * selected in SQL by a half-open range, while the single day is picked out afterwards in memory.
 */
#include "pages/expenses/expense_query.h"

#include "utils/format.h"

#include <algorithm>
#include <cmath>

namespace ExpenseQuery {

namespace {

const QString kDatePattern = QStringLiteral("yyyy-MM-dd");

std::optional<QDate> dateOf(const DataTable::Row &row)
{
    // The first ten characters are parsed, so "2024-03-05 14:30:00" gives 5 March 2024; an empty
    // or missing value gives no date.
    const QDate day = QDate::fromString(row.value(QStringLiteral("expenseDate")).left(10), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

std::optional<double> amountOf(const DataTable::Row &row)
{
    bool ok = false;
    const double amount = row.value(QStringLiteral("amount")).toDouble(&ok);
    return ok && std::isfinite(amount) ? std::optional<double>(amount) : std::nullopt;
}

} // namespace

MonthRange monthRange(const QDate &month)
{
    const QDate first(month.year(), month.month(), 1);
    // addMonths carries into the next year: any day of December 2024 gives 2024-12-01 and
    // 2025-01-01.
    return {first.toString(kDatePattern), first.addMonths(1).toString(kDatePattern)};
}

Statement branches()
{
    return {QStringLiteral("SELECT * FROM branches;"), {}};
}

Statement load(const QString &branch, const QDate &month)
{
    const MonthRange range = monthRange(month);
    return {QStringLiteral("SELECT expenseId, expenseDate, purpose, amount, addedBy, branch\n"
                           "FROM expenses\n"
                           "WHERE branch = :branch\n"
                           "AND expenseDate >= :startDate\n"
                           "AND expenseDate < :endDate\n"),
            {{QStringLiteral("branch"), branch},
             {QStringLiteral("startDate"), range.start},
             {QStringLiteral("endDate"), range.end}}};
}

Statement add(const QString &date, const QString &purpose, double amount, const QString &addedBy,
              const QString &branch)
{
    return {QStringLiteral("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) VALUES (:date, "
                           ":purpose, :amount, :addedBy, :branch);"),
            {{QStringLiteral("date"), date},
             {QStringLiteral("purpose"), purpose},
             {QStringLiteral("amount"), amount},
             {QStringLiteral("addedBy"), addedBy},
             {QStringLiteral("branch"), branch}}};
}

Statement remove(qint64 expenseId)
{
    return {QStringLiteral("DELETE FROM expenses WHERE expenseId = :expenseId;"),
            {{QStringLiteral("expenseId"), expenseId}}};
}

Shown shown(const QList<DataTable::Row> &loaded, const QDate &today, bool admin)
{
    Shown result;
    for (const DataTable::Row &row : loaded) {
        const std::optional<QDate> day = dateOf(row);
        const std::optional<double> amount = amountOf(row);
        const bool readable = day && amount;
        if (readable && *day == today)
            result.todayTotal += *amount;
        if (admin || (readable && *day == today))
            result.rows << row;
    }
    // Rows without a readable date go last.
    std::stable_sort(result.rows.begin(), result.rows.end(), [](const DataTable::Row &a, const DataTable::Row &b) {
        // An invalid QDate is less than every valid one, so newest first puts it at the end.
        const QDate dayA = dateOf(a).value_or(QDate());
        const QDate dayB = dateOf(b).value_or(QDate());
        if (dayA != dayB)
            return dayA > dayB;
        // Ids are compared as numbers, because as text "9" would rank above "10".
        return a.value(QStringLiteral("expenseId")).toLongLong() > b.value(QStringLiteral("expenseId")).toLongLong();
    });
    return result;
}

QString todayText(double total)
{
    const double rounded = Format::roundMoney(total);
    // No "-0.00" for a sum that rounds to nothing.
    return QStringLiteral("Today: ") + QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

} // namespace ExpenseQuery
