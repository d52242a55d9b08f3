/*
 * Answers relocation calls without moving any app: recovery and registry reload log the call and
 * finish on the spot, while the monitor's start and stop only log. The store, the monitor and the
 * unfinished-jobs query return members as they stand. Of these values, only the unfinished-jobs
 * flag has a setter here that notifies observers.
 */
#include "AppRelocation/AppRelocatorEngineFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void AppRelocatorEngineFake::recoverPendingManifests(std::function<void()> done)
{
    NeighbourCallLog::record(u"AppRelocatorEngine.recoverPendingManifests()"_s);
    // Runs before this call returns, so the caller's state must be ready beforehand.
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
    // Kept for this object's lifetime and not called on registration.
    m_observers.push_back(std::move(changed));
}

void AppRelocatorEngineFake::setUnfinishedPendingJobs(bool unfinished)
{
    // Stored first, so an observer that queries the flag sees the new value; setting an equal
    // value notifies too.
    m_unfinished = unfinished;
    for (const auto &changed : m_observers)
        changed();
}

AppManifestStore &AppManifestStore::shared()
{
    return AppManifestStoreFake::instance();
}

AppManifestStoreFake &AppManifestStoreFake::instance()
{
    // Never deleted, so references stay valid during static destruction at exit.
    static AppManifestStoreFake *fake = new AppManifestStoreFake;
    return *fake;
}

std::vector<AppMoveManifest> AppManifestStoreFake::loadAll()
{
    return manifests;
}

VendorReinstallMonitor &VendorReinstallMonitor::shared()
{
    return VendorReinstallMonitorFake::instance();
}

VendorReinstallMonitorFake &VendorReinstallMonitorFake::instance()
{
    static VendorReinstallMonitorFake *fake = new VendorReinstallMonitorFake;
    return *fake;
}

int VendorReinstallMonitorFake::waitingOnQuitCount() const
{
    return waitingOnQuit;
}

int VendorReinstallMonitorFake::pendingEntitlementReviewCount() const
{
    return pendingEntitlementReview;
}

std::optional<QDateTime> VendorReinstallMonitorFake::lastSweepAt() const
{
    return lastSweep;
}
