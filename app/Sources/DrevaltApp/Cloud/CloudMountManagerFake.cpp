#include "Cloud/CloudMountManagerFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void CloudMountManagerFake::refreshRemotes(std::function<void()> done)
{
    NeighbourCallLog::record(u"RemoteManager.refresh()"_s);
    done();
}

void CloudMountManagerFake::startIfEnabled(bool forceNFS)
{
    NeighbourCallLog::record(
        u"CloudMountManager.startIfEnabled(forceNFS: %1)"_s.arg(forceNFS ? u"true"_s : u"false"_s));
}

bool CloudMountManagerFake::enabled() const
{
    return m_enabled;
}

void CloudMountManagerFake::bringUpFileProvider()
{
    NeighbourCallLog::record(u"FileProviderRuzoda.bringUp()"_s);
}

void CloudMountManagerFake::disableForTerminate(std::function<void()> completion)
{
    NeighbourCallLog::record(u"FileProviderRuzoda.disableForTerminate()"_s);
    if (!m_teardownHangs)
        completion();
}

void CloudMountManagerFake::shutdownNow()
{
    NeighbourCallLog::record(u"CloudMountManager.shutdownNow()"_s);
}

void CloudMountManagerFake::refreshRemoteManager()
{
    NeighbourCallLog::record(u"RemoteManager.refresh()"_s);
}

void CloudMountManagerFake::refreshCloudRoots()
{
    NeighbourCallLog::record(u"CloudRoots.refresh()"_s);
}

void CloudMountManagerFake::refreshCloudRoots(std::function<void()> done)
{
    refreshCloudRoots();
    done();
}

bool CloudMountManagerFake::remounting() const
{
    return m_remounting;
}

void CloudMountManagerFake::setRemounting(bool remounting)
{
    m_remounting = remounting;
}

void CloudMountManagerFake::remountRepair()
{
    NeighbourCallLog::record(u"CloudMountManager.remountRepair()"_s);
    m_remounting = false;
}
