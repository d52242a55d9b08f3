/*
 * Decides whether a folder may become a sync root and, if so, counts and measures what it holds.
 * audit() standardises the path and runs syncBlockReason() on a pool thread; only a folder without
 * a refusal goes on to countSyncFiles(), which walks it and then asks folderSizeBytes() for its
 * size. The refusal rules share one cached set of protected paths, guarded by a mutex because
 * audits may run at the same time. Both the walk and the size reading block, so callers with a
 * user interface should go through audit().
 */
#include "CollabSync/SyncAuditResult.h"

#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

#include "CollabSync/SyncPushChecks.h"
#include "Foundation/DiskUsage.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/UniqueFd.h"
#include "Foundation/WalkPool.h"
#include "Platform/DrivePresence.h"
#include "Platform/FileFacts.h"
#include "Platform/ProtectedLocations.h"

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace
{

const QString kHomeSentence = u"Choose a specific folder, not your whole Home folder."_s;
const QString kRootSentence = u"Choose a folder a few levels deep — not a disk or system root."_s;
const QString kManagedSentence = u"This folder is managed by Velmora's relocation. Pick a regular folder instead."_s;
const QString kUnsyncableSentence = u"This folder can't be synced. Pick one inside your own documents or projects."_s;

// Created on first use and never deleted, so no destructor has to wait for a running audit when
// the process exits.
QThreadPool &auditPool()
{
    static QThreadPool *instance = newWalkPool(2);
    return *instance;
}

// Counts the non-empty parts, so "/" gives 0, "/data/work" gives 2 and "/data/work/site" gives 3,
// the smallest depth the rules accept.
qsizetype componentCount(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts).size();
}

QString homeFolder()
{
    return standardizedPath(QDir::homePath());
}

// The set is compared by whole path, so each entry protects that folder alone and not what lies
// below it. Entries from outside sources are standardised because they are looked up with
// standardised paths.
QSet<QString> buildProtectedPaths(const QString &home)
{
    QSet<QString> paths;
    for (const char16_t *root : { u"/",
             u"/Users",
             u"/System",
             u"/Library",
             u"/Applications",
             u"/opt",
             u"/usr",
             u"/private",
             u"/etc",
             u"/var",
             u"/bin",
             u"/sbin",
             u"/Volumes",
             u"/media",
             u"/mnt",
             u"/srv",
             u"/snap" })
        paths.insert(QString::fromUtf16(root));
    for (const QString &root : ProtectedLocations::neverRemovedRoots())
        paths.insert(standardizedPath(root));
    for (const QString &root : Platform::volumeRoots())
        paths.insert(standardizedPath(root));
    paths.insert(home);
    // The macOS folders of the home, and where this platform keeps them: the XDG user folders
    // as user-dirs.dirs names them, and ~/Library's contents.
    for (const char16_t *sub : { u"/Library",
             u"/Documents",
             u"/Downloads",
             u"/Desktop",
             u"/Pictures",
             u"/Movies",
             u"/Music",
             u"/Public",
             u"/Videos",
             u"/.config",
             u"/.local/share",
             u"/.cache" })
        paths.insert(home + QString::fromUtf16(sub));
    for (QStandardPaths::StandardLocation location : { QStandardPaths::DesktopLocation,
             QStandardPaths::DocumentsLocation,
             QStandardPaths::DownloadLocation,
             QStandardPaths::PicturesLocation,
             QStandardPaths::MoviesLocation,
             QStandardPaths::MusicLocation,
             QStandardPaths::PublicShareLocation }) {
        const QString folder = QStandardPaths::writableLocation(location);
        // Skips an empty or relative answer, which could never equal an absolute path.
        if (folder.startsWith(u'/'))
            paths.insert(standardizedPath(folder));
    }
    return paths;
}

// Rules 1 to 3 and then 4, for one spelling of the folder.
std::optional<QString> refusalFor(const QString &path, const QString &home)
{
    // Has to come before the depth test: a home such as /home/user has only two components and
    // would otherwise get the disk-or-system-root sentence. The canonical form catches a home that
    // is itself reached through a link.
    if (path == home || path == QFileInfo(home).canonicalFilePath())
        return kHomeSentence;
    if (path == u"/Volumes"_s || componentCount(path) <= 2)
        return kRootSentence;
    for (const QString &root : Platform::volumeRoots()) {
        if (path == standardizedPath(root))
            return kRootSentence;
    }
    if (Platform::isDrivePresent(path))
        return kRootSentence;
    // isSyncableRoot() rejects these folders too, so this test must run first for the user to see
    // the more exact sentence.
    if (isInPerMacFolder(path))
        return kManagedSentence;
    if (!isSyncableRoot(path))
        return kUnsyncableSentence;
    return std::nullopt;
}

struct WalkFolder {
    QByteArray path;
    // One of its components is excluded, so every file below it is skipped.
    bool excluded = false;
};

} // namespace

bool SyncAuditResult::isLargeFolder(qint64 fileCount, qint64 sizeBytes)
{
    // Both limits are exclusive: 50,000 files is not large, 50,001 is.
    return fileCount > kLargeFileCount || sizeBytes > kLargeSizeBytes;
}

QFuture<SyncAuditResult> SyncAuditResult::audit(const QString &path, const QStringList &excludes)
{
    // The path and excludes are captured by value because the task may run after the caller's own
    // strings are gone.
    return QtConcurrent::run(&auditPool(), [path, excludes] {
        const QString standard = standardizedPath(path);
        if (std::optional<QString> reason = syncBlockReason(standard)) {
            SyncAuditResult refused;
            refused.path = standard;
            refused.blockReason = std::move(reason);
            return refused;
        }
        return countSyncFiles(standard, excludes);
    });
}

QSet<QString> syncProtectedPaths()
{
    // Built once for each home (tests and the command-line tool change HOME), safely against
    // concurrent first use.
    static std::mutex lock;
    static QString builtFor;
    static QSet<QString> paths;
    const QString home = homeFolder();
    // The XDG folder is part of the key because Qt finds user-dirs.dirs through it, so changing it
    // can move the user folders even when the home stays the same. The newline keeps the two parts
    // apart.
    const QString key = home + u'\n' + qEnvironmentVariable("XDG_CONFIG_HOME");
    const std::lock_guard guard(lock);
    if (builtFor != key || paths.isEmpty()) {
        paths = buildProtectedPaths(home);
        builtFor = key;
    }
    // The returned copy is made while the lock is still held, so another thread's rebuild cannot
    // change it.
    return paths;
}

std::optional<QString> syncBlockReason(const QString &path)
{
    const QString standard = standardizedPath(path);
    const QString home = homeFolder();
    if (std::optional<QString> reason = refusalFor(standard, home))
        return reason;
    // A link is also judged by where it leads: a link to the home folder is the home folder.
    const QString resolved = QFileInfo(standard).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != standard)
        return refusalFor(resolved, home);
    return std::nullopt;
}

// Repeats the depth and per-Mac tests of refusalFor() so that it also holds when called on its
// own. isDir() follows links, so a link to a folder passes here; syncBlockReason() is what judges
// the link's target.
bool isSyncableRoot(const QString &path)
{
    const QString standard = standardizedPath(path);
    if (!standard.startsWith(u'/'))
        return false;
    if (syncProtectedPaths().contains(standard))
        return false;
    if (componentCount(standard) <= 2)
        return false;
    if (!QFileInfo(standard).isDir())
        return false;
    return !isInPerMacFolder(standard);
}

SyncAuditResult countSyncFiles(const QString &root, const QStringList &excludes)
{
    SyncAuditResult result;
    result.path = root;
    // An explicit stack replaces recursion, so a deep tree costs heap memory rather than call
    // stack, and one folder is open at a time.
    std::vector<WalkFolder> folders { { QFile::encodeName(root), false } };
    bool isRoot = true;
    while (!folders.empty()) {
        const WalkFolder folder = std::move(folders.back());
        folders.pop_back();
        // The chosen root may be reached through a link; nothing below it is.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
        isRoot = false;
        UniqueFd fd(::open(folder.path.constData(), flags));
        // A folder that cannot be opened is skipped without a report, so the counts cover only
        // what could be read.
        if (fd.get() < 0)
            continue;
        const QSet<QByteArray> hidden = FileFacts::hiddenNamesAt(fd.get());
        DIR *stream = ::fdopendir(fd.get());
        if (!stream)
            continue;
        // From here the stream owns the descriptor and closedir() closes it. Releasing it before
        // fdopendir() succeeds would leak it on failure, and not releasing it would close it
        // twice.
        const int streamFd = fd.release();
        while (const dirent *entry = ::readdir(stream)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.') || hidden.contains(name))
                continue;
            unsigned char type = entry->d_type;
            // Some file systems do not fill in the entry type, so it is looked up without
            // following links. A link, socket or device stays DT_UNKNOWN and is counted nowhere.
            if (type == DT_UNKNOWN) {
                struct stat st {
                };
                if (::fstatat(streamFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                const QString decoded = QFile::decodeName(name);
                if (FileFacts::hasPackageSuffix(decoded))
                    continue;
                // An excluded folder is still walked so that its files reach skippedCount, and the
                // flag passes down to everything below. If an exclude matches "build", a tree with
                // a.txt and build/out/b.txt gives fileCount 1 and skippedCount 1.
                folders.push_back(
                    { folder.path + '/' + name, folder.excluded || isExcludedComponent(decoded, excludes) });
            } else if (type == DT_REG) {
                if (folder.excluded || isExcludedComponent(QFile::decodeName(name), excludes))
                    ++result.skippedCount;
                else
                    ++result.fileCount;
            }
        }
        ::closedir(stream);
    }
    // The size is read for the whole root without regard to the excludes, so isLarge can be true
    // because of content that would not sync.
    result.sizeBytes = folderSizeBytes(root);
    result.isLarge = SyncAuditResult::isLargeFolder(result.fileCount, result.sizeBytes);
    return result;
}

qint64 folderSizeBytes(const QString &path)
{
    const std::optional<qint64> kilobytes = DiskUsageReading::read(path).kilobytes;
    if (!kilobytes)
        return 0;
    // Checked before multiplying, because signed overflow is undefined; a reading too big for
    // bytes becomes the largest qint64. An ordinary reading of 3 gives 3072.
    if (*kilobytes > std::numeric_limits<qint64>::max() / 1024)
        return std::numeric_limits<qint64>::max();
    return *kilobytes * 1024;
}
