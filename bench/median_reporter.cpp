/*
 * Picks median times out of each batch of runs, then hands the whole batch to the console
 * reporter.
 */
#include "median_reporter.h"

void MedianReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
            continue;
        const std::string &args = run.run_name.args;
        // The value is in the run's own time unit, so ratios need matching units; a repeated key
        // overwrites.
        times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
}
