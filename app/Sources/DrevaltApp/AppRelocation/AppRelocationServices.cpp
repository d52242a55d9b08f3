#include "AppRelocation/AppRelocationServices.h"

#include <QPointer>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Platform/NeighbourCallLog.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

AppRelocationServices::AppRelocationServices(AppRelocatorEngine &engine)
    : m_engine(engine)
{
}

void AppRelocationServices::recoverPendingManifests(std::function<void()> done)
{
    m_engine.recoverPendingManifests([alive = std::weak_ptr<int>(m_alive), done = std::move(done)](int) {
        if (!alive.expired())
            done();
    });
}

void AppRelocationServices::reloadRegistry(std::function<void()> done)
{
    NeighbourCallLog::record(u"RelocatedAppRegistry.reload()"_s);
    done();
}

void AppRelocationServices::startVendorReinstallMonitor()
{
    NeighbourCallLog::record(u"VendorReinstallMonitor.start()"_s);
}

void AppRelocationServices::stopVendorReinstallMonitor()
{
    NeighbourCallLog::record(u"VendorReinstallMonitor.stop()"_s);
}

bool AppRelocationServices::hasUnfinishedPendingJobs() const
{
    return false;
}

void AppRelocationServices::observePendingJobs(std::function<void()> changed)
{
    m_observers.push_back(std::move(changed));
}

void AppRelocationServices::connectRestorePoints(AppRelocatorEngine &engine)
{
    TimeMachineManager::shared().setAppMoveBack(
        [engine = QPointer(&engine)](
            const QUuid &manifestID, bool refuseExistingApp, std::function<void(std::optional<QString>)> done) {
            if (!engine) {
                done(u"The app relocation engine has stopped."_s);
                return;
            }
            engine->moveBackWithLock(manifestID, refuseExistingApp, std::move(done));
        });
}
