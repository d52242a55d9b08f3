/*
 * Starts the relocation parts in a safe sequence: recovery runs first, its completion starts the
 * relocator, and only then is the caller told. Observers registered earlier wait in a list that is
 * handed over to the relocator's signal at that point.
 */
#include "AppRelocation/AppRelocationServices.h"

#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppRelocation/VendorReinstallMonitor.h"

using namespace Qt::StringLiterals;

AppRelocationServices::AppRelocationServices(AppRelocatorEngine &engine)
    : m_engine(engine)
{
}

void AppRelocationServices::recoverPendingManifests(std::function<void()> done)
{
    m_engine.recoverPendingManifests([this, alive = std::weak_ptr<int>(m_alive), done = std::move(done)](int) {
        // Tested before `this` is touched, since the callback may outlive the object.
        if (alive.expired())
            return;
        startRelocator();
        done();
    });
}

void AppRelocationServices::startRelocator()
{
    if (m_relocatorStarted)
        return;
    // Only now: launch recovery settles every interrupted move before the relocator adopts any.
    m_relocatorStarted = true;
    AppRelocator &relocator = AppRelocator::shared();
    for (std::function<void()> &changed : m_observers)
        QObject::connect(&relocator, &AppRelocator::pendingJobsChanged, &relocator, std::move(changed));
    m_observers.clear();
    // Makes up for job changes published before the observers were connected. The started flag is
    // already set, so an observer asking hasUnfinishedPendingJobs() gets the relocator's real
    // answer.
    if (relocator.hasUnfinishedJobs())
        Q_EMIT relocator.pendingJobsChanged();
}

void AppRelocationServices::reloadRegistry(std::function<void()> done)
{
    RelocatedAppRegistry::shared().reload();
    done();
}

void AppRelocationServices::startVendorReinstallMonitor()
{
    VendorReinstallMonitor::shared().start();
}

void AppRelocationServices::stopVendorReinstallMonitor()
{
    VendorReinstallMonitor::shared().stop();
}

bool AppRelocationServices::hasUnfinishedPendingJobs() const
{
    // The flag comes first so that a query before recovery ends answers false without touching the
    // relocator.
    return m_relocatorStarted && AppRelocator::shared().hasUnfinishedJobs();
}

void AppRelocationServices::observePendingJobs(std::function<void()> changed)
{
    if (m_relocatorStarted)
        QObject::connect(&AppRelocator::shared(), &AppRelocator::pendingJobsChanged, &AppRelocator::shared(), std::move(changed));
    else
        m_observers.push_back(std::move(changed));
}
