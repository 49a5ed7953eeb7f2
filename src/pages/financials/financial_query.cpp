/*
 * Builds the SQL of the money pages and turns the answers into daily records, totals and texts. A
 * statement goes out with its values bound by name; its answer comes back through salesOf or
 * expensesOf, which accept the rows as a whole or not at all. The three lists then meet in
 * figures, which merges them by day. Nothing here keeps state or runs a query, so the callers
 * decide when and in what order to send.
 */
#include "pages/financials/financial_query.h"

#include "utils/format.h"
#include "utils/line_chart.h"

#include <QMap>

#include <cmath>

namespace FinancialQuery {

namespace {

// Table and column names are written into the text because SQL cannot bind identifiers; the values
// stay bound. The upper bound is exclusive, so a last day with a time of day still counts: month
// 12 of 2024 runs from 2024-12-01 up to, not including, 2025-01-01.
Statement perDay(const QString &table, const QString &dateColumn, const QString &amountColumn, const QString &branch,
                 int month, int year)
{
    return {QStringLiteral("SELECT DAY(%2) AS day, SUM(%3) AS total FROM %1 WHERE branch = :branch"
                           " AND %2 >= MAKEDATE(:year, 1) + INTERVAL (:month - 1) MONTH"
                           " AND %2 < MAKEDATE(:year, 1) + INTERVAL :month MONTH"
                           " GROUP BY DAY(%2) ORDER BY day ASC;")
                .arg(table, dateColumn, amountColumn),
            {{QStringLiteral("branch"), branch}, {QStringLiteral("month"), month}, {QStringLiteral("year"), year}}};
}

// One bad row rejects the whole answer, so a partial month cannot pass for a full one. A missing
// value becomes an empty text, which fails to read as a number. An answer without rows gives an
// empty list, which is a valid month of nothing.
template <typename Record>
std::optional<QList<Record>> recordsOf(const ResultSet &rows)
{
    QList<Record> records;
    for (const ResultRow &row : rows.rows) {
        bool dayRead = false;
        bool totalRead = false;
        const int day = row.value(QStringLiteral("day")).value_or(QString()).toInt(&dayRead);
        const double total = row.value(QStringLiteral("total")).value_or(QString()).toDouble(&totalRead);
        if (!dayRead || !totalRead || !std::isfinite(total))
            return std::nullopt;
        records << Record{day, total};
    }
    return records;
}

template <typename Record>
double sumOf(const QList<Record> &records)
{
    double sum = 0;
    for (const Record &record : records)
        sum += record.amount.value_or(0);
    return sum;
}

} // namespace

Statement branches()
{
    return {QStringLiteral("SELECT * FROM branches;"), {}};
}

Statement expensesPerDay(const QString &branch, int month, int year)
{
    return perDay(QStringLiteral("expenses"), QStringLiteral("expenseDate"), QStringLiteral("amount"), branch, month,
                  year);
}

Statement dentalSalesPerDay(const QString &branch, int month, int year)
{
    return perDay(QStringLiteral("TreatmentRecord"), QStringLiteral("treatmentdate"), QStringLiteral("amountpaid"),
                  branch, month, year);
}

Statement opticalSalesPerDay(const QString &branch, int month, int year)
{
    return perDay(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("treatmentdate"),
                  QStringLiteral("amountpaid"), branch, month, year);
}

Statement dentalSalesPerDayByFunctions(const QString &branch, int month, int year)
{
    return {QStringLiteral("SELECT DAY(treatmentdate) AS day, SUM(amountpaid) AS total FROM TreatmentRecord"
                           " WHERE branch = :branch AND MONTH(treatmentdate) = :month AND YEAR(treatmentdate) = :year"
                           " GROUP BY DAY(treatmentdate) ORDER BY day ASC;"),
            {{QStringLiteral("branch"), branch}, {QStringLiteral("month"), month}, {QStringLiteral("year"), year}}};
}

std::optional<QList<RawSales>> salesOf(const ResultSet &rows)
{
    return recordsOf<RawSales>(rows);
}

std::optional<QList<ExpensesRecords>> expensesOf(const ResultSet &rows)
{
    return recordsOf<ExpensesRecords>(rows);
}

QString moneyText(double amount)
{
    return QStringLiteral("PHP ") + LineChart::twoDecimals(amount);
}

// Days come from the sales alone. With dental 100 on day 3, optical 50 on day 3 and 200 on day 5,
// and expenses of 30 on day 3 and 70 on day 4, totalSales is 150 and 200, revenue is 120 and 200,
// and day 4 has no entry. revenueString still takes off all 100 spent: PHP 250.00.
Figures figures(const QList<RawSales> &dental, const QList<RawSales> &optical,
                const QList<ExpensesRecords> &expenses)
{
    QMap<int, double> perDay; // ordered by day
    for (const RawSales &sale : dental + optical)
        perDay[sale.day.value_or(0)] += sale.amount.value_or(0);
    QMap<int, double> spent;
    for (const ExpensesRecords &expense : expenses)
        spent[expense.day.value_or(0)] += expense.amount.value_or(0);

    Figures f;
    bool first = true;
    for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
        f.totalSales << RawSales{it.key(), it.value()};
        f.revenue << RawSales{it.key(), it.value() - spent.value(it.key(), 0)};
        // The first day is taken as it is, since a start from 0 would win over a month of negative
        // totals: -50 and -20 must give -20.
        f.highestSale = first ? it.value() : std::max(f.highestSale, it.value());
        first = false;
    }
    const double sales = sumOf(f.totalSales);
    const double spentInMonth = sumOf(expenses);
    f.dentalSalesString = moneyText(sumOf(dental));
    f.opticalSalesString = moneyText(sumOf(optical));
    f.totalSalesString = moneyText(sales);
    f.expensesString = moneyText(spentInMonth);
    f.revenueString = moneyText(sales - spentInMonth);
    return f;
}

int lastDay(const QDate &month)
{
    // Goes to the first of the next month and one day back, so leap years need no case: February
    // 2024 gives March 1, then 29.
    return QDate(month.year(), month.month(), 1).addMonths(1).addDays(-1).day();
}

std::optional<QDate> monthOf(const QString &monthText)
{
    const std::optional<QDate> read = Format::parseDate(monthText, monthPattern);
    if (!read)
        return std::nullopt;
    return QDate(read->year(), read->month(), 1);
}

} // namespace FinancialQuery
