#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// What an operation hands back at once: a unit count that only a download fills, from its task.
// Cancelling is not offered; work that has started always ends with its completion.
struct Progress {
    explicit Progress(std::int64_t total = 0)
        : totalUnitCount(total)
    {
    }
    const std::int64_t totalUnitCount;
    std::atomic<std::int64_t> completedUnitCount { 0 };
};
using ProgressPtr = std::shared_ptr<Progress>;
