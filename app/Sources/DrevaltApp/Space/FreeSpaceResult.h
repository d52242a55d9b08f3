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
    // `changed` runs on the main thread whenever either flag is set.
    virtual void observeRunning(std::function<void()> changed) = 0;
};
