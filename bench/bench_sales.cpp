// The sales of the day, a branch's patients of a day and the expenses of a
// month at the scale of a year of a busy chain.
//
// 20 branches; one year of records, about 40 per branch and day in each
// department, and 10 expenses per branch and day. Each statement the pages build runs side
// by side with the same statement told to ignore the date indexes: the
// pages' own must be at least ten times faster.

#include "infra/mysql_service.h"
#include "pages/expenses/expense_query.h"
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
#include <map>

namespace {

// The row counts follow from these: 20 x 40 = 800 records a day in each department, 292,000 over
// the year, and 20 x 10 x 365 = 73,000 expenses. The fill statements spell the branch count out as
// MOD 20, so changing kBranches alone would leave the rows spread over the old twenty names.
constexpr int kBranches = 20;
constexpr int kRecordsPerBranchDay = 40;
constexpr int kExpensesPerBranchDay = 10;
constexpr int kDays = 365;
const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");
// Must match a name the fill generates, zero-padded to two digits: a seq whose MOD 20 is 6 gives
// Branch 07.
const QString kBranch = QStringLiteral("Branch 07");
// Has to lie in the filled year, 2025-01-01 to 2025-12-31, or the statements find no rows and the
// runs are marked as errors.
const QDate kDay(2025, 7, 15);

// Borrowed from main's local database; it must be set before fill() runs.
TestDatabase *db = nullptr;

// The two departments share one layout, so only the table names and the column holding the
// practitioner (who) differ.
void fillDepartment(const QString &patients, const QString &records, const QString &who)
{
    db->exec(QStringLiteral(
        "INSERT INTO %1 (PatientID, name, sex, birthdate, branch) "
        "SELECT seq, CONCAT('Patient ', seq), IF(seq MOD 2, 'Female', 'Male'),"
        " DATE '1960-01-01' + INTERVAL (seq MOD 20000) DAY,"
        " CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0')) FROM seq_1_to_60000")
                 .arg(patients));
    const int perDay = kBranches * kRecordsPerBranchDay;
    // seq DIV 800 picks the day and seq MOD 600 a minute from 08:00 to 17:59, so no record slips
    // into the next day. The last seq, 291,999, falls on day 364, which is December 31. Patient
    // numbers wrap within 1 to 60,000, so each record has its patient. A record's branch differs
    // from its patient's: seq 6 is in Branch 07 but belongs to patient 7 of Branch 08.
    db->exec(QStringLiteral(
                 "INSERT INTO %1 (treatmentdate, %2, proce, amountcharged, amountpaid, PatientID,"
                 " subtotaltobal, branch) "
                 "SELECT TIMESTAMP '2025-01-01 08:00:00' + INTERVAL (seq DIV %3) DAY + INTERVAL (seq MOD 600) MINUTE,"
                 " 'Dr. Cruz', 'Cleaning', 500, 250.5, 1 + seq MOD 60000, 249.5,"
                 " CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0')) FROM seq_0_to_%4")
                 .arg(records, who)
                 .arg(perDay)
                 .arg(perDay * kDays - 1));
}

void fill()
{
    db->exec(QStringLiteral("INSERT INTO branches (branch) SELECT CONCAT('Branch ', LPAD(seq, 2, '0')) FROM seq_1_to_%1")
                 .arg(kBranches));
    fillDepartment(QStringLiteral("patientinfo"), QStringLiteral("TreatmentRecord"), QStringLiteral("dentist"));
    fillDepartment(QStringLiteral("opticalPatientInfo"), QStringLiteral("opticalTreatmentRecord"),
                   QStringLiteral("optometrist"));
    const int expensesPerDay = kBranches * kExpensesPerBranchDay;
    // Same scheme with 200 rows a day: any 200 consecutive seq values hold each branch ten times.
    db->exec(QStringLiteral("INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) "
                            "SELECT DATE '2025-01-01' + INTERVAL (seq DIV %1) DAY, 'Supplies', 120.25, 'Rosa',"
                            " CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0')) FROM seq_0_to_%2")
                 .arg(expensesPerDay)
                 .arg(expensesPerDay * kDays - 1));
    // Refreshes the optimizer's statistics after the bulk inserts, so that its choice of index
    // rests on the filled tables.
    db->exec(QStringLiteral("ANALYZE TABLE patientinfo, TreatmentRecord, opticalPatientInfo, opticalTreatmentRecord, expenses"));
}

// A case's position in the list is the benchmark argument that selects it; the name appears only
// in the closing report.
struct Case {
    const char *name;
    std::function<SalesQuery::Statement()> build;
};

// Repacks the expense statement into the sales type, so that one list and one runner serve both.
SalesQuery::Statement expensesMonth()
{
    const ExpenseQuery::Statement s = ExpenseQuery::load(kBranch, kDay);
    return {s.sql, s.params};
}

// Both registrations run arguments 0 to 8, one for each of the nine entries. A tenth entry needs
// both ranges raised, or it never runs and the report leaves it out.
const std::vector<Case> &cases()
{
    static const std::vector<Case> all{
        {"sales branch rows", [] { return SalesQuery::branchTotals(kDental, SalesQuery::dayWindow(kDay)); }},
        {"sales day total", [] { return SalesQuery::dayTotal(kDental, SalesQuery::dayWindow(kDay)); }},
        {"branch day patients",
         [] { return SalesQuery::branchPatients(kDental, kBranch, SalesQuery::dayWindow(kDay)); }},
        {"branch day income", [] { return SalesQuery::branchIncome(kDental, kBranch, SalesQuery::dayWindow(kDay)); }},
        {"expenses month of a branch", expensesMonth},
        {"optical: sales branch rows", [] { return SalesQuery::branchTotals(kOptical, SalesQuery::dayWindow(kDay)); }},
        {"optical: sales day total", [] { return SalesQuery::dayTotal(kOptical, SalesQuery::dayWindow(kDay)); }},
        {"optical: branch day patients",
         [] { return SalesQuery::branchPatients(kOptical, kBranch, SalesQuery::dayWindow(kDay)); }},
        {"optical: branch day income",
         [] { return SalesQuery::branchIncome(kOptical, kBranch, SalesQuery::dayWindow(kDay)); }},
    };
    return all;
}

// The same statement with the date indexes of its tables ignored.
QString withoutDateIndexes(QString sql)
{
    for (const QString &table : {QStringLiteral("TreatmentRecord"), QStringLiteral("opticalTreatmentRecord")}) {
        const QString hint = QStringLiteral(" IGNORE INDEX (%1_day, %1_branch_day) ").arg(table);
        // The match needs FROM directly before the name and a space after it, so the pass for
        // TreatmentRecord does not touch opticalTreatmentRecord.
        sql.replace(QStringLiteral("FROM %1 ").arg(table), QStringLiteral("FROM ") + table + hint);
        // An index hint goes after the table's alias, hence the separate replacement that keeps b
        // in front of it.
        sql.replace(QStringLiteral("JOIN %1 b ").arg(table), QStringLiteral("JOIN ") + table + QStringLiteral(" b") + hint);
    }
    sql.replace(QStringLiteral("FROM expenses\n"),
                QStringLiteral("FROM expenses IGNORE INDEX (expenses_branch_day, expenses_day)\n"));
    return sql;
}

void runStatement(benchmark::State &state, bool ignoreIndexes)
{
    const SalesQuery::Statement statement = cases().at(size_t(state.range(0))).build();
    const QString sql = ignoreIndexes ? withoutDateIndexes(statement.sql) : statement.sql;
    // The hints depend on the exact text of the statements. If none matched, both sides would time
    // the same SQL and the ratio would mean nothing.
    if (ignoreIndexes && sql == statement.sql)
        state.SkipWithError("no index hint was placed");
    MySQLService &service = MySQLService::instance();
    runTask(service.execute(sql, statement.params)); // warm
    for (auto _ : state) {
        ResultSet rows = runTask(service.execute(sql, statement.params));
        // Keeps a window or branch that matches no rows from passing as a very fast statement.
        if (rows.isEmpty())
            state.SkipWithError("the statement found nothing");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_Page(benchmark::State &state)
{
    runStatement(state, false);
}

void BM_IgnoringDateIndexes(benchmark::State &state)
{
    runStatement(state, true);
}
} // namespace

// Interleaved repetitions compared by their medians, so that load from other
// processes falls on both sides alike.
BENCHMARK(BM_Page)->DenseRange(0, 8)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
// These settings must stay equal to BM_Page's for the medians to be comparable. Real time is used
// because the work is mostly waiting for the server, which this process's CPU time would miss.
BENCHMARK(BM_IgnoringDateIndexes)
    ->DenseRange(0, 8)
    ->MinTime(0.3)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Test mode and the temporary directory keep the run away from the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    PreferencesStore::openSharedAt(dir.filePath(QStringLiteral("prefs.ini")));
    AccInfo::init();

    TestDatabase database;
    db = &database;
    database.useService();
    std::cout << "filling a year of records and expenses for " << kBranches << " branches..." << std::endl;
    fill();

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << "median with the date indexes ignored / median of the page's own (target at least 10):\n";
    for (size_t i = 0; i < cases().size(); ++i) {
        // The keys are built from the benchmark function names and the case index, so renaming
        // either function breaks the look-up.
        const double own = reporter.times["BM_Page/" + std::to_string(i)];
        const double ignoring = reporter.times["BM_IgnoringDateIndexes/" + std::to_string(i)];
        // A case without a time on both sides, such as one filtered out on the command line, is
        // left out, which also avoids dividing by zero. Times are in nanoseconds: 2,000,000
        // against 30,000,000 prints 2 ms vs 30 ms, ratio 15.
        if (own > 0 && ignoring > 0)
            std::cout << "  " << cases()[i].name << ": " << own / 1e6 << " ms vs " << ignoring / 1e6
                      << " ms, ratio " << ignoring / own << "\n";
    }
    // Done while the application and the test database still exist, since both are destroyed when
    // main returns.
    MySQLService::instance().forget();
    return 0;
}
