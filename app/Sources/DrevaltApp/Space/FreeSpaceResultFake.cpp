/*
 * Answers from memory instead of from files and processes. reload() copies summaryOnDisk into what
 * latest() returns, and the running flags change through two setters that call the stored
 * observers. Reloads, runs and footprint requests are logged as they are called.
 */
#include "Space/FreeSpaceResultFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

FreeSpaceResult &FreeSpaceResult::shared()
{
    return FreeSpaceResultFake::instance();
}

FreeSpaceResultFake &FreeSpaceResultFake::instance()
{
    static FreeSpaceResultFake result;
    return result;
}

void FreeSpaceResultFake::reload()
{
    NeighbourCallLog::record(u"FreeSpaceResult.reload()"_s);
    m_latest = summaryOnDisk;
}

std::optional<FreeSpaceSummary> FreeSpaceResultFake::latest() const
{
    return m_latest;
}

bool FreeSpaceResultFake::freeSpaceRunning() const
{
    return m_freeSpaceRunning;
}

bool FreeSpaceResultFake::cloudOptimiserRunning() const
{
    return m_cloudOptimiserRunning;
}

void FreeSpaceResultFake::observeRunning(std::function<void()> changed)
{
    m_observers.push_back(std::move(changed));
}

// Logs the call even during a run, but notifies observers only when it starts one. The run then
// lasts until setFreeSpaceRunning(false).
void FreeSpaceResultFake::runFreeSpace()
{
    NeighbourCallLog::record(u"FreeSpaceRunner.run()"_s);
    if (!m_freeSpaceRunning)
        setFreeSpaceRunning(true);
}

bool FreeSpaceResultFake::hasUnacknowledgedResult() const
{
    return false;
}

void FreeSpaceResultFake::refreshAppsFootprint()
{
    NeighbourCallLog::record(u"FreeSpaceResult.refreshAppsFootprint()"_s);
}

// Observers are called even if the value stays the same. They must not register another observer
// meanwhile, as growing the vector would invalidate this loop.
void FreeSpaceResultFake::setFreeSpaceRunning(bool running)
{
    m_freeSpaceRunning = running;
    for (const auto &changed : m_observers)
        changed();
}

void FreeSpaceResultFake::setCloudOptimiserRunning(bool running)
{
    m_cloudOptimiserRunning = running;
    for (const auto &changed : m_observers)
        changed();
}
