#pragma once

// The cleanup rules' discovery. The application shell's view of it.
class CleanupCoordinator
{
public:
    virtual ~CleanupCoordinator() = default;
    // Starts a discovery unless `force` is false and the last one is newer than
    // `minimumInterval` seconds.
    virtual void runIfDue(bool force, double minimumInterval) = 0;
};
