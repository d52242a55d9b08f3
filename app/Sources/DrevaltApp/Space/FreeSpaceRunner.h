#pragma once

// The free-up runner: one `velmora.sh free-space` run at a time. Main thread only.
class FreeSpaceRunner
{
public:
    virtual ~FreeSpaceRunner() = default;
    // True from the start of a run until its process has ended.
    virtual bool isRunning() const = 0;
    // Starts a run unless one is in progress.
    virtual void run() = 0;
    // Read and cleared by the next run's start: when set, that run does not import the
    // service's actions as restore points under its own trigger.
    virtual void setSuppressRestorePointImport(bool suppress) = 0;
    virtual bool suppressRestorePointImport() const = 0;

    static FreeSpaceRunner &shared();
};
