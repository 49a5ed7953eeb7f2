// The financial summary and the patients of a chart day at the scale of a
// chain where one branch has kept five years of records and the others one.
//
// 20 branches, about 40 records per branch and day in each department and 10
// expenses per branch and day; "Branch 01" holds 2021 to 2025, the others
// 2025 only. Printed side by side, by their medians:
// - the month summary (expenses, dental and optical sums per day) of the
//   five-year branch against the same month of a one-year branch: within 1.5;
// - the dental sums filtered by MONTH() and YEAR() of the column against the
//   page's date range, on the five-year branch: at least 2 slower;
// - a chart day's patients against the same statement with the date indexes
//   ignored: at least 10 faster.

#include "infra/mysql_service.h"
#include "pages/financials/financial_query.h"
#include "pages/sales_today/sales_query.h"
#include "utils/shared_pref/acc_info.h"

#include "median_reporter.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <iostream>
#include <vector>

namespace {

constexpr int kBranches = 20;
constexpr int kRecordsPerBranchDay = 40;
constexpr int kExpensesPerBranchDay = 10;
const QString kDental = QStringLiteral("Dental");
const QString kOldBranch = QStringLiteral("Branch 01");
const QString kNewBranch = QStringLiteral("Branch 07");
constexpr int kMonth = 7;
constexpr int kYear = 2025;
const QDate kDay(2025, 7, 15);

TestDatabase *db = nullptr;

// `perBranchDay` rows a day for every branch through 2025, and as many for
// Branch 01 alone from 2021 to 2024; `row` gives the column values for a
// day expression and a branch expression.
void fillYears(const QString &insert, int perBranchDay, const std::function<QString(QString, QString)> &row)
{
    const int perDay = kBranches * perBranchDay;
    db->exec(insert + row(QStringLiteral("(seq DIV %1)").arg(perDay),
                          QStringLiteral("CONCAT('Branch ', LPAD(1 + seq MOD %1, 2, '0'))").arg(kBranches))
             + QStringLiteral(" FROM seq_0_to_%1").arg(perDay * 365 - 1));
    db->exec(insert + row(QStringLiteral("(CAST(seq DIV %1 AS SIGNED) - 1461)").arg(perBranchDay), QStringLiteral("'Branch 01'"))
             + QStringLiteral(" FROM seq_0_to_%1").arg(perBranchDay * 1461 - 1));
}

void fillDepartment(const QString &patients, const QString &records, const QString &who)
{
    db->exec(QStringLiteral("INSERT INTO %1 (PatientID, name, sex, birthdate, branch) "
                            "SELECT seq, CONCAT('Patient ', seq), IF(seq MOD 2, 'Female', 'Male'),"
                            " DATE '1960-01-01' + INTERVAL (seq MOD 20000) DAY,"
                            " CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0')) FROM seq_1_to_60000")
                 .arg(patients));
    fillYears(QStringLiteral("INSERT INTO %1 (treatmentdate, %2, proce, amountcharged, amountpaid, PatientID,"
                             " subtotaltobal, branch) ")
                  .arg(records, who),
              kRecordsPerBranchDay, [](const QString &day, const QString &branch) {
                  return QStringLiteral("SELECT TIMESTAMP '2025-01-01 08:00:00' + INTERVAL %1 DAY"
                                        " + INTERVAL (seq MOD 600) MINUTE, 'Dr. Cruz', 'Cleaning', 500, 250.5,"
                                        " 1 + seq MOD 60000, 249.5, %2")
                      .arg(day, branch);
              });
}

void fill()
{
    db->exec(QStringLiteral("INSERT INTO branches (branch) SELECT CONCAT('Branch ', LPAD(seq, 2, '0')) FROM seq_1_to_%1")
                 .arg(kBranches));
    fillDepartment(QStringLiteral("patientinfo"), QStringLiteral("TreatmentRecord"), QStringLiteral("dentist"));
    fillDepartment(QStringLiteral("opticalPatientInfo"), QStringLiteral("opticalTreatmentRecord"),
                   QStringLiteral("optometrist"));
    fillYears(QStringLiteral("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) "),
              kExpensesPerBranchDay, [](const QString &day, const QString &branch) {
                  return QStringLiteral("SELECT DATE '2025-01-01' + INTERVAL %1 DAY, 'Supplies', 120.25, 'Rosa', %2")
                      .arg(day, branch);
              });
    db->exec(QStringLiteral("ANALYZE TABLE patientinfo, TreatmentRecord, opticalPatientInfo, opticalTreatmentRecord, expenses"));
}

using Statements = std::vector<SalesQuery::Statement>;

Statements monthSummary(const QString &branch)
{
    return {FinancialQuery::expensesPerDay(branch, kMonth, kYear),
            FinancialQuery::dentalSalesPerDay(branch, kMonth, kYear),
            FinancialQuery::opticalSalesPerDay(branch, kMonth, kYear)};
}

// A chart day's patients with the date indexes of the dental records ignored.
SalesQuery::Statement chartDayIgnoringIndexes()
{
    SalesQuery::Statement s = SalesQuery::branchPatients(kDental, kOldBranch, SalesQuery::dayWindow(kDay));
    const QString hint = QStringLiteral(" IGNORE INDEX (TreatmentRecord_day, TreatmentRecord_branch_day) ");
    s.sql.replace(QStringLiteral("JOIN TreatmentRecord b "), QStringLiteral("JOIN TreatmentRecord b") + hint);
    s.sql.replace(QStringLiteral("FROM TreatmentRecord "), QStringLiteral("FROM TreatmentRecord") + hint);
    return s;
}

struct Case {
    const char *name;
    std::function<Statements()> build;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all{
        {"month summary, five-year branch", [] { return monthSummary(kOldBranch); }},
        {"month summary, one-year branch", [] { return monthSummary(kNewBranch); }},
        {"dental sums by date range, five-year branch",
         [] { return Statements{FinancialQuery::dentalSalesPerDay(kOldBranch, kMonth, kYear)}; }},
        {"dental sums by MONTH() and YEAR(), five-year branch",
         [] { return Statements{FinancialQuery::dentalSalesPerDayByFunctions(kOldBranch, kMonth, kYear)}; }},
        {"chart day's patients",
         [] { return Statements{SalesQuery::branchPatients(kDental, kOldBranch, SalesQuery::dayWindow(kDay))}; }},
        {"chart day's patients, date indexes ignored", [] { return Statements{chartDayIgnoringIndexes()}; }},
    };
    return all;
}

void BM_Case(benchmark::State &state)
{
    const Case &c = cases().at(size_t(state.range(0)));
    const Statements statements = c.build();
    if (c.name == cases().back().name && statements.front().sql
                                             == SalesQuery::branchPatients(kDental, kOldBranch,
                                                                           SalesQuery::dayWindow(kDay)).sql)
        state.SkipWithError("no index hint was placed");
    MySQLService &service = MySQLService::instance();
    for (const auto &s : statements) // warm
        runTask(service.execute(s.sql, s.params));
    for (auto _ : state) {
        for (const auto &s : statements) {
            ResultSet rows = runTask(service.execute(s.sql, s.params));
            if (rows.isEmpty())
                state.SkipWithError("a statement found nothing");
            benchmark::DoNotOptimize(rows);
        }
    }
}

} // namespace

// Interleaved repetitions compared by their medians, so that load from other
// processes falls on every case alike.
BENCHMARK(BM_Case)->DenseRange(0, 5)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    PreferencesStore::openSharedAt(dir.filePath(QStringLiteral("prefs.ini")));
    AccInfo::init();

    TestDatabase database;
    db = &database;
    database.useService();
    std::cout << "filling five years of one branch and one year of " << kBranches - 1 << " others..." << std::endl;
    fill();

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto median = [&reporter](int i) { return reporter.times["BM_Case/" + std::to_string(i)]; };
    auto ratio = [&median](const char *what, int over, int under, const char *target) {
        if (median(over) > 0 && median(under) > 0)
            std::cout << "  " << what << ": " << median(over) / 1e6 << " ms / " << median(under) / 1e6
                      << " ms = " << median(over) / median(under) << " (" << target << ")\n";
    };
    std::cout << "ratios of medians:\n";
    ratio("five-year / one-year month summary", 0, 1, "target at most 1.5");
    ratio("MONTH()/YEAR() / date range", 3, 2, "target at least 2");
    ratio("indexes ignored / chart day's patients", 5, 4, "target at least 10");
    MySQLService::instance().forget();
    return 0;
}
