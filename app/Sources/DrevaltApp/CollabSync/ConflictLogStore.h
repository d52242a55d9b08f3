#pragma once

#include <functional>

// The log of collaborative-sync conflicts. The notification centre's view of it.
class ConflictLogStore
{
public:
    virtual ~ConflictLogStore() = default;
    // The records whose resolved is false.
    virtual int unresolvedCount() const = 0;
    // `changed` runs on the main thread at every change; one observer.
    virtual void observeChanges(std::function<void()> changed) = 0;
};
