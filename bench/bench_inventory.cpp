// The stock pages' add to a key the branch already holds, at the scale of a
// busy chain: 20 branches, each with 5,000 frame numbers and 2,000 lens keys.
// The page's own count and update (the statements it builds) must run at
// least ten times faster than the same statements told to ignore the keys.

#include "infra/mysql_service.h"
#include "pages/inventory/stock_query.h"
#include "utils/stock_keys.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

namespace {

// The frame and lens counts are per branch, so fill() writes 20 × 5,000 = 100,000 frame rows and
// 20 × 2,000 = 40,000 lens rows.
constexpr int kBranches = 20;
constexpr int kFrames = 5000;
constexpr int kLenses = 2000;

// Borrowed pointer to main's local database; it must be set before fill(), which uses it without a
// null check.
TestDatabase *db = nullptr;

// Pads the number to two digits, so 7 gives "Branch 07". Filling and lookup both go through here,
// which keeps the branch texts identical.
QString branchName(int b)
{
    return QStringLiteral("Branch %1").arg(b, 2, 10, QLatin1Char('0'));
}

// Lens key n of a branch: one of the 15 type texts and a grade of a sphere
// and a cylinder.
StockQuery::LensEntry lensKey(int n, const QString &branch)
{
    const QStringList &types = StockKeys::lensTypes();
    const QStringList &coatings = StockKeys::lensCoatings();
    const QStringList &spheres = StockKeys::sphereValues();
    const QStringList &cylinders = StockKeys::cylinderValues();
    // Index 0 of each list is skipped. The type and coating pair repeats every 15 values of n, and
    // n / 15 then moves the grade on. For n = 1007 the indexes are type 3, coating 1, and with
    // grade 67 sphere 27, cylinder 2 and addition 5. Sphere and cylinder pairs repeat only after
    // 41 × 9 = 369 grades, well above the 133 that 2,000 keys reach.
    const QString type = types.at(1 + n % 3);
    const QString coating = coatings.at(1 + (n / 3) % 5);
    const int grade = n / 15;
    StockQuery::LensEntry entry;
    entry.type = StockKeys::lensTypeText(type, coating);
    entry.grade = StockKeys::lensGradeText(type, spheres.at(1 + grade % 41), cylinders.at(1 + (grade / 41) % 9),
                                           StockKeys::additionValues().at(1 + grade % 9));
    entry.branch = branch;
    entry.quantity = 1;
    entry.price = 100;
    return entry;
}

void fill()
{
    // Branches go in first because the frame insert cross joins that table: without its rows no
    // frames would be written.
    QStringList branches;
    for (int b = 1; b <= kBranches; ++b)
        branches << QStringLiteral("('%1')").arg(branchName(b));
    db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ") + branches.join(QStringLiteral(", ")));
    db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch) "
                            "SELECT 'Acme', CONCAT('FR-', LPAD(s.seq, 5, '0')), 'Full rim', 10, 1200, b.branch "
                            "FROM seq_1_to_%1 s CROSS JOIN branches b")
                 .arg(kFrames));
    for (int b = 1; b <= kBranches; ++b) {
        QStringList values;
        for (int n = 0; n < kLenses; ++n) {
            // Only the key texts come from the entry; the stored quantity and price are the
            // literals 10 and 100.
            const StockQuery::LensEntry e = lensKey(n, branchName(b));
            values << QStringLiteral("('%1', '%2', 10, 100, '%3')").arg(e.type, e.grade, e.branch);
        }
        db->exec(QStringLiteral("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) VALUES ")
                 + values.join(QStringLiteral(", ")));
    }
    // Refreshes the optimizer's statistics after the bulk inserts, so that its choice of index
    // reflects the filled tables.
    db->exec(QStringLiteral("ANALYZE TABLE opticalInventoryFrame, opticalInventoryLens"));
}

// The same statements with every index of the table ignored.
StockQuery::Statement ignoringKeys(StockQuery::Statement statement, const QString &table)
{
    // Both placeholders take the table's name, giving for example opticalInventoryLens_key. The
    // server rejects a hint that names an index the table lacks, so these names must follow the
    // schema.
    const QString hint = QStringLiteral("%1 IGNORE INDEX (%1_key, %1_branch)").arg(table);
    // The count is matched by its FROM and the update by its UPDATE. A text that matches neither
    // passes through unchanged, and both benchmarks would then time the same statement.
    statement.sql.replace(QStringLiteral("FROM ") + table, QStringLiteral("FROM ") + hint);
    statement.sql.replace(QStringLiteral("UPDATE ") + table, QStringLiteral("UPDATE ") + hint);
    return statement;
}

struct AddStatements {
    StockQuery::Statement count;
    StockQuery::Statement update;
    QString table;
};

// Kind 0 picks a lens key and any other value a frame number. Both keys must be among the filled
// rows: lens 1007 lies below 2,000, and FR-02507 within the 5,000 frames of Branch 13.
AddStatements addOf(int kind)
{
    const QString branch = branchName(13);
    if (kind == 0) {
        const StockQuery::LensEntry entry = lensKey(kLenses / 2 + 7, branch);
        return {StockQuery::countLens(entry), StockQuery::addToLens(entry), QStringLiteral("opticalInventoryLens")};
    }
    StockQuery::FrameEntry entry;
    entry.frameNumber = QStringLiteral("FR-02507");
    entry.branch = branch;
    entry.quantity = 1;
    return {StockQuery::countFrame(entry), StockQuery::addToFrame(entry), QStringLiteral("opticalInventoryFrame")};
}

void runAdd(benchmark::State &state, const StockQuery::Statement &count, const StockQuery::Statement &update)
{
    MySQLService &service = MySQLService::instance();
    runTask(service.execute(count.sql, count.params)); // warm
    for (auto _ : state) {
        const ResultSet counted = runTask(service.execute(count.sql, count.params));
        // A missing count is read as 0 and so fails like a wrong one. SkipWithError does not leave
        // the function: the rest of this pass still runs, and the loop ends afterwards.
        if (StockQuery::readCount(counted).value_or(0) != 1)
            state.SkipWithError("the key is held once");
        const ResultSet updated = runTask(service.execute(update.sql, update.params));
        // The updates are not undone, so the row's quantity carries over from one pass and
        // repetition to the next.
        if (updated.affectedRows != 1)
            state.SkipWithError("one row is raised");
        benchmark::DoNotOptimize(updated);
    }
}

void BM_AddToHeldKey(benchmark::State &state)
{
    const AddStatements add = addOf(int(state.range(0)));
    runAdd(state, add.count, add.update);
}

void BM_AddToHeldKeyIgnoringKeys(benchmark::State &state)
{
    const AddStatements add = addOf(int(state.range(0)));
    // The hints are placed before runAdd starts its loop, so the text replacement is not timed.
    runAdd(state, ignoringKeys(add.count, add.table), ignoringKeys(add.update, add.table));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Keeps just the median of the repetitions, under a key such as "BM_AddToHeldKey/0", built
        // from function and argument so that the suffixes for minimum time and repetitions stay
        // out. main looks the times up by these exact texts.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

// Five repetitions each, compared by their medians, so that a burst of load
// from other processes does not decide the ratio.
#define ADD_BENCH(name) \
    BENCHMARK(name)->Arg(0)->Arg(1)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
// Argument 0 is the lens case and 1 the frame case, as addOf() reads them.
ADD_BENCH(BM_AddToHeldKey);
ADD_BENCH(BM_AddToHeldKeyIgnoringKeys);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestDatabase database;
    db = &database;
    database.useService();
    std::cout << "filling " << kBranches << " branches with " << kFrames << " frame numbers and " << kLenses
              << " lens keys each..." << std::endl;
    // The benchmarks expect their keys to be present, so the tables are filled before any of them
    // runs.
    fill();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a command-line filter has no entry, so the lookup yields 0 and
    // ratio() prints nothing instead of dividing by it.
    auto t = [&](const char *name) { return reporter.times[name]; };
    auto ratio = [&](const char *what, double slow, double fast) {
        if (slow > 0 && fast > 0)
            std::cout << what << ": " << slow / fast << " (target at least 10)\n";
    };
    std::cout << "count and update of a held key, keys ignored / page's statements:\n";
    ratio("  lenses", t("BM_AddToHeldKeyIgnoringKeys/0"), t("BM_AddToHeldKey/0"));
    ratio("  frames", t("BM_AddToHeldKeyIgnoringKeys/1"), t("BM_AddToHeldKey/1"));
    // Called while the application and the test database still exist, since both are destroyed
    // when main returns.
    MySQLService::instance().forget();
    return 0;
}
