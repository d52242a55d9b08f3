/*
 * Restores a conflict's other version in stages that leave the current file untouched until the
 * last one. The recorded paths are first reduced to paths below the pair's root and walked
 * component by component, then the copy is opened and checked through its descriptor. An existing
 * target is copied aside next, and the restored bytes go to a temporary file in the same folder.
 * The closing rename swaps that file in as one step, so a failure earlier on leaves the target's
 * content as it was.
 */
#include "CollabSync/ConflictRestore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "CollabSync/ConflictRecord.h"
#include "CollabSync/PeerPaths.h"
#include "CollabSync/SyncPair.h"
#include "Platform/UniqueFd.h"

using namespace Qt::StringLiterals;

namespace
{

QByteArray restoreName(const QString &path)
{
    return QFile::encodeName(path);
}

// `path` below `root` as written or below its real path, relative; none outside both.
std::optional<QString> relativeBelow(const QString &path, const QString &root)
{
    // The path may have been recorded with the root as the pair spells it or with its links
    // resolved, so both spellings are tried. The real path is empty when the root does not exist.
    for (QString prefix : { root, QFileInfo(root).canonicalFilePath() }) {
        if (prefix.isEmpty())
            continue;
        // The closing slash keeps "/a/project2/x" from counting as below "/a/project".
        if (!prefix.endsWith(u'/'))
            prefix += u'/';
        if (path.startsWith(prefix) && path.size() > prefix.size())
            return path.mid(prefix.size());
    }
    return std::nullopt;
}

// Copies from the descriptor's current offset to the end. Success includes the fsync, so the
// caller does not rename a file into place before its data was flushed.
bool streamAll(int from, int to)
{
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return ::fsync(to) == 0;
        // A write may take fewer bytes than offered, so the rest of the buffer is offered again
        // from where it stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// A new file at `path` (never one that exists) holding what `from` reads, with `mode`;
// removed again when anything fails. 0, or the error number.
int writeNewFile(int from, const QString &path, mode_t mode, const struct timespec *times)
{
    const QByteArray name = restoreName(path);
    // O_EXCL makes creation itself the test for a free name: a taken one fails with EEXIST, which
    // keepCurrentVersion relies on to try the next. The file stays readable by its owner alone
    // until the content is complete.
    UniqueFd to(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0)
        return errno;
    // The times are set last because writing would move the modification time again.
    if (!streamAll(from, to.get()) || ::fchmod(to.get(), mode) != 0 || (times && ::futimens(to.get(), times) != 0)) {
        // Saved before unlink, which can overwrite errno.
        const int error = errno ? errno : EIO;
        ::unlink(name.constData());
        return error;
    }
    return 0;
}

// Keeps the current file beside itself under the daemon's conflict-copy name; a name already
// taken (a second restore within the same second) gets "-2", "-3"… after the time.
bool keepCurrentVersion(int current, const QString &folder, const QString &name, mode_t mode,
    const struct timespec *times, const QString &host, const QDateTime &now)
{
    const QString kept = ConflictRestore::conflictCopyName(name, host, now);
    // The number goes before the extension. For "plan.txt" the extension length is 4, so the
    // second try is "plan.conflict-<host>-<time>-2.txt". A name without a dot has length 0 and
    // gets the number at its end.
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype extension = dot < 0 ? 0 : name.size() - dot;
    for (int n = 1; n < 100; ++n) {
        const QString candidate =
            n == 1 ? kept : kept.left(kept.size() - extension) + u'-' + QString::number(n) + kept.right(extension);
        if (::lseek(current, 0, SEEK_SET) != 0)
            return false;
        // Only a taken name leads to another try; success or a different error ends the loop.
        // After 99 taken names the whole restore is refused.
        const int error = writeNewFile(current, folder + u'/' + candidate, mode, times);
        if (error != EEXIST)
            return error == 0;
    }
    return false;
}

} // namespace

namespace ConflictRestore
{

QString conflictCopyName(const QString &path, const QString &host, const QDateTime &at)
{
    // Without a slash the index is -1, which makes the folder part empty and the name the whole
    // path. The last dot splits the name, so "docs/a.tar.gz" on "studio.local" becomes
    // "docs/a.tar.conflict-studio-<time>.gz".
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    QString shownHost = host;
    shownHost.remove(u".local"_s);
    if (shownHost.isEmpty())
        shownHost = u"thismac"_s;
    return folder + stem + u".conflict-"_s + shownHost + u'-' + at.toLocalTime().toString(u"yyyyMMdd-HHmmss"_s) + ext;
}

bool restore(const ConflictRecord &record, const std::optional<SyncPair> &pair, const QString &host, const QDateTime &now)
{
    if (!pair || record.conflictCopyPath.isEmpty() || record.currentPath.isEmpty())
        return false;
    const QString root = pair->localRoot;
    const std::optional<QString> copyRel = relativeBelow(record.conflictCopyPath, root);
    const std::optional<QString> targetRel = relativeBelow(record.currentPath, root);
    // The copy's relative path gets the same check inside existingItemBelow. The target needs it
    // here because the file itself may be missing and only its folder is looked up.
    if (!copyRel || !targetRel || !PeerPaths::isPlainRelative(*targetRel))
        return false;
    const std::optional<QString> copy = PeerPaths::existingItemBelow(root, *copyRel);
    if (!copy)
        return false;
    const qsizetype slash = targetRel->lastIndexOf(u'/');
    const QString targetName = targetRel->mid(slash + 1);
    const std::optional<QString> folder =
        slash < 0 ? std::optional(QFileInfo(root).canonicalFilePath()) : PeerPaths::existingItemBelow(root, targetRel->left(slash));
    // existingItemBelow accepts a link as the last component, so lstat is what turns away a folder
    // that is really a link.
    struct stat folderStat {};
    if (!folder || folder->isEmpty() || ::lstat(restoreName(*folder).constData(), &folderStat) != 0
        || !S_ISDIR(folderStat.st_mode))
        return false;

    // The last component of the copy may be a link; it is never followed.
    UniqueFd source(::open(restoreName(*copy).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // The type is read from the open descriptor, so it describes the very file that will be
    // copied. O_NONBLOCK keeps the open from waiting when the path is a FIFO.
    struct stat sourceStat {};
    if (source.get() < 0 || ::fstat(source.get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode))
        return false;

    const QString target = *folder + u'/' + targetName;
    // The copy's permissions serve only when there is no current file; otherwise that file's own
    // permissions replace them below.
    mode_t mode = sourceStat.st_mode & 07777;
    struct stat targetStat {};
    // Renaming needs write permission on the folder, not on the file it replaces, so the file's
    // own permission has to be asked for separately.
    if (::lstat(restoreName(target).constData(), &targetStat) == 0) {
        // A file the user may not write is not replaced behind its back.
        if (!S_ISREG(targetStat.st_mode) || ::access(restoreName(target).constData(), W_OK) != 0)
            return false;
        UniqueFd current(::open(restoreName(target).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat currentStat {};
        if (current.get() < 0 || ::fstat(current.get(), &currentStat) != 0 || !S_ISREG(currentStat.st_mode))
            return false;
        mode = currentStat.st_mode & 07777;
        // The version about to be replaced stays on this Mac, as the daemon keeps one.
        const struct timespec times[2] = { currentStat.st_atim, currentStat.st_mtim };
        // Must come before the rename, which drops the old content from this name.
        if (!keepCurrentVersion(current.get(), *folder, targetName, mode, times, host, now))
            return false;
    } else if (errno != ENOENT) {
        return false;
    }

    // Hidden, so the sync never carries the half-written file.
    const QString temporary =
        *folder + u"/.velmora-restore-"_s + QString::number(QRandomGenerator::global()->generate64(), 16);
    // No times are passed, so the restored file carries the time of the restore and not that of
    // the conflict copy.
    if (writeNewFile(source.get(), temporary, mode, nullptr) != 0)
        return false;
    if (::rename(restoreName(temporary).constData(), restoreName(target).constData()) != 0) {
        ::unlink(restoreName(temporary).constData());
        return false;
    }
    // Flushes the folder entry changed by the rename. The file is already in place, so a failure
    // here does not change the result.
    UniqueFd folderFd(::open(restoreName(*folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0)
        ::fsync(folderFd.get());
    return true;
}

} // namespace ConflictRestore
