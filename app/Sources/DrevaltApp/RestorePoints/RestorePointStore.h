#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Relocation/RestorePoint.h"
#include "RestorePoints/RestorePointConfig.h"

// The restore points on the drive, <per-Mac folder>/.timemachine: one <ID>.json per point,
// its <ID>.config snapshot folder, and meta.json. Keeps nothing in memory: every call looks
// at the file system afresh, so it follows the drive as it comes and goes. Any thread.
//
// The store is there only while the drive path is a mount point and this computer's folder
// is a folder on it: an unplugged drive leaves an empty mount-point folder on the internal
// disk, which must never receive points. The per-Mac folder is never created here.
class RestorePointStore
{
public:
    // The dates of the last repair and the last pruning that removed something.
    struct Meta {
        std::optional<QDateTime> lastHealAt;
        std::optional<QDateTime> lastPruneAt;

        friend bool operator==(const Meta &, const Meta &) = default;
    };

    static constexpr mode_t kFolderMode = 0700;
    // A point of tens of thousands of items is a few megabytes; anything far beyond is not one.
    static constexpr qint64 kMaxPointFileBytes = 256LL * 1024 * 1024;

    static RestorePointStore &shared();

    // The status file's drive path, else /Volumes/NVMe.
    static QString drivePath();
    // <per-Mac folder>/.timemachine, when the store is there (the folder itself may not be yet).
    std::optional<QString> rootURL() const;
    bool isAvailable() const;
    // <root>/restore-points and <root>/meta.json, making the folders they need.
    std::optional<QString> restorePointsDirectory() const;
    std::optional<QString> metaURL() const;

    // Writes <ID>.json whole; failures are logged and the previous file stays.
    void persist(const RestorePoint &point) const;
    // Removes <ID>.json and <ID>.config; failures are ignored.
    void remove(const QUuid &id) const;
    // Counts every persist and remove through this store: a reader that saw the count change
    // while it read holds a copy that may be older than the files.
    quint64 changeCount() const;

    // Every readable point, newest first, read on the pool; `done` runs on the context's
    // thread (not at all once the context is gone). Empty while the store is not there.
    void loadAll(QObject *context, std::function<void(std::vector<RestorePoint>)> done) const;
    // The reader behind it (blocks): unreadable files and other names are skipped silently,
    // an unlistable folder gives nothing.
    static std::vector<RestorePoint> loadAll(const QString &folder);
    // One point file as it is on the drive; nothing when missing or unreadable.
    static std::optional<RestorePoint> readPoint(const QString &path);

    std::optional<QString> configDirectory(const QUuid &id, bool create) const;
    void writeConfigManifest(const RestorePointConfig &config, const QUuid &id) const;
    std::optional<RestorePointConfig> readConfigManifest(const QUuid &id) const;
    // Copies one file into a snapshot folder at `relativePath`, replacing what was there;
    // the copy's size, or nothing when the copy failed (the old copy is gone either way).
    static std::optional<qint64> copyConfigFile(
        const QString &sourcePath, const QString &folder, const QString &relativePath);

    // The bytes of the regular files below the folder, links not followed (blocks).
    static qint64 directorySize(const QString &folder);

    // Both dates absent when the file is missing or unreadable.
    Meta readMeta() const;
    // Written whole and atomically; failures are ignored. Nothing without a root.
    void writeMeta(const Meta &meta) const;

private:
    RestorePointStore() = default;

    mutable std::atomic<quint64> m_changes { 0 };
};
