#pragma once

#include <optional>

// One day's amount of money in a month: the dental or optical sum, the day's
// total or its revenue. Every record the financial summary makes has both
// fields set.
struct RawSales {
    std::optional<int> day;       // 1 to 31
    std::optional<double> amount;
};

// The sum of a branch's expenses on one day. The same shape as RawSales, but
// a type of its own, so that the two kinds of list cannot be swapped.
struct ExpensesRecords {
    std::optional<int> day;
    std::optional<double> amount;
};
