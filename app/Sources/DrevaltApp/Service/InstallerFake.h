#pragma once

#include "Service/Installer.h"

// Stands in until the installer is built: the real paths, no script replaced, no property
// list migrated unless a test says so; each call recorded in NeighbourCallLog.
class InstallerFake final : public Installer
{
public:
    QString homeVelmora() const override;
    QString launchAgentsDir() const override;
    QString serviceLabel() const override;
    void upgradeInstalledScripts(std::function<void(const QStringList &replaced)> done) override;
    void migrateLaunchAgentIfNeeded(std::function<void(bool migrated)> done) override;
    void setServiceHealthModel(QObject *model) override;

    void setReplacedScripts(const QStringList &names)
    {
        m_replaced = names;
    }
    void setMigrates(bool migrates)
    {
        m_migrates = migrates;
    }

private:
    QStringList m_replaced;
    bool m_migrates = false;
};
