#pragma once

#include "dto/day_records.h"
#include "infra/result_set.h"
#include "pages/sales_today/sales_query.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The statements of the financial summary and the figures it makes of their
// rows, in one place for the page, its tests and the benchmark.
namespace FinancialQuery {

using Statement = SalesQuery::Statement;

inline const QString monthPattern = QStringLiteral("MMMM yyyy");

// Every branch, for every role but a branch head.
Statement branches();

// The sums per day of the month `month` (1 to 12) of `year` at `branch`,
// columns `day` and `total`, by day ascending. The month is a range of the
// stored column, so that the (branch, date) indexes serve.
Statement expensesPerDay(const QString &branch, int month, int year);
Statement dentalSalesPerDay(const QString &branch, int month, int year);
Statement opticalSalesPerDay(const QString &branch, int month, int year);
// The same sums tested with MONTH() and YEAR() of the column, for the
// benchmark beside the range form.
Statement dentalSalesPerDayByFunctions(const QString &branch, int month, int year);

// The rows of a per-day statement; none when a day or a total does not
// read as a number.
std::optional<QList<RawSales>> salesOf(const ResultSet &rows);
std::optional<QList<ExpensesRecords>> expensesOf(const ResultSet &rows);

// "PHP " and two decimals, no grouping: PHP 1234.50, PHP -250.00, PHP 0.00.
QString moneyText(double amount);

// A month's figures as the summary and its chart show them.
struct Figures {
    QList<RawSales> totalSales; // per day in dental or optical, zero days included
    QList<RawSales> revenue;    // per sale day, its total less its expenses
    double highestSale = 0;     // the largest daily total, 0 without
    QString dentalSalesString;
    QString opticalSalesString;
    QString totalSalesString;
    QString expensesString;
    QString revenueString; // all sales less all expenses, days without sales included
};
Figures figures(const QList<RawSales> &dental, const QList<RawSales> &optical,
                const QList<ExpensesRecords> &expenses);

// The days of the month holding `month` (28 to 31).
int lastDay(const QDate &month);
// The first day of the month a "MMMM yyyy" text names; none when it does not read.
std::optional<QDate> monthOf(const QString &monthText);

} // namespace FinancialQuery
