#pragma once

// The console report of a benchmark run that also keeps each benchmark's
// median, keyed "function/args" ("function" alone without arguments), so the
// program can print its ratios after the run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    std::map<std::string, double> times;
};
