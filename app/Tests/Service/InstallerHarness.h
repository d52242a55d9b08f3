#pragma once

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "Service/Installer.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"

// A scratch copy of the bundle for the installer: its own Resources/Scripts (copies of the
// build's scripts) and, by default, the build's real stand-ins as its tools. The application
// uses it while the object lives.
class InstallerBundle
{
public:
    InstallerBundle();

    // The scripts the build's bundle carries, in the installer's copying order.
    static const QStringList &bundledScripts();

    QString scripts() const;
    QString tools() const;
    QString resources() const;

    // Replaces the stand-ins by one fake launchctl, a bash script with this body; every call
    // appends its arguments as one line to calls().
    void useFakeLaunchctl(const QString &callLog, const QString &body = QStringLiteral("exit 0"));
    void writeScript(const QString &name, const QByteArray &content);
    void removeScript(const QString &name);

private:
    TestBundle m_bundle;
};

// Waits for the installer's completions.
namespace InstallerWait
{

bool install(Installer &installer);
QStringList upgrade(Installer &installer);
bool migrateAgent(Installer &installer);
std::optional<InstallerFailure> migrateLegacy(Installer &installer);
Installer::DrivePreparation prepareDrive(Installer &installer, const QString &path);
Installer::CommandReport removeFstabEntry(Installer &installer);
ProcessResult run(Installer &installer, const QString &program, const QStringList &args);

} // namespace InstallerWait

// The lines of a file; empty when it cannot be read.
QStringList linesOf(const QString &path);
void writeFile(const QString &path, const QByteArray &content);
