#include "Relocation/MoveBackStaging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include "Foundation/StateFiles.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverShared.h"
#include "Relocation/RsyncTempFolder.h"

using namespace Qt::StringLiterals;

namespace
{

// Set on the verified copy just before the exchange: after a crash it tells which of the two
// paths already holds the copy.
constexpr const char kStagedMark[] = "user.velmora.staged";

const QString kNothingChanged = u". Your original and the copy on the drive are untouched."_s;

QString stagingError(const QString &what)
{
    return what + u": "_s + QString::fromLocal8Bit(std::strerror(errno)) + kNothingChanged;
}

bool lexists(const QByteArray &path)
{
    struct stat info {
    };
    return ::lstat(path.constData(), &info) == 0;
}

bool hasStagedMark(const QByteArray &path)
{
    return ::lgetxattr(path.constData(), kStagedMark, nullptr, 0) >= 0;
}

bool isRealFolder(const QByteArray &path)
{
    struct stat info {
    };
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

namespace MoveBackStaging
{

std::optional<QString> stagingOf(const MoveManifest &manifest, const QString &drive)
{
    if (drive.isEmpty() || manifest.replaceSourceWithSymlink || !MoverShared::isUnder(manifest.src, drive)
        || MoverShared::isUnder(manifest.dstParent, drive))
        return std::nullopt;
    return manifest.dstParent + u"/.velmora-back-"_s + uuidText(manifest.id);
}

QString copyTarget(const MoveManifest &manifest)
{
    return stagingOf(manifest, drivePath()).value_or(manifest.finalDst);
}

std::optional<QString> prepare(const QString &staging,
    const QString &original,
    bool folder,
    const QString &rsync,
    const std::optional<QString> &temporaries)
{
    const QByteArray path = QFile::encodeName(staging);
    struct stat info {
    };
    if (::lstat(path.constData(), &info) == 0) {
        // Begun by an earlier run of this job; anything else at its name is left alone.
        if (S_ISDIR(info.st_mode) == folder && !S_ISLNK(info.st_mode))
            return std::nullopt;
        return u"Something unexpected is in the way at "_s + staging;
    }
    const QByteArray from = QFile::encodeName(original);
    const bool originalIsFolder = ::lstat(from.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!folder)
        return std::nullopt;
    if (!originalIsFolder)
        return ::mkdir(path.constData(), 0700) == 0 ? std::nullopt
                                                    : std::optional(stagingError(u"Could not create "_s + staging));
    // Hard links of the original's files, its links and folders as they are: the merge lands on
    // the staging, and the original's own files are never opened for writing.
    QStringList arguments { u"-aH"_s, u"--link-dest="_s + original, original + u'/', staging + u'/' };
    if (temporaries)
        arguments.insert(1, *temporaries);
    const int status = LocalFolderMover::runToolAndWait(rsync, arguments);
    if (status != 0)
        return u"Could not stage the original at "_s + staging + u" (rsync exit "_s + QString::number(status) + u')';
    return std::nullopt;
}

std::optional<QString> swapIn(const QString &staging,
    const QString &original,
    const QString &copied,
    const QString &rsync,
    const QString &rm,
    const std::optional<QString> &temporaries)
{
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(original);
    if (lexists(from) && !hasStagedMark(to)) {
        RsyncTempFolder::removeStrayTemporaries(staging, copied);
        // Without the mark a crash right after the exchange would leave it unclear which path
        // holds the copy, and a second exchange would undo the first: no mark, no exchange.
        if (::lsetxattr(from.constData(), kStagedMark, "1", 1, 0) != 0)
            return stagingError(u"Could not mark the copy at "_s + staging);
        const unsigned int flags = lexists(to) ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags) != 0)
            return stagingError(u"Could not put the copy in place of "_s + original);
    }
    if (lexists(from)) {
        // What was the original, now at the staging name. Anything put into it while the copy
        // ran, and so not staged, joins the copy first; the rest is in the copy or was links.
        // A single file or a link has nothing to carry over.
        QStringList carry { u"-aH"_s, u"--ignore-existing"_s, staging + u'/', original + u'/' };
        if (temporaries)
            carry.insert(2, *temporaries);
        const int carried =
            !isRealFolder(from) || !isRealFolder(to) ? 0 : LocalFolderMover::runToolAndWait(rsync, carry);
        const QString kept = u"The copy is in place at "_s + original + u"; what was there before is kept at "_s
            + staging + u". The copy on the drive is untouched."_s;
        if (carried != 0)
            return u"Could not carry over what changed in "_s + original + u" during the move back (rsync exit "_s
                + QString::number(carried) + u"). "_s + kept;
        if (LocalFolderMover::runToolAndWait(rm, { u"-rf"_s, staging }) != 0)
            return u"Could not remove the replaced original. "_s + kept;
    }
    if (!lexists(to))
        return u"The copy is missing at "_s + original + u". The copy on the drive is untouched."_s;
    (void)::lremovexattr(to.constData(), kStagedMark);
    return std::nullopt;
}

void discard(const QString &staging, const QString &original, const QString &rm)
{
    // Once the exchange has marked the copy at the original's place, the staging name holds
    // what was the original: it is kept.
    if (!lexists(QFile::encodeName(staging)) || hasStagedMark(QFile::encodeName(original)))
        return;
    LocalFolderMover::runToolAndWait(rm, { u"-rf"_s, staging });
}

QString rollbackSetAsidePath(const QString &original)
{
    const QFileInfo place(original);
    return place.path() + u"/."_s + place.fileName() + u".vl-rollback-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void removeLinkTree(const QString &folder)
{
    QByteArray path = QFile::encodeName(folder);
    char *roots[] = { path.data(), nullptr };
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return;
    while (FTSENT *entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_SL || entry->fts_info == FTS_SLNONE)
            (void)::unlink(entry->fts_accpath);
        else if (entry->fts_info == FTS_DP)
            (void)::rmdir(entry->fts_accpath);
    }
    ::fts_close(walk);
}

void removeRollbackSetAsides(const QString &original)
{
    const QFileInfo place(original);
    const QString prefix = u"."_s + place.fileName() + u".vl-rollback-"_s;
    // Only a folder that is home again, a real one, has nothing left to put back.
    if (!isRealFolder(QFile::encodeName(original)))
        return;
    const QDir parent(place.path());
    for (const QString &name : parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString aside = parent.filePath(name);
        if (name.startsWith(prefix) && isRealFolder(QFile::encodeName(aside)))
            removeLinkTree(aside);
    }
}

} // namespace MoveBackStaging
