#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

inline double lowest(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

// Runs a shell command (the peer) to its end and returns its wall time; exits when it fails.
inline double timeShell(const std::string &command, const char *what)
{
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
    return secondsSince(start);
}

// The smallest, the quartiles and the largest of the rounds: how far load moved them.
inline void printSpread(const char *what, std::vector<double> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const auto at = [&values](double fraction) { return values[std::size_t(fraction * double(values.size() - 1) + 0.5)]; };
    std::printf("%-22s min %.3f, quartiles %.3f to %.3f, max %.3f (%zu rounds)\n", what, values.front(), at(0.25),
        at(0.75), values.back(), values.size());
}

inline void printComparison(const char *ours, double oursSeconds, const char *peer, double peerSeconds, const char *goal)
{
    std::printf("%-22s %.3f s\n", ours, oursSeconds);
    std::printf("%-22s %.3f s\n", peer, peerSeconds);
    std::printf("ratio (ours / peer):   %.3f (goal: %s)\n", oursSeconds / peerSeconds, goal);
}

} // namespace BenchTiming
