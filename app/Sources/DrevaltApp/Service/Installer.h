#pragma once

#include <functional>
#include <optional>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Foundation/ProcessRunner.h"
#include "Service/InstallerError.h"

// Lays the storage service down in the user's home and starts it: the scripts the bundle
// carries into ~/.velmora, a starting configuration, the command-line shim ~/.local/bin/vmra
// and the LaunchAgent, which it then loads and kick-starts. Also moves a legacy installation
// into place, removes a legacy drive line from fstab, upgrades installed scripts at launch and
// rewrites a self-starting agent property list.
//
// Lives on the main thread and re-reads the file system at every operation. The waiting
// operations take a completion that runs on the main thread; child processes and the
// administrator command run off it.
class Installer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Installer)

public:
    class Phase
    {
    public:
        enum class Kind {
            Idle,
            Copying,
            WritingConfig,
            WritingLaunchAgent,
            InstallingShim,
            StartingService,
            MigratingLegacy,
            Done,
            Failed,
        };

        Phase() = default;
        explicit Phase(Kind kind)
            : m_kind(kind)
        {
        }
        static Phase copying(const QString &file);
        static Phase failed(const QString &message);

        Kind kind() const
        {
            return m_kind;
        }
        // The file of copying(file:), the message of failed(message:); empty otherwise.
        const QString &text() const
        {
            return m_text;
        }
        // What the setup wizard shows for the phase.
        QString wizardText() const;

        friend bool operator==(const Phase &, const Phase &) = default;

    private:
        Kind m_kind = Kind::Idle;
        QString m_text;
    };

    struct DrivePreparation {
        bool succeeded = false;
        QString output;
    };

    // How an administrator command went; the message is for the user on failure.
    struct CommandReport {
        bool succeeded = false;
        std::optional<QString> message;
    };

    static constexpr qsizetype kLogLimit = 200;

    // Takes the home folder as the system reports it now; touches nothing on disk.
    explicit Installer(QObject *parent = nullptr);

    // Published.
    const Phase &phase() const;
    const QStringList &log() const;
    double fractionComplete() const;

    QString homeVelmora() const;
    QString homeLocalBin() const;
    QString launchAgentsDir() const;
    QString serviceLabel() const;
    // launchAgentsDir()/<serviceLabel>.plist
    QString plistPath() const;

    // Runs the installation chain; completes with true when every step succeeded. A failure
    // is in phase() and log(), never raised.
    void install(std::function<void(bool succeeded)> done = {});
    // Runs the bundle's 2-prep-nvme.sh --auto for the drive mounted at nvmePath.
    void prepareDrive(const QString &nvmePath, std::function<void(const DrivePreparation &)> done);
    bool rcloneAvailable() const;

    // The installer's own runner: no time limit, output drained while the child runs; status
    // -1 and the reason when it cannot start.
    void runProcess(
        const QString &launchPath, const QStringList &args, const QMap<QString, QString> &env, ProcessCompletion done);
    // Appends one line, keeping the newest kLogLimit.
    void appendLog(const QString &line);
    // <bundle>/Contents/Resources/Scripts; none when the bundle has no resource folder.
    std::optional<QString> bundleScriptsURL() const;

    // Moves ~/.tandrel into place as ~/.velmora when only the legacy folder exists;
    // completes with the failure of moving the folder, if any.
    void migrateLegacyFolder(std::function<void(const std::optional<InstallerFailure> &)> done);
    bool hasProblematicFstabEntry() const;
    // /Volumes/NVMe and the drive the status file reports.
    QStringList fstabMountPaths() const;
    std::optional<QString> statusFileDrivePath() const;
    // One sed delete expression per path, matching a live fstab line whose mount-point field
    // is that path exactly.
    static QStringList sedDeleteExpressions(const QStringList &paths);
    void removeProblematicFstabEntry(std::function<void(const CommandReport &)> done);
    // Runs one shell command with administrator rights through the privileged session.
    void runPrivilegedAppleScript(const QString &command, std::function<void(const CommandReport &)> done);

    // Replaces installed scripts that differ from the bundle's and adds missing ones; the
    // names, in table order. Reloads and kick-starts the agent when something changed.
    void upgradeInstalledScripts(std::function<void(const QStringList &replaced)> done);
    // Rewrites an agent property list that still sets RunAtLoad or KeepAlive; true when it
    // did. The agent is left unloaded for the caller to load.
    void migrateLaunchAgentIfNeeded(std::function<void(bool migrated)> done);

    // The texts the installer writes.
    static QByteArray defaultConfigText();
    QByteArray shimText() const;
    QByteArray launchAgentText() const;

signals:
    void phaseChanged();
    void logChanged();
    void fractionCompleteChanged();

private:
    void setPhase(const Phase &phase);
    void setFractionComplete(double fraction);
    void continueInstall(std::function<void(bool)> done);
    void finishInstall(const std::optional<InstallerFailure> &failure, const std::function<void(bool)> &done);

    std::optional<InstallerFailure> createDirectories();
    std::optional<InstallerFailure> deployScripts();
    std::optional<InstallerFailure> writeDefaultConfig();
    std::optional<InstallerFailure> installShim();
    std::optional<InstallerFailure> writeLaunchAgent();
    void loadAgent(std::function<void(const std::optional<InstallerFailure> &)> done);
    void unloadLegacyAgents(QStringList names, std::function<void()> done);
    void upgradeScriptsFound(const QStringList &replaced, std::function<void(const QStringList &)> done);

    Phase m_phase;
    QStringList m_log;
    double m_fractionComplete = 0;
    QString m_home;
};
