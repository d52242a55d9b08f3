#pragma once

#include <functional>

#include <QStringList>

// The sync jobs between remotes. The application shell hands it to the popover.
class SyncManager
{
public:
    virtual ~SyncManager() = default;
    virtual int jobCount() const = 0;
    // The published state of each job (JobState raw values: "queued", "running", "canceled", ...).
    virtual QStringList jobStates() const = 0;
    // `changed` runs on the main thread whenever the job list or a job's state changes.
    virtual void observeJobs(std::function<void()> changed) = 0;

    // The one instance of the process: the shell's, the popover's and the health rows'.
    static SyncManager &shared();
};
