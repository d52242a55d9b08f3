#pragma once

#include <thread>
#include <vector>

// Runs `worker` on `threads` threads at once, this one among them, and returns when all of
// them have: the benchmarks' floors run their loops so.
namespace BenchThreads
{

template <typename Worker> void runOn(unsigned threads, const Worker &worker)
{
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread &thread : pool)
        thread.join();
}

} // namespace BenchThreads
