#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppRelocation/AppManifestStore.h"
#include "Foundation/StateFiles.h"
#include "Platform/SystemLog.h"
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

// Removes the item itself: a link is unlinked, never followed.
std::optional<QString> cleanupRemove(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return QString::fromStdString(error.message());
    return std::nullopt;
}

} // namespace

VerifyConfigurationModel::DiscardTally VerifyConfigurationModel::discardUnfinishedMoves()
{
    DiscardTally tally;
    AppManifestStore &store = AppManifestStore::shared();
    for (AppMoveManifest record : store.loadAll()) {
        if (record.phase == AppMovePhase::Done)
            continue;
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
        const auto target = sourcePlain ? std::nullopt : cleanupReadlink(record.originalPath);
        const bool promotable = target && *target == record.nvmePath && copyComplete;
        const bool removesCopy = copyExists && (sourcePlain || !copyComplete);
        if (removesCopy && !promotable) {
            if (const auto refusal = driveCopyRefusal(record.nvmePath)) {
                SystemLog::write(u"VerifyConfiguration: leaving "_s + record.displayName + u" alone — won't remove "_s
                    + record.nvmePath + u": "_s + *refusal + u'.');
                ++tally.unresolved;
                continue;
            }
        }

        if (sourcePlain) {
            if (copyExists) {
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
            if (copyExists)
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
