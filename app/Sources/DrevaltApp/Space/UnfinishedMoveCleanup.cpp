#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppRelocation/AppManifestStore.h"
#include "Foundation/StateFiles.h"
#include "Platform/SystemLog.h"
#include "Platform/Trash.h"
#include "Space/VerifyConfigurationModel.h"

using namespace Qt::StringLiterals;

namespace
{

bool cleanupLstat(const QString &path, struct stat &facts)
{
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
}

bool cleanupExists(const QString &path)
{
    struct stat facts {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &facts) == 0;
}

std::optional<QString> cleanupReadlink(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, static_cast<int>(length)));
}

std::optional<QString> cleanupRealpath(const QString &path)
{
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// Why the item at `nvmePath` may not be removed; none when it is an app bundle strictly inside
// the drive, reached through no link that leaves it. A damaged record must never wipe the drive.
std::optional<QString> driveCopyRefusal(const QString &nvmePath)
{
    const QString drive = QDir::cleanPath(drivePath());
    const QString item = QDir::cleanPath(nvmePath);
    if (!QFileInfo(nvmePath).isAbsolute() || !item.endsWith(u".app"_s))
        return u"it is not an app bundle"_s;
    if (!item.startsWith(drive + u'/') || item.size() <= drive.size() + 1)
        return u"it is not inside the drive at "_s + drive;
    const auto realDrive = cleanupRealpath(drive);
    const auto realParent = cleanupRealpath(QFileInfo(item).path());
    if (!realDrive || !realParent || !(*realParent == *realDrive || realParent->startsWith(*realDrive + u'/')))
        return u"its folder leads outside the drive at "_s + drive;
    return std::nullopt;
}

// Moves the item itself (a link is moved, never followed) into the Trash of its volume: a
// leftover judged wrongly can still be put back.
std::optional<QString> cleanupRemove(const QString &path)
{
    if (!Trash::moveToTrash(path))
        return u"it could not be moved to the Trash"_s;
    return std::nullopt;
}

// The drive copy cannot be read at all (a drive pulled or failing), as against a copy that is
// missing from a drive that answers: its folder is gone too, or a look at it fails otherwise.
bool copyUnreadable(const QString &nvmePath)
{
    if (nvmePath.isEmpty())
        return false;
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(nvmePath).constData(), &facts) == 0)
        return ::stat(QFile::encodeName(nvmePath).constData(), &facts) != 0 && errno != ENOENT;
    if (errno != ENOENT)
        return true;
    return ::stat(QFile::encodeName(QFileInfo(nvmePath).path()).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode);
}

// What another move still relies on: the copies that finished records name and the targets
// of the links that records left at their apps' places, as resolved paths.
using CopiesInUse = std::vector<std::pair<QUuid, QString>>;

CopiesInUse copiesInUse(const std::vector<AppMoveManifest> &records)
{
    CopiesInUse inUse;
    for (const AppMoveManifest &record : records) {
        const auto add = [&inUse, &record](const QString &path) {
            inUse.emplace_back(record.id, QDir::cleanPath(path));
            if (const auto real = cleanupRealpath(path))
                inUse.emplace_back(record.id, *real);
        };
        if (record.phase == AppMovePhase::Done && !record.nvmePath.isEmpty())
            add(record.nvmePath);
        struct stat facts {
        };
        if (cleanupLstat(record.originalPath, facts) && S_ISLNK(facts.st_mode)) {
            if (const auto target = cleanupReadlink(record.originalPath))
                add(QDir::isAbsolutePath(*target) ? *target : QFileInfo(record.originalPath).path() + u'/' + *target);
        }
    }
    return inUse;
}

// Whether removing `path` would take with it something another record relies on: that item,
// one inside it or one that holds it.
bool holdsCopyInUse(const CopiesInUse &inUse, const QUuid &self, const QString &path)
{
    QStringList forms { QDir::cleanPath(path) };
    if (const auto real = cleanupRealpath(path))
        forms << *real;
    for (const QString &form : forms) {
        for (const auto &[owner, used] : inUse) {
            if (owner == self)
                continue;
            if (used == form || used.startsWith(form + u'/') || form.startsWith(used + u'/'))
                return true;
        }
    }
    return false;
}

} // namespace

VerifyConfigurationModel::DiscardTally VerifyConfigurationModel::discardUnfinishedMoves()
{
    DiscardTally tally;
    AppManifestStore &store = AppManifestStore::shared();
    const std::vector<AppMoveManifest> records = store.loadAll();
    const CopiesInUse inUse = copiesInUse(records);
    for (AppMoveManifest record : records) {
        if (record.phase == AppMovePhase::Done)
            continue;
        if (copyUnreadable(record.nvmePath)) {
            // Out of reach is not incomplete: the copy may be whole, and the link or the
            // quarantined original its way back. Resume takes it up once the drive is back.
            SystemLog::write(u"VerifyConfiguration: leaving "_s + record.displayName + u" alone — the NVMe copy at "_s
                + record.nvmePath + u" can't be read; reconnect the drive and use Resume."_s);
            ++tally.unresolved;
            continue;
        }
        struct stat source {
        };
        const bool sourceReadable = cleanupLstat(record.originalPath, source);
        const bool sourceIsFolder = sourceReadable && S_ISDIR(source.st_mode);
        const bool sourcePlain = !sourceReadable || sourceIsFolder;
        const bool copyExists = cleanupExists(record.nvmePath);
        const QString plist = record.nvmePath + (record.nvmePath.endsWith(u'/') ? u""_s : u"/"_s) + u"Contents/Info.plist"_s;
        const bool copyComplete = copyExists && cleanupExists(plist);

        if (sourcePlain && !sourceIsFolder && copyComplete) {
            // The drive copy is the app's only copy: keep it and the record for Resume.
            SystemLog::write(u"VerifyConfiguration: leaving "_s + record.displayName + u" alone — the NVMe copy at "_s
                + record.nvmePath + u" is its only copy."_s);
            ++tally.unresolved;
            continue;
        }
        // Only the folder this record's move made is its copy: another user's move, or another
        // record's, may have made the one that stands at the same place since.
        const bool ownCopy = copyExists && isRecordsOwnCopy(record);
        if (copyExists && !ownCopy)
            SystemLog::write(u"VerifyConfiguration: keeping "_s + record.nvmePath
                + u" — it is not the copy this move made."_s);
        const auto target = sourcePlain ? std::nullopt : cleanupReadlink(record.originalPath);
        const bool promotable = target && *target == record.nvmePath && copyComplete && ownCopy;
        // Another move's copy at the same place is no leftover of this one.
        const bool copyShared = ownCopy && !promotable && holdsCopyInUse(inUse, record.id, record.nvmePath);
        if (copyShared)
            SystemLog::write(u"VerifyConfiguration: keeping "_s + record.nvmePath
                + u" — another move's record or link relies on it."_s);
        const bool removesCopy = ownCopy && !copyShared && (sourcePlain || !copyComplete);
        if (removesCopy && !promotable) {
            if (const auto refusal = driveCopyRefusal(record.nvmePath)) {
                SystemLog::write(u"VerifyConfiguration: leaving "_s + record.displayName + u" alone — won't remove "_s
                    + record.nvmePath + u": "_s + *refusal + u'.');
                ++tally.unresolved;
                continue;
            }
        }

        if (sourcePlain) {
            if (removesCopy) {
                if (const auto failure = cleanupRemove(record.nvmePath)) {
                    SystemLog::write(u"VerifyConfiguration: failed to remove partial NVMe copy at "_s + record.nvmePath
                        + u": "_s + *failure);
                } else {
                    SystemLog::write(u"VerifyConfiguration: removed partial NVMe copy at "_s + record.nvmePath + u'.');
                }
            }
            store.deleteManifest(record.id);
            ++tally.cleaned;
            continue;
        }

        if (promotable) {
            record.phase = AppMovePhase::Done;
            if (!record.completedAt)
                record.completedAt = QDateTime::currentDateTimeUtc();
            store.save(record);
            SystemLog::write(u"VerifyConfiguration: promoted "_s + record.displayName
                + u" to .done (NVMe copy intact, symlink wired)."_s);
            ++tally.promoted;
            continue;
        }
        if (!copyComplete) {
            if (!S_ISLNK(source.st_mode)) {
                // Not a link: whatever stands there is not ours to delete.
                SystemLog::write(u"VerifyConfiguration: leaving "_s + record.displayName + u" alone — "_s
                    + record.originalPath + u" is not a symlink."_s);
                ++tally.unresolved;
                continue;
            }
            if (::unlink(QFile::encodeName(record.originalPath).constData()) == 0) {
                SystemLog::write(u"VerifyConfiguration: removed dangling symlink at "_s + record.originalPath + u'.');
            } else {
                SystemLog::write(u"VerifyConfiguration: failed to remove dangling symlink at "_s + record.originalPath
                    + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
            }
            if (removesCopy)
                cleanupRemove(record.nvmePath);
            store.deleteManifest(record.id);
            ++tally.brokenCleaned;
            continue;
        }
        SystemLog::write(u"VerifyConfiguration: leaving "_s + record.displayName + u" alone — symlink points at "_s
            + target.value_or(u"?"_s) + u" not the recorded nvmePath "_s + record.nvmePath + u'.');
        ++tally.unresolved;
    }
    return tally;
}
