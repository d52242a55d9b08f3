#pragma once

// Discovery of cleanup suggestions. The application shell's view of it.
class CleanupCoordinator
{
public:
    virtual ~CleanupCoordinator() = default;
    // Starts a discovery unless `force` is false and the last run is newer than
    // `minimumInterval` seconds.
    virtual void runIfDue(bool force, double minimumInterval) = 0;
};
