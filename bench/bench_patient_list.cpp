// The patient list and the record viewer at the scale of a busy chain.
//
// 200,000 dental patients spread over 20 branches (every seventh patient in
// two). The list reads fifty at a time by keyset (PatientID below the last id
// seen), with the statements the page itself builds: the 100th page of a
// branch must cost no more than 1.5 times the first, and at least ten times
// less than the same page read with OFFSET. Opening the record viewer of a patient with 500
// records must stay within twice the time for a patient with 5.

#include "infra/mysql_service.h"
#include "pages/all_patients.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/records_table.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

namespace {

constexpr int kPatients = 200000;
constexpr int kBranches = 20;
constexpr int kPage = 100;
const QString kBranch = QStringLiteral("Branch 07");

TestDatabase *db = nullptr;
// The last PatientID of page 99, per case (a branch, then "All").
qint64 lastIdBefore[2] = {0, 0};
constexpr int kManyRecords = 1;
constexpr int kFewRecords = 2;

QString branchOf(int kase)
{
    return kase == 0 ? kBranch : PatientListQuery::allBranches;
}

void fill()
{
    QStringList branches;
    for (int b = 1; b <= kBranches; ++b)
        branches << QStringLiteral("('Branch %1')").arg(b, 2, 10, QLatin1Char('0'));
    db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ") + branches.join(QStringLiteral(", ")));
    db->exec(QStringLiteral(
        "INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, mobilenumber, ortho, branch) "
        "SELECT seq, CONCAT(ELT(1 + seq MOD 8, 'Maria', 'Jose', 'Ana', 'Juan', 'Liza', 'Ramon', 'Rosa', 'Carlos'),"
        " ' ', ELT(1 + (seq DIV 8) MOD 6, 'Santos', 'Reyes', 'Cruz', 'Garcia', 'Lim', 'Tan'), ' ', seq),"
        " 'Nick', IF(seq MOD 2, 'Female', 'Male'), DATE '1950-01-01' + INTERVAL (seq MOD 25000) DAY,"
        " CONCAT('0917', LPAD(seq, 7, '0')), IF(seq MOD 4 = 0, 'O', 'N-O'),"
        " IF(seq MOD 7 = 0,"
        "    CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0'), '/Branch ', LPAD(1 + (seq + 3) MOD 20, 2, '0')),"
        "    CONCAT('Branch ', LPAD(1 + seq MOD 20, 2, '0'))) "
        "FROM seq_1_to_200000"));
    // Two patients to open: one with 500 records, one with 5.
    const QString records = QStringLiteral(
        "INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged, amountpaid, PatientID,"
        " subtotaltobal, branch) "
        "SELECT TIMESTAMP '2020-01-01 09:00:00' + INTERVAL seq DAY, 'Dr. Cruz',"
        " IF(seq MOD 5 = 0, CONCAT('Extraction and bone graft of the lower left molar, follow-up visit number ',"
        " seq, ' with panoramic X-ray and prescription'), CONCAT('Cleaning ', seq)),"
        " 1500, 200.5, %1, 1299.5, 'Branch 01' FROM seq_1_to_%2");
    db->exec(records.arg(kManyRecords).arg(500));
    db->exec(records.arg(kFewRecords).arg(5));
    db->exec(QStringLiteral("INSERT INTO PatientBalances VALUES (%1, 649750), (%2, 6497.5)")
                 .arg(kManyRecords)
                 .arg(kFewRecords));
    db->exec(QStringLiteral("ANALYZE TABLE patientinfo, TreatmentRecord"));

    for (int kase = 0; kase < 2; ++kase) {
        PatientListQuery::Statement first = PatientListQuery::build(QStringLiteral("Dental"), branchOf(kase), {}, {});
        QString sql = first.sql;
        sql.replace(QStringLiteral("LIMIT :limit\n"), QStringLiteral("LIMIT 1 OFFSET %1\n").arg((kPage - 1) * 50 - 1));
        first.params.remove(QStringLiteral("limit"));
        lastIdBefore[kase] = runTask(MySQLService::instance().execute(sql, first.params))
                                 .first()
                                 .text(QStringLiteral("PatientID"))
                                 .toLongLong();
    }
}

void runPage(benchmark::State &state, const PatientListQuery::Statement &statement)
{
    MySQLService &service = MySQLService::instance();
    runTask(service.execute(statement.sql, statement.params)); // warm
    for (auto _ : state) {
        ResultSet rows = runTask(service.execute(statement.sql, statement.params));
        if (rows.rows.size() != 50)
            state.SkipWithError("a page is fifty rows");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_FirstPage(benchmark::State &state)
{
    runPage(state, PatientListQuery::build(QStringLiteral("Dental"), branchOf(int(state.range(0))), {}, {}));
}

void BM_KeysetPage100(benchmark::State &state)
{
    const int kase = int(state.range(0));
    runPage(state, PatientListQuery::build(QStringLiteral("Dental"), branchOf(kase), lastIdBefore[kase], {}));
}

void BM_OffsetPage100(benchmark::State &state)
{
    // The first page's statement with an offset instead of the keyset.
    PatientListQuery::Statement statement =
        PatientListQuery::build(QStringLiteral("Dental"), branchOf(int(state.range(0))), {}, {});
    statement.sql.replace(QStringLiteral("LIMIT :limit\n"), QStringLiteral("LIMIT :limit OFFSET :offset\n"));
    statement.params.insert(QStringLiteral("offset"), (kPage - 1) * 50);
    runPage(state, statement);
}

// From the viewer's creation until its table holds the records.
void openViewer(int patientId, int records, benchmark::State &state)
{
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(patientId));
    auto once = [&]() {
        auto *viewer = new ViewRecord;
        while (viewer->state()->isLoading || viewer->state()->branchChoices.isEmpty()) {
            if (viewer->loadFailed()) {
                state.SkipWithError("the viewer failed to load");
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        if (viewer->recordsTable()->model()->rowCount() != records)
            state.SkipWithError("the table lacks records");
        delete viewer;
    };
    once(); // warm
    for (auto _ : state)
        once();
}

void BM_ViewerOpen5(benchmark::State &state)
{
    openViewer(kFewRecords, 5, state);
}

void BM_ViewerOpen500(benchmark::State &state)
{
    openViewer(kManyRecords, 500, state);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

// Interleaved repetitions compared by their medians, so that load from other
// processes falls on both sides alike.
#define PAGE_BENCH(name) \
    BENCHMARK(name)->Arg(0)->Arg(1)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
PAGE_BENCH(BM_FirstPage);
PAGE_BENCH(BM_KeysetPage100);
PAGE_BENCH(BM_OffsetPage100);
BENCHMARK(BM_ViewerOpen5)->MinTime(0.5)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewerOpen500)->MinTime(0.5)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    PreferencesStore::openSharedAt(dir.filePath(QStringLiteral("prefs.ini")));
    AccInfo::init().setString(SessionKeys::role, QStringLiteral("Admin"));
    AccInfo::acc->setString(SessionKeys::department, QStringLiteral("Dental"));
    SelectedPatient::init();

    TestDatabase database;
    db = &database;
    database.useService();
    std::cout << "filling " << kPatients << " patients over " << kBranches << " branches..." << std::endl;
    fill();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = [&](const char *name) { return reporter.times[name]; };
    auto ratio = [&](const char *what, double a, double b, const char *target) {
        if (a > 0 && b > 0)
            std::cout << what << ": " << a / b << " (" << target << ")\n";
    };
    // The targets hold for a branch, the list most users page through. For
    // "All" the offset only skips entries of the primary key, so the keyset's
    // gain is smaller there; printed for comparison.
    std::cout << "one branch of 20:\n";
    ratio("  page 100 / page 1 (keyset)", t("BM_KeysetPage100/0"), t("BM_FirstPage/0"), "target at most 1.5");
    ratio("  page 100 by OFFSET / by keyset", t("BM_OffsetPage100/0"), t("BM_KeysetPage100/0"), "target at least 10");
    std::cout << "All (for comparison):\n";
    ratio("  page 100 / page 1 (keyset)", t("BM_KeysetPage100/1"), t("BM_FirstPage/1"), "no target");
    ratio("  page 100 by OFFSET / by keyset", t("BM_OffsetPage100/1"), t("BM_KeysetPage100/1"), "no target");
    ratio("viewer, 500 records / 5 records", t("BM_ViewerOpen500"), t("BM_ViewerOpen5"), "target at most 2");
    MySQLService::instance().forget();
    return 0;
}
