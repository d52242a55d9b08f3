#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

class AutoUpdater;
class MountWatcher;

// Installs a newer Velmora.app the user mounts from a disk image, without asking: only a
// copy strictly newer than the running build, signed so that the assessment accepts it
// (only our release root does), with the running build in /Applications and not on that
// volume. Everything else is ignored silently. Main thread.
class DmgUpdateWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DmgUpdateWatcher)

public:
    // Why a mounted volume was or was not taken.
    enum class Decision {
        Busy,
        NoApp,
        RunningFromVolume,
        NoVersion,
        NotNewer,
        NotInApplications,
        Rejected,
        Installing,
    };
    Q_ENUM(Decision)

    explicit DmgUpdateWatcher(AutoUpdater &updater, QObject *parent = nullptr);
    ~DmgUpdateWatcher() override;

    // Starts watching the mount table; later calls do nothing.
    void start();
    bool isStarted() const;
    bool isBusy() const;

    void handleMountedVolume(const QString &volume);

    // Contents/Info.plist's CFBundleShortVersionString when it is text.
    static std::optional<QString> bundleShortVersion(const QString &bundle);
    // -1, 0 or 1: digit runs compare as numbers ("1.10" is above "1.9"), the rest by character.
    static int compareNumeric(const QString &a, const QString &b);
    void gatekeeperAccepts(const QString &bundle, std::function<void(bool)> done);

    // A short English line for a decision ("ignored: not newer than the running build").
    static QString describe(Decision decision);

signals:
    void decided(const QString &volume, DmgUpdateWatcher::Decision decision);

private:
    QPointer<AutoUpdater> m_updater;
    MountWatcher *m_mounts = nullptr;
    bool m_started = false;
    bool m_busy = false;
};
