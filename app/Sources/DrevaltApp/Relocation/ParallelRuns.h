#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// Work over a listed tree on several threads, a folder's entries kept together: a run is a
// stretch of entries next to each other in walk order that share one folder, taken whole by
// one thread, which can then work in that folder by name.
struct ParallelRun {
    std::size_t from = 0;
    std::size_t to = 0; // one past the last entry
};

// Threads for checks bound by system calls: about one per core.
std::size_t callBoundThreads();
// Threads for changes that can wait on the disk (a removal that frees a file's blocks waits
// for each freed extent on a file system mounted with discard): more in flight than cores.
std::size_t diskBoundThreads();

// The runs of the entries of [from, to) that `take` accepts, at most `maxLength` each;
// `folderAt(i)` is the entry's folder, compared as bytes.
std::vector<ParallelRun> runsOf(std::size_t from,
    std::size_t to,
    std::size_t maxLength,
    const std::function<bool(std::size_t)> &take,
    const std::function<std::string_view(std::size_t)> &folderAt);

// Runs `work` for every run on at most `threadCount` threads (the caller's among them), each
// run whole on one thread, until `work` answers false (then no thread takes a further run).
void forEachRun(const std::vector<ParallelRun> &runs,
    std::size_t threadCount,
    const std::function<bool(const ParallelRun &)> &work);
