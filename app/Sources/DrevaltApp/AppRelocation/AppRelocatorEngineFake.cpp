#include "AppRelocation/AppRelocatorEngineFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void AppRelocatorEngineFake::recoverPendingManifests(std::function<void()> done)
{
    NeighbourCallLog::record(u"AppRelocatorEngine.recoverPendingManifests()"_s);
    done();
}

void AppRelocatorEngineFake::reloadRegistry(std::function<void()> done)
{
    NeighbourCallLog::record(u"RelocatedAppRegistry.reload()"_s);
    done();
}

void AppRelocatorEngineFake::startVendorReinstallMonitor()
{
    NeighbourCallLog::record(u"VendorReinstallMonitor.start()"_s);
}

void AppRelocatorEngineFake::stopVendorReinstallMonitor()
{
    NeighbourCallLog::record(u"VendorReinstallMonitor.stop()"_s);
}

bool AppRelocatorEngineFake::hasUnfinishedPendingJobs() const
{
    return m_unfinished;
}

void AppRelocatorEngineFake::observePendingJobs(std::function<void()> changed)
{
    m_observers.push_back(std::move(changed));
}

void AppRelocatorEngineFake::setUnfinishedPendingJobs(bool unfinished)
{
    m_unfinished = unfinished;
    for (const auto &changed : m_observers)
        changed();
}
