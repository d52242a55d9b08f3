#include "Service/InstallerFake.h"

#include <QDir>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

QString InstallerFake::homeVelmora() const
{
    return QDir::homePath() + u"/.velmora"_s;
}

QString InstallerFake::launchAgentsDir() const
{
    return QDir::homePath() + u"/Library/LaunchAgents"_s;
}

QString InstallerFake::serviceLabel() const
{
    return u"com.velmora.service"_s;
}

void InstallerFake::upgradeInstalledScripts(std::function<void(const QStringList &replaced)> done)
{
    NeighbourCallLog::record(u"Installer.upgradeInstalledScripts()"_s);
    done(m_replaced);
}

void InstallerFake::migrateLaunchAgentIfNeeded(std::function<void(bool migrated)> done)
{
    NeighbourCallLog::record(u"Installer.migrateLaunchAgentIfNeeded()"_s);
    done(m_migrates);
}

void InstallerFake::setServiceHealthModel(QObject *model)
{
    NeighbourCallLog::record(model ? u"ServiceHealth.statusModel = model"_s : u"ServiceHealth.statusModel = nil"_s);
}
