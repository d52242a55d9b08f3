#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Cloud/CloudVolumeBackend.h"
#include "Cloud/Remote.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/RuzodaRecords.h"
#include "Platform/UniqueFd.h"

class QProcess;
class QTimer;
class PeerMounts;
class RemoteManager;

// This computer's folder on the drive, the user's cloud accounts and the folders of paired
// devices as one volume named "Velmora": an rclone combine remote, served and mounted through
// CloudVolumeBackend. Bound to the main thread: its state is read and written there only; its
// programs run off it.
class CloudMountManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudMountManager)

public:
    class Status
    {
    public:
        enum class Kind { Off, Mounting, Mounted, Repairing, Failed };
        Status() = default;
        static Status off()
        {
            return Status(Kind::Off, {});
        }
        static Status mounting()
        {
            return Status(Kind::Mounting, {});
        }
        static Status mounted()
        {
            return Status(Kind::Mounted, {});
        }
        static Status repairing()
        {
            return Status(Kind::Repairing, {});
        }
        static Status failed(const QString &message)
        {
            return Status(Kind::Failed, message);
        }
        Kind kind() const
        {
            return m_kind;
        }
        // The failure's sentence; empty for the other kinds.
        QString message() const
        {
            return m_message;
        }
        bool operator==(const Status &) const = default;

    private:
        Status(Kind kind, QString message)
            : m_kind(kind)
            , m_message(std::move(message))
        {
        }
        Kind m_kind = Kind::Off;
        QString m_message;
    };

    enum class EntryStatus { Idle, Checking, Online, Unavailable };

    struct Entry {
        QString id; // the member's name and its top-level folder in the volume; unique ignoring case
        QString title; // always id
        QString icon; // symbol name of the row
        bool isLocal = false;
        std::optional<QString> remote;
        std::optional<QString> localPath;
        std::optional<QString> kind;
        std::optional<QString> peer;
        bool operator==(const Entry &) const = default;
    };

    // How the remotes window shows a status or a row.
    enum class Tone { Secondary, Green, Orange, Red };
    struct Presentation {
        QString text;
        Tone tone = Tone::Secondary;
        bool busy = false;
        // The row's green filled circle instead of a text.
        bool indicator = false;
        bool operator==(const Presentation &) const = default;
    };
    static Presentation statusPresentation(const Status &status);
    static Presentation entryPresentation(EntryStatus status);

    static constexpr const char16_t *kEnabledKey = u"CloudDriveEnabled";
    static constexpr const char16_t *kExcludedKey = u"CloudDriveExcludedRemotes";
    static constexpr const char16_t *kRuzodaRemotePrefix = u"VLRuzoda_";

    static CloudMountManager &shared();
    // Test builds only: the next shared() makes a fresh manager (reading the defaults again).
    static void resetSharedForTesting();

    // Reads the two user defaults; the remotes model is RemoteManager::shared() unless set.
    explicit CloudMountManager(QObject *parent = nullptr);
    ~CloudMountManager() override;

    // Where the accounts and paired devices come from. Null remotes: no accounts; null peers
    // (until the application shell sets the bridge): no devices.
    void setRemoteManager(RemoteManager *remotes);
    void setPeerMounts(PeerMounts *peers);

    bool enabled() const
    {
        return m_enabled;
    }
    Status status() const
    {
        return m_status;
    }
    std::optional<QString> mountPoint() const
    {
        return m_mountPoint;
    }
    const QHash<QString, EntryStatus> &entryStatus() const
    {
        return m_entryStatus;
    }
    // A member without a key counts as idle.
    EntryStatus entryStatusOf(const QString &id) const;
    const QSet<QString> &disabledIDs() const
    {
        return m_disabledIDs;
    }
    QString combineRemote() const
    {
        return m_combineRemote;
    }
    QString localRemote() const
    {
        return m_localRemote;
    }
    QString volumeName() const
    {
        return m_volumeName;
    }
    QProcess *serve() const
    {
        return m_serve;
    }
    std::optional<qint32> servePID() const
    {
        return m_servePID;
    }
    QTimer *healthTimer() const
    {
        return m_healthTimer;
    }
    int autoRepairs() const
    {
        return m_autoRepairs;
    }
    int maxAutoRepairs() const
    {
        return m_maxAutoRepairs;
    }
    bool tearingDown() const
    {
        return m_tearingDown;
    }
    bool remounting() const
    {
        return m_remounting;
    }
    // The bridge manager sets it before it starts a remount repair.
    void setRemounting(bool remounting);
    std::optional<QString> cachedHome() const
    {
        return m_cachedHome;
    }
    const CloudVolumeBackend &backend() const
    {
        return m_backend;
    }

    // The members that could take part, built afresh: this computer's folder, the accounts, the
    // paired devices, in that order.
    QList<Entry> entries() const;
    // The entries whose id is not switched off (exact comparison), in the same order.
    QList<Entry> activeEntries() const;
    // The accounts that may be members: not the application's own remotes, not local or combine.
    QList<Remote> cloudRemotes() const;

    // The same rules over given lists, for callers and checks that hold them already.
    static QList<Remote> cloudRemotes(const QList<Remote> &remotes, const QString &combineRemote, const QString &localRemote);
    static QList<Entry> entries(const std::optional<QString> &cachedHome,
        const QList<Remote> &accounts,
        const QList<Ruzoda::Device> &devices);
    static QList<Entry> activeEntries(const QList<Entry> &entries, const QSet<QString> &disabledIDs);

    // --- The combine remote and the cache folders ---

    // The combine remote's upstreams value for these members: "id=spec" items, each quoted,
    // separated by one blank.
    static QString upstreamsValue(const QList<Entry> &entries, const QString &localRemote);
    // Creates the local remote (when a member is local) and the combine remote. None on success,
    // else the sentence for the user.
    QFuture<std::optional<QString>> buildConfig(const QString &rclone, const QList<Entry> &entries);
    // True when the remote answers a one-level folder listing.
    QFuture<bool> preflight(const QString &remote, const QString &rclone);
    // The same listing; none when it answered, else the last line rclone wrote (or its exit code).
    QFuture<std::optional<QString>> probeFailure(const QString &remote, const QString &rclone);
    // The drive the storage service reports, only while it is mounted.
    static std::optional<QString> drivePathFromStatus();
    // This computer's folder on the drive: its own per-computer folder when there, else the
    // first "VELM-" name in byte order.
    static std::optional<QString> perMacFolderOnDrive();
    // perMacFolderOnDrive() off the main thread; cachedHome is published only when it changed.
    QFuture<void> refreshCachedHome();
    // <drive>/.velmora-cloud-cache when the drive is mounted and writable, else
    // ~/.velmora/.cloud-cache. Made 0700 when missing.
    static QString cacheFolder();

    // --- The system: processes, mounts, the state file and the log ---

    // The program with its arguments (no shell), no time limit; output is standard output and
    // error together. Completes on the main thread.
    QFuture<ProcessResult> run(const QString &program, const QStringList &arguments);
    // Standard output only, within the limit (the program is stopped at it); "" on failure.
    // Blocks the calling thread.
    static QString runCapturingStdout(const QString &program, const QStringList &arguments, double timeoutSeconds);
    // The volume's own mounts, in table order.
    QStringList systemMountPoints(const QString &volumeName, const QString &mountsRoot) const;
    // True when a file system is mounted on the path (never for "/"). Linux reads the mount
    // table: a FUSE mount whose server died still counts, although it fails every stat.
    static bool isMountPoint(const QString &path);
    // The backend's four attempts, stopping once the path is no longer a mount point, each after
    // the first a little later than the one before; a path that is not one runs no command. True
    // when it is no longer a mount point. Blocks (1.5 s of pauses for a volume that stays busy).
    bool unmount(const QString &path) const;
    // A writable "Velmora" folder in a volume root, else <support>/mounts/Velmora. Creates nothing.
    QString chooseMountPoint();
    // Unmounts the volume's own mounts on the folder and directly inside it, then empties and
    // re-creates the folder (0700). Never deletes anything inside a file system still mounted
    // at or below it: such parts, and the folders holding them, stay.
    QFuture<void> resetMountFolder(const QString &path);
    static QString applicationSupportFolder();
    static QString mountsRoot();

    struct State {
        qint32 pid = 0;
        int port = 0;
        QString mount;
        bool operator==(const State &) const = default;
    };
    static QString stateFilePath();
    // Written whole and atomically, 0600: exactly pid, port and mount.
    static bool writeState(qint32 pid, int port, const QString &mount);
    static void clearState();
    // None for a missing, torn or mistyped file, a pid that is not a positive 32-bit number,
    // a port outside 0–65535 or a mount point that is not an absolute path.
    static std::optional<State> readState();

    static QString logFilePath();
    static QString serveLogFilePath();
    // Appends "<local time>  <message>" to the volume's log (0600); line breaks become blanks.
    // Also emits logged() with the line's message.
    void log(const QString &message);
    // The file opened for appending (made 0600 with its folders when missing); none on failure.
    static std::optional<UniqueFd> openAppendHandle(const QString &path);
    static std::optional<int> freeLoopbackPort();
    // Whether 127.0.0.1:port accepts a connection now (closed at once).
    static bool connectsTo(int port);
    // True once a connection to 127.0.0.1:port succeeds within the limit (tries every 120 ms).
    static QFuture<bool> waitForPort(int port, double timeoutSeconds);

    // --- Bring-up, supervision and tear-down ---

    // Turns the active entries into the mounted volume; the outcome is status(). With
    // reportStartup the start-up checklist's cloud row follows it.
    QFuture<void> bringUp(bool reportStartup);
    void reportMounted(int unavailable);
    void startHealthTimer();
    void healthTick();
    void serverDidExit();
    void scheduleRepair();
    // Unmounts and stops the server; false (everything kept) while the volume is busy.
    QFuture<bool> tearDown(bool keepEnabled);
    // Asks the server to end (SIGTERM, never SIGKILL) and forgets it.
    void stopServe();
    // The quit path: every mount of ours unmounted (lazily when busy), every server of ours
    // ended, the state file gone. Blocks.
    void shutdownNow();

    // --- Start, adoption, the switches and the remount ---

    // The start decision at launch (forceNFS false) or on the file-provider route's fallback.
    QFuture<void> startIfEnabled(bool forceNFS);
    // Takes over the server and mount the state file records, when that pid still runs the
    // volume's server and our own mount is at the recorded point.
    QFuture<bool> adoptRunningServer();
    // Before a fresh bring-up: our own mounts other than the current one unmounted, servers of
    // ours left by an earlier run asked to end, the state file gone.
    QFuture<void> cleanUpStaleMounts();
    void setEnabled(bool enabled);
    void setIncluded(const QString &id, bool included);
    // The one remount request: starts remountRepair() unless the volume is off or one is
    // already asked for.
    void requestRemount();
    // Queued behind the volume's other operations; clears remounting when it ends.
    QFuture<void> remountRepair();
    // True while a queued operation runs or waits.
    bool operationsPending() const
    {
        return m_operationRunning || !m_operations.isEmpty();
    }
    static QString statusCaseName(const Status &status);

    static constexpr const char16_t *kStoppedMessage = u"The cloud drive stopped — tap Repair to reconnect.";

Q_SIGNALS:
    void enabledChanged();
    void statusChanged();
    void mountPointChanged();
    void entryStatusChanged();
    void disabledIDsChanged();
    void cachedHomeChanged();
    // Every message log() wrote, as the caller gave it.
    void logged(const QString &message);

private:
    struct BringUpRun;
    struct Operation {
        std::function<QFuture<void>()> work;
        std::shared_ptr<QPromise<void>> done;
    };
    // Bring-ups, tear-downs and remounts run one at a time, in the order asked for.
    QFuture<void> enqueue(std::function<QFuture<void>()> work);
    void runNextOperation();
    void dropWaitingOperations();
    QFuture<void> remountNow();
    void bringUpLocate(std::shared_ptr<BringUpRun> run);
    void bringUpDevices(std::shared_ptr<BringUpRun> run, qsizetype index);
    void bringUpProbe(std::shared_ptr<BringUpRun> run, qsizetype index, bool second);
    void bringUpConfigure(std::shared_ptr<BringUpRun> run);
    void bringUpMount(std::shared_ptr<BringUpRun> run);
    void bringUpWaitForMount(std::shared_ptr<BringUpRun> run);
    void bringUpSucceeded(std::shared_ptr<BringUpRun> run);
    void bringUpFailed(std::shared_ptr<BringUpRun> run,
        const QString &message,
        std::optional<std::pair<int, QString>> row,
        const QString &logLine,
        bool stopServer);
    void setStatus(const Status &status);
    void setEntryStatus(const QString &id, EntryStatus status);
    void setMountPointValue(const std::optional<QString> &point);
    void stopHealthTimer();

    CloudVolumeBackend::Ownership ownership(const QString &volumeName, const QString &mountsRoot) const;

    bool m_enabled = false;
    Status m_status;
    std::optional<QString> m_mountPoint;
    QHash<QString, EntryStatus> m_entryStatus;
    QSet<QString> m_disabledIDs;
    QString m_combineRemote;
    QString m_localRemote;
    QString m_volumeName;
    QProcess *m_serve = nullptr;
    std::optional<qint32> m_servePID;
    QTimer *m_healthTimer = nullptr;
    int m_autoRepairs = 0;
    int m_maxAutoRepairs = 2;
    bool m_tearingDown = false;
    bool m_remounting = false;
    std::optional<QString> m_cachedHome;
    QList<Operation> m_operations;
    bool m_operationRunning = false;
    // Only the latest switch change is carried out; earlier ones still waiting are dropped.
    quint64 m_switchChange = 0;

    RemoteManager *m_remotes = nullptr;
    PeerMounts *m_peers = nullptr;
    CloudVolumeBackend m_backend;
};
