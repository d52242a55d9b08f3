/*
 * Cuts a range of indexes into runs of adjacent accepted entries from one folder, and hands runs
 * to threads through one shared counter. The calling thread works too, and forEachRun returns once
 * the others are joined.
 */
#include "Relocation/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <thread>

std::size_t callBoundThreads()
{
    // hardware_concurrency may answer 0 when the count is unknown; the lower bound keeps one
    // thread.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

std::size_t diskBoundThreads()
{
    return 4 * callBoundThreads();
}

std::vector<ParallelRun> runsOf(std::size_t from,
    std::size_t to,
    std::size_t maxLength,
    const std::function<bool(std::size_t)> &take,
    const std::function<std::string_view(std::size_t)> &folderAt)
{
    std::vector<ParallelRun> runs;
    for (std::size_t i = from; i < to; ++i) {
        if (!take(i))
            continue;
        // With a maxLength of 2, entries 0, 1 and 2 of one folder become {0, 2} and {2, 3}. A
        // rejected entry also ends a run, since back().to then falls short of i.
        const bool joins = !runs.empty() && runs.back().to == i && i - runs.back().from < maxLength
            && folderAt(i) == folderAt(runs.back().from);
        if (joins)
            runs.back().to = i + 1;
        else
            runs.push_back({ i, i + 1 });
    }
    return runs;
}

void forEachRun(
    const std::vector<ParallelRun> &runs, std::size_t threadCount, const std::function<bool(const ParallelRun &)> &work)
{
    std::atomic<std::size_t> next { 0 };
    std::atomic_bool stop { false };
    const auto worker = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // Each index is handed out once, so no run is worked twice.
            const std::size_t index = next.fetch_add(1);
            if (index >= runs.size())
                return;
            if (!work(runs[index]))
                stop.store(true);
        }
    };
    const std::size_t threads = std::min<std::size_t>(runs.size(), threadCount);
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread &thread : pool)
        thread.join();
}
