/*
 * Answers the shell's startup calls without doing any relocation work: requests are logged,
 * completions run before the call returns, and a test drives the job state and the monitor's
 * figures by hand.
 */
#include "AppRelocation/AppRelocationStartupFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void AppRelocationStartupFake::recoverPendingManifests(std::function<void()> done)
{
    NeighbourCallLog::record(u"AppRelocatorEngine.recoverPendingManifests()"_s);
    done();
}

void AppRelocationStartupFake::reloadRegistry(std::function<void()> done)
{
    NeighbourCallLog::record(u"RelocatedAppRegistry.reload()"_s);
    done();
}

void AppRelocationStartupFake::startVendorReinstallMonitor()
{
    NeighbourCallLog::record(u"VendorReinstallMonitor.start()"_s);
}

void AppRelocationStartupFake::stopVendorReinstallMonitor()
{
    NeighbourCallLog::record(u"VendorReinstallMonitor.stop()"_s);
}

bool AppRelocationStartupFake::hasUnfinishedPendingJobs() const
{
    return m_unfinished;
}

void AppRelocationStartupFake::observePendingJobs(std::function<void()> changed)
{
    m_observers.push_back(std::move(changed));
}

void AppRelocationStartupFake::setUnfinishedPendingJobs(bool unfinished)
{
    // Stored before the observers run, so one that queries the state sees the new value. They are
    // called even when the value hasn't changed.
    m_unfinished = unfinished;
    for (const auto &changed : m_observers)
        changed();
}

// Defines the base class's own accessor, so callers get the fake without knowing it. A program can
// link only one definition of this function.
VendorReinstallMonitor &VendorReinstallMonitor::shared()
{
    return VendorReinstallMonitorFake::instance();
}

VendorReinstallMonitorFake &VendorReinstallMonitorFake::instance()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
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
