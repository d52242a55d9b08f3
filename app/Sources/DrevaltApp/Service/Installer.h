#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QObject;

// The storage service's installer as the application shell uses it at launch: its paths and
// the two launch-time repairs. Completions run on the main thread.
class Installer
{
public:
    virtual ~Installer() = default;

    // ~/.velmora
    virtual QString homeVelmora() const = 0;
    // ~/Library/LaunchAgents
    virtual QString launchAgentsDir() const = 0;
    // com.velmora.service
    virtual QString serviceLabel() const = 0;

    // Replaces installed scripts that differ from the bundle's; the names it replaced.
    virtual void upgradeInstalledScripts(std::function<void(const QStringList &replaced)> done) = 0;
    // Rewrites an agent property list that still sets RunAtLoad or KeepAlive; true when it did.
    virtual void migrateLaunchAgentIfNeeded(std::function<void(bool migrated)> done) = 0;
    // Hands the service-health rows the status model they read.
    virtual void setServiceHealthModel(QObject *model) = 0;
};
