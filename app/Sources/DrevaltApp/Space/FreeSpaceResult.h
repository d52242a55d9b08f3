#pragma once

#include <functional>
#include <limits>
#include <optional>

#include <QString>
#include <QtGlobal>

// The byte counts of the last free-space run, as state/last-free-space.txt gives them; a
// missing key is 0.
struct FreeSpaceSummary {
    qint64 bytesMoved = 0;
    qint64 bytesCleaned = 0;
    qint64 cloudBytesFreed = 0;
    // The run's finish time as the file writes it (finished_at); none when the key is missing.
    std::optional<QString> finishedAt;

    // What the result's headline reports after "Freed ": the three counts together, held at
    // the 64-bit limit.
    qint64 totalFreedBytes() const
    {
        qint64 sum = 0;
        if (__builtin_add_overflow(bytesMoved, bytesCleaned, &sum) || __builtin_add_overflow(sum, cloudBytesFreed, &sum))
            return std::numeric_limits<qint64>::max();
        return sum;
    }

    friend bool operator==(const FreeSpaceSummary &, const FreeSpaceSummary &) = default;
};

// The latest free-space summary, the free-space runner and the cloud-provider optimiser.
// The application shell's view of them.
class FreeSpaceResult
{
public:
    virtual ~FreeSpaceResult() = default;
    // Reads the last run's summary again into latest().
    virtual void reload() = 0;
    // The last run's summary; none before a run has left one.
    virtual std::optional<FreeSpaceSummary> latest() const = 0;

    // isRunning of the free-space runner and of the cloud-provider optimiser.
    virtual bool freeSpaceRunning() const = 0;
    virtual bool cloudOptimiserRunning() const = 0;
    // `changed` runs on the main thread whenever either flag is set; every observer is kept.
    virtual void observeRunning(std::function<void()> changed) = 0;

    // FreeSpaceRunner.run(): starts a free-space run unless one runs.
    virtual void runFreeSpace() = 0;
    // A result summary is present and its banner has not been acknowledged.
    virtual bool hasUnacknowledgedResult() const = 0;
    // Cancels a running recount of the live applications' footprint and starts a new one;
    // main thread, returns at once.
    virtual void refreshAppsFootprint() = 0;

    // The one instance of the process: the shell's, the care routine's and the home screen's.
    static FreeSpaceResult &shared();
};
