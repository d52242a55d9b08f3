#include "AppShell/AppShellHarness.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Cloud/CloudMountManagerFake.h"
#include "CollabSync/CollabSyncFeatureFake.h"
#include "Junk/JunkSwitchesFake.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PlatformPaths.h"
#include "Ruzoda/RuzodaManagerFake.h"
#include "SimpleHome/SmartCareRunnerFake.h"

using namespace Qt::StringLiterals;

AppShellHarness::AppShellHarness()
{
    Neighbours neighbours = Neighbours::current();
    cloud = static_cast<CloudMountManagerFake *>(neighbours.cloud.get());
    smartCare = static_cast<SmartCareRunnerFake *>(neighbours.smartCare.get());
    junkSwitches = static_cast<JunkSwitchesFake *>(neighbours.junkSwitches.get());
    collabSync = static_cast<CollabSyncFeatureFake *>(neighbours.collabSync.get());
    ruzoda = static_cast<RuzodaManagerFake *>(neighbours.ruzoda.get());
    // The real flush, marked in the call log so its place in the quit path shows.
    neighbours.flushStores = [flush = std::move(neighbours.flushStores)] {
        NeighbourCallLog::record(u"flushRecordStoresNow()"_s);
        flush();
    };
    m_delegate = std::make_unique<AppDelegate>(std::move(neighbours), &model);
    m_delegate->setExit([this] { ++exits; });
    m_delegate->setSplashPresenter(
        [](std::function<void()>) { NeighbourCallLog::record(u"SplashWindow.show(completion:)"_s); });
    m_delegate->setRestartHelper([this] {
        ++restarts;
        return true;
    });
}

AppShellHarness::~AppShellHarness() = default;

AppDelegate &AppShellHarness::delegate() const
{
    return *m_delegate;
}

QString agentPlist(const QString &label, const QString &pidFile)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>Label</key><string>%1</string>\n"
           "  <key>ProgramArguments</key>\n  <array>\n    <string>/bin/sh</string>\n    <string>-c</string>\n"
           "    <string>echo $$ &gt; \"$PID_FILE\"; exec sleep 300</string>\n  </array>\n"
           "  <key>EnvironmentVariables</key>\n  <dict><key>PID_FILE</key><string>%2</string></dict>\n"
           "</dict>\n</plist>\n"_s.arg(label.toHtmlEscaped(), pidFile.toHtmlEscaped());
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

void installBundledScripts(const QString &home)
{
    QDir().mkpath(home + u"/.velmora"_s);
    const QDir scripts(PlatformPaths::scriptsPath());
    for (const QString &name : scripts.entryList({ u"*.sh"_s }, QDir::Files)) {
        const QString installed = home + u"/.velmora/"_s + name;
        QFile::copy(scripts.filePath(name), installed);
        QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

qint64 readPid(const QString &pidFile)
{
    QFile file(pidFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}
