#pragma once

#include <functional>

// The latest free-space summary, the free-space runner and the cloud-provider optimiser.
// The application shell's view of them.
class FreeSpaceResult
{
public:
    virtual ~FreeSpaceResult() = default;
    virtual void reload() = 0;

    // isRunning of the free-space runner and of the cloud-provider optimiser.
    virtual bool freeSpaceRunning() const = 0;
    virtual bool cloudOptimiserRunning() const = 0;
    // `changed` runs on the main thread whenever either flag is set; every observer is kept.
    virtual void observeRunning(std::function<void()> changed) = 0;

    // FreeSpaceRunner.run(): starts a free-space run unless one runs.
    virtual void runFreeSpace() = 0;
    // A result summary is present and its banner has not been acknowledged.
    virtual bool hasUnacknowledgedResult() const = 0;
};
