#pragma once

#include <optional>

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

// What a folder would bring into a sync pair, or why it cannot be one. A refused folder has
// its standardised path, zero counts and size, the sentence and isLarge false.
struct SyncAuditResult {
    QString path;
    qint64 sizeBytes = 0;
    // Regular files that would sync.
    qint64 fileCount = 0;
    // Regular files the walk met whose relative path is excluded.
    qint64 skippedCount = 0;
    std::optional<QString> blockReason;
    // More than 50,000 files or more than 25 GiB: the user confirms before it is offered.
    bool isLarge = false;

    bool operator==(const SyncAuditResult &) const = default;

    static constexpr qint64 kLargeFileCount = 50000;
    static constexpr qint64 kLargeSizeBytes = 26843545600;
    static bool isLargeFolder(qint64 fileCount, qint64 sizeBytes);

    // Standardises the path, tries the refusal rules and, when none refuses, counts and
    // measures the folder; all of it on a low-priority pool thread, never the caller's.
    static QFuture<SyncAuditResult> audit(const QString &path, const QStringList &excludes);
};

// The sentence of the first refusal rule that holds, or none: the home folder itself; a disk
// or system root (two components or fewer, a volume root, a mount point); a folder the
// relocation manages; a folder that cannot be a sync root. A path that is a link is judged
// as itself and as where it leads.
std::optional<QString> syncBlockReason(const QString &path);

// An existing folder, absolute and more than two components deep, that is not a protected
// folder (syncProtectedPaths) and not inside this Mac's per-Mac folder or ~/.velmora.
bool isSyncableRoot(const QString &path);

// Folders that can never be sync roots: the system roots, the volume roots, the home folder
// and its well-known folders (the XDG user folders here, and where Linux keeps what macOS
// keeps in ~/Library), for the current home. Folders inside them are not affected.
QSet<QString> syncProtectedPaths();

// Walks the tree without following links, hidden entries and package contents left out,
// counting regular files as syncing or skipped (excluded), and measures the folder.
SyncAuditResult countSyncFiles(const QString &root, const QStringList &excludes);

// `du -sk -- <path>` in bytes, whatever du's exit status; 0 when du is missing, cannot start
// or prints nothing that parses. Blocks the calling thread, with no time limit.
qint64 folderSizeBytes(const QString &path);
