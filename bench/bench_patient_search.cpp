// The patient list's search at the size of a large chain: 200,000 dental
// patients over 20 branches. The search is "name LIKE '%text%'", which no
// index can serve: the server reads patients from the newest down until it
// has a page of fifty matches. A common name fills the page after a few
// hundred rows; a rare one makes it read the whole table. Both beside the
// unsearched first page, for "All" and for one branch. No target: the
// statement is the list's own; the figures say what a user waits.

#include "infra/mysql_service.h"
#include "pages/all_patients.h"

#include "median_reporter.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kPatients = 200000;
constexpr int kBranches = 20;
constexpr int kRareCount = 10;
const QString kCommonName = QStringLiteral("Maria");  // one patient in eight
const QString kRareName = QStringLiteral("Evangelista"); // ten patients in all

TestDatabase *db = nullptr;

QString branchOf(int kase)
{
    return kase == 0 ? PatientListQuery::allBranches : QStringLiteral("Branch 07");
}

void fill()
{
    QStringList branches;
    for (int b = 1; b <= kBranches; ++b)
        branches << QStringLiteral("('Branch %1')").arg(b, 2, 10, QLatin1Char('0'));
    db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ") + branches.join(QStringLiteral(", ")));
    // The first names run independently of the branches (a name in every
    // eighth patient is as common in every branch); the rare surname falls
    // on patients spread evenly over the table.
    db->exec(QStringLiteral(
                 "INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, mobilenumber, ortho, branch) "
                 "SELECT seq, CONCAT(ELT(1 + (seq DIV 3) MOD 8, 'Maria', 'Jose', 'Ana', 'Juan', 'Liza', 'Ramon', 'Rosa', "
                 "'Carlos'), ' ', IF(seq MOD %1 = 7, 'Evangelista',"
                 " ELT(1 + (seq DIV 8) MOD 6, 'Santos', 'Reyes', 'Cruz', 'Garcia', 'Lim', 'Tan')), ' ', seq),"
                 " 'Nick', IF(seq MOD 2, 'Female', 'Male'), DATE '1950-01-01' + INTERVAL (seq MOD 25000) DAY,"
                 " CONCAT('0917', LPAD(seq, 7, '0')), IF(seq MOD 4 = 0, 'O', 'N-O'),"
                 " IF(seq MOD 7 = 0,"
                 "    CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0'), '/Branch ', LPAD(1 + (seq + 3) MOD 20, 2, '0')),"
                 "    CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0'))) "
                 "FROM seq_1_to_%2")
                 .arg(kPatients / kRareCount)
                 .arg(kPatients));
    db->exec(QStringLiteral("ANALYZE TABLE patientinfo"));
}

void runFirstPage(benchmark::State &state, const std::optional<QString> &search)
{
    const PatientListQuery::Statement statement =
        PatientListQuery::build(QStringLiteral("Dental"), branchOf(int(state.range(0))), {}, search);
    MySQLService &service = MySQLService::instance();
    qsizetype rows = runTask(service.execute(statement.sql, statement.params)).rows.size(); // warm
    for (auto _ : state) {
        const ResultSet page = runTask(service.execute(statement.sql, statement.params), 60000);
        rows = page.rows.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["rows"] = double(rows);
}

void BM_FirstPage(benchmark::State &state)
{
    runFirstPage(state, std::nullopt);
}

void BM_SearchCommon(benchmark::State &state)
{
    runFirstPage(state, kCommonName);
}

void BM_SearchRare(benchmark::State &state)
{
    runFirstPage(state, kRareName);
}

} // namespace

// Arg 0: all branches (as an admin sees them); 1: one branch of 20.
#define SEARCH_BENCH(name) \
    BENCHMARK(name)->Arg(0)->Arg(1)->MinTime(0.3)->UseRealTime()->Unit(benchmark::kMillisecond) \
        ->Repetitions(5)->ReportAggregatesOnly(true)
SEARCH_BENCH(BM_FirstPage);
SEARCH_BENCH(BM_SearchCommon);
SEARCH_BENCH(BM_SearchRare);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    TestDatabase database;
    db = &database;
    database.useService();
    std::printf("filling %d patients over %d branches...\n", kPatients, kBranches);
    std::fflush(stdout);
    fill();

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Reported in milliseconds; the reporter keeps them in that unit.
    for (int kase = 0; kase < 2; ++kase) {
        const std::string arg = "/" + std::to_string(kase);
        const double plain = reporter.times["BM_FirstPage" + arg];
        const double common = reporter.times["BM_SearchCommon" + arg];
        const double rare = reporter.times["BM_SearchRare" + arg];
        std::printf("%s, first page of 50 (medians): unsearched %.2f ms, \"%s\" %.2f ms (%.1fx), \"%s\" %.2f ms (%.1fx)\n",
                    kase == 0 ? "All branches" : "One branch of 20", plain, qPrintable(kCommonName), common,
                    plain > 0 ? common / plain : 0.0, qPrintable(kRareName), rare, plain > 0 ? rare / plain : 0.0);
    }
    MySQLService::instance().forget();
    return 0;
}
