#pragma once

#include <functional>

// The simple home screen's model. The notification centre's view of it.
class SimpleHomeModel
{
public:
    virtual ~SimpleHomeModel() = default;
    // Large applications that could move to the drive, and the whole gigabytes they would free.
    virtual int bigAppCount() const = 0;
    virtual int bigAppGB() const = 0;
    // `changed` runs on the main thread at every change; one observer.
    virtual void observeChanges(std::function<void()> changed) = 0;
};
