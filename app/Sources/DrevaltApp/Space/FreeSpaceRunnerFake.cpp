/*
 * Logs run requests without launching anything: run() checks `running` but doesn't set it.
 */
#include "Space/FreeSpaceRunnerFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

FreeSpaceRunner &FreeSpaceRunner::shared()
{
    return FreeSpaceRunnerFake::instance();
}

FreeSpaceRunnerFake &FreeSpaceRunnerFake::instance()
{
    static FreeSpaceRunnerFake runner;
    return runner;
}

bool FreeSpaceRunnerFake::isRunning() const
{
    return running;
}

void FreeSpaceRunnerFake::run()
{
    if (running)
        return;
    // Logged before the flag is cleared, so the entry shows the value this run was given; the next
    // run starts from false.
    NeighbourCallLog::record(u"FreeSpaceRunner.run() suppressRestorePointImport=%1"_s.arg(
        m_suppress ? u"true"_s : u"false"_s));
    m_suppress = false;
}

void FreeSpaceRunnerFake::setSuppressRestorePointImport(bool suppress)
{
    m_suppress = suppress;
}

bool FreeSpaceRunnerFake::suppressRestorePointImport() const
{
    return m_suppress;
}
