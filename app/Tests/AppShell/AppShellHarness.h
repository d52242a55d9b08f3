#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "AppShell/AppDelegate.h"
#include "AppShell/ServiceStartupModel.h"

class CloudMountManagerFake;
class InstallerFake;
class SmartCareRunnerFake;

// An application delegate over today's neighbours, with a checklist of its own, the restart
// helper and the final exit counted instead of run.
class AppShellHarness
{
public:
    AppShellHarness();
    ~AppShellHarness();
    AppShellHarness(const AppShellHarness &) = delete;
    AppShellHarness &operator=(const AppShellHarness &) = delete;

    AppDelegate &delegate() const;

    ServiceStartupModel model;
    CloudMountManagerFake *cloud = nullptr;
    InstallerFake *installer = nullptr;
    SmartCareRunnerFake *smartCare = nullptr;
    int exits = 0;
    int restarts = 0;

private:
    std::unique_ptr<AppDelegate> m_delegate;
};

// The agent property list of label `label` whose job writes its pid to `pidFile` and waits.
QString agentPlist(const QString &label, const QString &pidFile);
void writeFile(const QString &path, const QByteArray &data);
bool processAlive(qint64 pid);
qint64 readPid(const QString &pidFile);
