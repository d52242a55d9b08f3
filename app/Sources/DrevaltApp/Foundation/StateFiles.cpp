/*
 * Saves small state files under the home folder, mirrors them to the reported drive and removes
 * them from both places. The drive comes from the service's status file, and presentDrive()
 * migrates the legacy folder before handing out a mounted one. Writes, and removals on the drive,
 * work relative to an open folder descriptor, so they stay on the file system that was checked.
 * The local file decides success; trouble with the mirror is at most logged.
 */
#include "Foundation/StateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kDriveStateFolder = ".Velmora-State"_L1;
constexpr auto kLegacyDriveStateFolder = "Velmora-State"_L1;

// Subfolders are allowed, so "jobs/run.json" passes while "/run.json" and "jobs/../run.json" do
// not. Whole components are compared, so a name like "a..b" is accepted.
bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/'))
        return false;
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(u".."_s);
}

// "jobs/run.json" gives "jobs", and a name without a slash gives an empty string, which the
// callers take as the state folder itself.
QString parentOf(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    return slash < 0 ? QString() : name.left(slash);
}

QString fileNameOf(const QString &name)
{
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and keeps the whole name.
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// Opens a mounted drive's root, checking on the open folder itself that it is a
// mount root: should the drive go between the check and the writes, the writes
// stay on the drive's own file system (or fail) instead of landing in the empty
// mount-point folder on the internal disk.
UniqueFd openDriveRoot(const QString &mountPath)
{
    if (!Platform::isDrivePresent(mountPath))
        return {};
    UniqueFd root(::open(QFile::encodeName(mountPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return {};
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx facts {
    };
    // The mask tells whether the attribute is reported at all. If statx fails or does not report
    // it, the folder is accepted on the strength of the presence test above.
    if (::statx(root.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &facts) == 0
        && (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && !(facts.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return {};
#endif
    return root;
}

// The reported drive when it is mounted, its legacy state folder migrated.
std::optional<QString> presentDrive()
{
    const std::optional<QString> drive = reportedDrivePath();
    if (!drive || !Platform::isDrivePresent(*drive))
        return std::nullopt;
    migrateLegacyStateFolder(perMacFolder(*drive));
    return drive;
}

// The drive-side state folder relative to the drive's root.
QString driveStateRelative()
{
    // Dropping the first character, the slash after the empty drive path, makes the path relative,
    // as opening beneath a root descriptor needs.
    return perMacFolder(QString()).mid(1) + u'/' + kDriveStateFolder;
}

Result<void, FileError> writeBeneath(
    int root, const QString &relativeFolder, const QString &name, const QByteArray &data)
{
    // A subfolder in the name moves into the folder path, so the file is written by its bare name
    // inside the folder opened here.
    const QString folder = parentOf(name).isEmpty() ? relativeFolder : relativeFolder + u'/' + parentOf(name);
    auto opened = AtomicFile::openFolderAt(root, folder, true);
    if (!opened)
        return Result<void, FileError>::failure(opened.error());
    return AtomicFile::writeAt(opened.value().get(), fileNameOf(name), data, AtomicFile::Options {});
}

void removeBeneath(int root, const QString &relativeFolder, const QString &name)
{
    const QString folder = parentOf(name).isEmpty() ? relativeFolder : relativeFolder + u'/' + parentOf(name);
    auto opened = AtomicFile::openFolderAt(root, folder, false);
    // The result is ignored: a file that is already gone needs no removal.
    if (opened)
        ::unlinkat(opened.value().get(), QFile::encodeName(fileNameOf(name)).constData(), 0);
}

} // namespace

std::optional<QString> reportedDrivePath()
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(stateURL(u"status.json"_s));
    if (!read)
        return std::nullopt;
    const QByteArray &text = read.value();
    // Exceptions are switched off, so malformed text comes back as a discarded value instead of
    // throwing.
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto field = json.find("nvme_path");
    // The type is checked first because get<std::string>() throws on a value that is not text.
    if (field == json.end() || !field->is_string())
        return std::nullopt;
    const QString path = QString::fromStdString(field->get<std::string>());
    // Also turns away an empty path.
    if (!path.startsWith(u'/'))
        return std::nullopt;
    return path;
}

QString drivePath()
{
    return reportedDrivePath().value_or(QString::fromUtf16(kDefaultDrivePath));
}

std::optional<QString> nvmeStateDirectory()
{
    // Not a plain lookup: presentDrive() may rename or merge folders on the drive.
    const std::optional<QString> drive = presentDrive();
    if (!drive)
        return std::nullopt;
    return *drive + u'/' + driveStateRelative();
}

void migrateLegacyStateFolder(const QString &perMacFolder)
{
    QDir base(perMacFolder);
    const QString legacy = base.filePath(QString(kLegacyDriveStateFolder));
    const QString hidden = base.filePath(QString(kDriveStateFolder));
    const QFileInfo legacyInfo(legacy);
    // exists() follows links and is false for a dangling one, so links are tested separately.
    if (!legacyInfo.exists() && !legacyInfo.isSymLink())
        return;
    const QFileInfo hiddenInfo(hidden);
    // With no hidden folder in the way, a single rename moves the whole content. If it fails, the
    // legacy folder stays and a later call tries again.
    if (!hiddenInfo.exists() && !hiddenInfo.isSymLink()) {
        if (::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(hidden).constData()) != 0)
            SystemLog::write(u"Velmora: shadow dir hide-rename failed: "_s + FileError { errno }.description());
        return;
    }
    QDir legacyDir(legacy);
    // A plain file or a dangling link under the legacy name is left alone.
    if (!legacyDir.exists())
        return;
    const QStringList entries =
        legacyDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString destination = hidden + u'/' + entry;
        const QFileInfo destinationInfo(destination);
        // rename() would silently replace an existing file, so names already taken are skipped.
        if (destinationInfo.exists() || destinationInfo.isSymLink())
            continue;
        ::rename(QFile::encodeName(legacyDir.filePath(entry)).constData(), QFile::encodeName(destination).constData());
    }
    legacyDir.removeRecursively();
}

bool saveState(const QByteArray &data, const QString &name, bool localOnly)
{
    // Refused before any folder is opened or created, and reported as EINVAL in the log.
    if (!isSafeName(name)) {
        SystemLog::write(u"Velmora: failed to persist "_s + name + u": "_s + FileError { EINVAL }.description());
        return false;
    }
    UniqueFd home(::open(QFile::encodeName(QDir::homePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Result<void, FileError> written = home.valid() ? writeBeneath(home.get(), QString(kStateFolder), name, data)
                                                         : Result<void, FileError>::failure(FileError { errno });
    if (!written) {
        SystemLog::write(u"Velmora: failed to persist "_s + name + u": "_s + written.error().description());
        return false;
    }
    // The mirror is attempted only after the local write succeeded, so a failed save does not put
    // newer data on the drive than in the home folder.
    if (!localOnly)
        mirrorStateToDrive(data, name);
    return true;
}

void mirrorStateToDrive(const QByteArray &data, const QString &name)
{
    // Checked again because this can be called without going through saveState().
    if (!isSafeName(name))
        return;
    const std::optional<QString> drive = presentDrive();
    if (!drive)
        return;
    UniqueFd root = openDriveRoot(*drive);
    // ENODEV stands for a root that could not be opened or did not prove to be a mount.
    const Result<void, FileError> written = root.valid() ? writeBeneath(root.get(), driveStateRelative(), name, data)
                                                         : Result<void, FileError>::failure(FileError { ENODEV });
    if (!written)
        SystemLog::write(u"Velmora: shadow mirror to "_s + *drive + u'/' + driveStateRelative() + u'/' + name
            + u" failed: "_s + written.error().description());
}

void removeState(const QString &name)
{
    if (!isSafeName(name))
        return;
    // The local file goes first and does not depend on the drive. When no drive is mounted, the
    // copy there stays.
    QFile::remove(stateURL(name));
    const std::optional<QString> drive = presentDrive();
    if (!drive)
        return;
    UniqueFd root = openDriveRoot(*drive);
    if (root.valid())
        removeBeneath(root.get(), driveStateRelative(), name);
}
