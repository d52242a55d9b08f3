#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Timing helpers the benchmarks share: rounds are timed on the steady clock and compared by
// their medians, which one slow round cannot move.
namespace BenchTiming
{

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace BenchTiming
