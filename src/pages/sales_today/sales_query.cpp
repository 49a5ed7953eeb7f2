/*
 * Builds the SQL for a day's income and patients and turns the sums that come back into display
 * text. A day becomes a window of two moments, which the statements bind as :start and :end; the
 * department chooses the tables. Only fixed table and column names are put into the SQL text,
 * while branch and times travel as bound parameters. Nothing here runs a query or keeps state.
 */
#include "pages/sales_today/sales_query.h"

#include "utils/format.h"

#include <QRegularExpression>

#include <cmath>

namespace SalesQuery {

namespace {

QString recordTable(const QString &department)
{
    return department == QLatin1String("Dental") ? QStringLiteral("TreatmentRecord")
                                                 : QStringLiteral("opticalTreatmentRecord");
}

QVariantMap windowParams(const Window &window)
{
    // The keys must match the :start and :end placeholders in the statements below.
    return {{QStringLiteral("start"), window.start}, {QStringLiteral("end"), window.end}};
}

// Three decimals at most, the trailing zeros and a bare point dropped.
QString trimmed(QString text)
{
    // Without a point the zeros belong to the number, so "1500" stays whole. "1,500.000" loses its
    // zeros and then the point, and "-0.000" ends as "-0", which becomes "0".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

Window dayWindow(const QDate &day)
{
    const QDateTime start = day.startOfDay();
    return {start, start.addSecs(86400)};
}

Statement branchTotals(const QString &department, const Window &window)
{
    // The window is applied inside the subquery, before the join; as a condition on the joined
    // rows it would drop the branches without records, which IFNULL shows as 0.
    return {QStringLiteral("SELECT b.branch, IFNULL(t.total, 0) AS total FROM branches b LEFT JOIN "
                           "(SELECT branch, SUM(amountpaid) AS total FROM %1"
                           " WHERE treatmentdate >= :start AND treatmentdate < :end GROUP BY branch) t"
                           " ON b.branch = t.branch;")
                .arg(recordTable(department)),
            windowParams(window)};
}

Statement dayTotal(const QString &department, const Window &window)
{
    // No join to branches, so records whose branch is no longer listed still count. With no record
    // in the window SUM gives one row without a value.
    return {QStringLiteral("SELECT SUM(amountpaid) AS sum FROM %1 WHERE treatmentdate >= :start AND treatmentdate < :end;")
                .arg(recordTable(department)),
            windowParams(window)};
}

Statement branchPatients(const QString &department, const QString &branch, const Window &window)
{
    const bool dental = department == QLatin1String("Dental");
    QVariantMap params = windowParams(window);
    params.insert(QStringLiteral("branch"), branch);
    return {QStringLiteral("SELECT DISTINCT a.name, %1a.sex, a.birthdate, a.branch, a.PatientID FROM %2 a JOIN %3 b"
                           " ON a.PatientID = b.PatientID WHERE b.branch = :branch"
                           " AND b.treatmentdate >= :start AND b.treatmentdate < :end;")
                .arg(dental ? QStringLiteral("a.ortho, ") : QString(),
                     dental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo"),
                     recordTable(department)),
            params};
}

Statement branchIncome(const QString &department, const QString &branch, const Window &window)
{
    QVariantMap params = windowParams(window);
    params.insert(QStringLiteral("branch"), branch);
    return {QStringLiteral("SELECT SUM(amountpaid) AS sum FROM %1 WHERE branch = :branch"
                           " AND treatmentdate >= :start AND treatmentdate < :end;")
                .arg(recordTable(department)),
            params};
}

QString incomeText(double income)
{
    if (!std::isfinite(income))
        return QStringLiteral("0");
    // 1234.5678 is rounded to "1,234.568", and 1234.5 goes from "1,234.500" to "1,234.5".
    return trimmed(Format::locale().toString(income, 'f', 3));
}

QString incomeText(const std::optional<QString> &sum)
{
    if (!sum)
        return QStringLiteral("0");
    bool ok = false;
    const double income = sum->toDouble(&ok);
    return incomeText(ok ? income : 0.0);
}

QString totalText(const QString &databaseText)
{
    // Text with up to three decimals passes unchanged, so "12.50" keeps its zero.
    // 0.30000000000000004 does not match; it is rounded to "0.300" and trimmed to "0.3".
    static const QRegularExpression clean(QStringLiteral("^-?[0-9]+(\\.[0-9]{1,3})?$"));
    if (clean.match(databaseText).hasMatch())
        return databaseText;
    bool ok = false;
    const double total = databaseText.toDouble(&ok);
    if (!ok || !std::isfinite(total))
        return databaseText;
    return trimmed(QString::number(total, 'f', 3));
}

QStringList branchHeadBranches(const QStringList &dental, const QStringList &optical)
{
    // Dental A, B and optical B, C give A, B, C.
    QStringList branches;
    for (const QString &name : dental + optical)
        if (!branches.contains(name))
            branches << name;
    return branches;
}

} // namespace SalesQuery
