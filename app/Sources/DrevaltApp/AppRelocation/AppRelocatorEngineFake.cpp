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
