#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>

// One dated self-backup of the settings on the drive.
struct BackupRecord {
    QString folder;
    QDateTime date; // midnight of the folder's date, local time
    std::optional<QString> host;
    std::optional<QString> version;

    friend bool operator==(const BackupRecord &, const BackupRecord &) = default;
};

// Why the list of backups is empty, or that it is not.
struct BackupEmptyReason {
    enum class Kind { NoBackupFolder, NoDatedBackups, Loading, DriveNotMounted, None };
    Kind kind = Kind::Loading;
    QString path; // the backup root, for the first two

    friend bool operator==(const BackupEmptyReason &, const BackupEmptyReason &) = default;
    // The sentence the preferences pane shows.
    QString sentence() const;
};

// The application's side of the service's self-backups: lists the dated backups of this
// computer on the drive, runs one on request through the service script and restores one
// into ~/.velmora, setting aside what it replaces. Main thread.
class BackupStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupStore)

public:
    static constexpr double kBackupSeconds = 120;

    struct ManifestValues {
        std::optional<QString> host;
        std::optional<QString> version;
    };

    static BackupStore &shared();
    explicit BackupStore(QObject *parent = nullptr);

    const std::vector<BackupRecord> &records() const;
    const BackupEmptyReason &emptyReason() const;
    bool isBackingUpNow() const;
    const std::optional<QString> &lastManualResult() const;
    bool lastManualSucceeded() const;

    // Lists the backups again (synchronous).
    void refresh();
    // Runs `velmora.sh backup-self`; `done` runs on the main thread when it has ended. A call
    // while one runs does nothing (and `done` is not called).
    void backupNow(std::function<void()> done = {});
    // Restores the backup's velmora.conf, state and sync into ~/.velmora; the error text, or
    // none on success.
    std::optional<QString> restore(const QString &folder);

    // The reported drive path while it is a mount point.
    static std::optional<QString> mountedDrivePath();
    static ManifestValues readBackupManifest(const QString &path);
    // ".pre-restore-<UTC yyyy-MM-ddTHHmmssZ>" for this moment.
    static QString stashSuffix(const QDateTime &now);

Q_SIGNALS:
    void changed();

private:
    std::vector<BackupRecord> m_records;
    BackupEmptyReason m_emptyReason;
    bool m_isBackingUpNow = false;
    std::optional<QString> m_lastManualResult;
    bool m_lastManualSucceeded = false;
};
