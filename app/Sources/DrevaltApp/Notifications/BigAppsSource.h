#pragma once

#include <functional>

// What the notification centre reads of the big apps the home screen found: how many could
// move to the fast drive and how many gigabytes they hold. The home screen's model implements
// it, so the centre needs nothing of the home screen.
class BigAppsSource
{
public:
    virtual ~BigAppsSource() = default;

    virtual int bigAppCount() const = 0;
    virtual int bigAppGB() const = 0;
    // The notification centre's one observer, told of every change; an empty one ends it.
    virtual void observeChanges(std::function<void()> changed) = 0;
};
