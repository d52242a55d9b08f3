/*
 * Does the uninstaller's work on the disk and reports it as log lines with a problem count or an
 * outcome, so that the caller can show it without knowing the details. Reverting a link removes
 * it, then tries the current data from the drive, then the parked backup, then an empty folder.
 * Before the state folders are deleted, stillRelocated gathers what remains on the drive from this
 * run's leftovers, the links on disk and the move records; one hit keeps the folders. The state
 * folders therefore have to come after the reverts.
 */
#include "Setup/UninstallerFiles.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "AppCatalogue/AppUninstaller.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/WellKnownFolders.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RelocatedItemsStore.h"

using namespace Qt::StringLiterals;

namespace UninstallerFiles
{

namespace
{

QString uninstallerErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString removalFailedLine(const QString &path, const QString &reason)
{
    return u"✗ could not remove "_s + path + u": "_s + reason;
}

} // namespace

// Uses lstat, which looks at the link itself, so a link whose drive is unplugged still counts as
// present. A lookup that fails for another reason reads as absent.
bool isPresent(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
}

std::optional<QString> removeItem(const QString &path)
{
    const EngineFiles::Outcome outcome = EngineFiles::removeItem(path);
    if (outcome.ok())
        return std::nullopt;
    // The engine's sentence names the item first; the log line names it itself.
    const QString sentence = outcome.error();
    // The search string is three characters long: the closing quote, the colon and the space.
    // Skipping them turns a sentence ending in `”: Permission denied` into `Permission denied`. A
    // sentence without that mark is returned whole.
    const qsizetype reason = sentence.indexOf(u"”: "_s);
    return reason < 0 ? sentence : sentence.mid(reason + 3);
}

std::optional<QString> driveMountOf(const QString &target)
{
    // The configured drive is tried first, so a target inside it yields exactly that path, even
    // where it lies deeper than a volume's top folder.
    const QString drive = standardizedPath(drivePath());
    if (target != drive && PlatformPaths::isInFolder(target, drive))
        return drive;
    for (const QString &root : Platform::volumeRoots()) {
        // The slash at the end makes the match stop at a folder boundary. With a root of /Volumes,
        // the target /Volumes/Ext/data gives the volume "Ext" and the result /Volumes/Ext, while
        // /VolumesOld/data does not match.
        const QString prefix = standardizedPath(root) + u'/';
        if (!target.startsWith(prefix))
            continue;
        const QString volume = target.mid(prefix.size()).section(u'/', 0, 0);
        if (!volume.isEmpty())
            return prefix + volume;
    }
    return std::nullopt;
}

// The home's own place comes first, followed by the platform's equivalents, without duplicates; on
// a platform where both are the same path, the folder is examined once.
QStringList candidatePlaces(const QString &relative, const QString &home)
{
    QStringList places { home + u'/' + relative };
    if (relative.startsWith(u"Library/"_s)) {
        for (const QString &place : WellKnownFolders::paths(relative, home)) {
            if (!places.contains(place))
                places.append(place);
        }
    }
    return places;
}

// The folder's current data is the copy on the drive; the backup beside the link is from
// before the move. Copied (never moved: the drive keeps its copy) into a staging folder,
// then put in place whole. False, with nothing left behind, when that cannot be done.
bool bringBackDriveCopy(const Uninstaller::Relocation &relocation, RevertResult &result)
{
    // stat follows links, unlike the lstat used elsewhere here, because the question is whether
    // the data can be reached. An unplugged drive or a target that is no folder ends the attempt
    // before anything is written, and revertOne goes on to the backup.
    struct stat facts {
    };
    if (::stat(QFile::encodeName(relocation.target).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return false;
    // The staging folder sits beside its final place, so the rename that follows stays within one
    // folder and puts the finished copy in place in a single step. An interrupted copy is thus not
    // mistaken for the real folder.
    const QString staging = relocation.path + u".velmora-incoming"_s;
    // Something already at the staging path is not from this call; it is neither merged into nor
    // deleted.
    if (isPresent(staging))
        return false;
    QProcess copy;
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(PlatformTools::path(Tool::Ditto), { relocation.target, staging });
    // Waits without a time limit, as the folder may be large. A tool that did not start, crashed
    // or returned an error code counts as not copied, and the rename is then not tried.
    const bool copied = copy.waitForFinished(-1) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
    if (!copied || ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(relocation.path).constData()) != 0) {
        // Only the staging copy of this run goes; the drive and the backup are untouched.
        if (isPresent(staging))
            QDir(staging).removeRecursively();
        result.lines << u"  ⓘ couldn't copy the current data back from "_s + relocation.target;
        return false;
    }
    result.lines << u"  ✓ restored the current data from the external drive ("_s + relocation.target + u')';
    result.lines << u"  ⓘ the older backup from before the move stays at "_s + relocation.path + u".tandrel-old"_s;
    result.outcome = RevertOutcome::Restored;
    return true;
}

// The result starts out as Failed with linkRemoved false, so the early returns need to add just
// their log line. The link has to go first: a folder cannot be renamed onto a link.
RevertResult revertOne(const Uninstaller::Relocation &relocation)
{
    RevertResult result;
    const QByteArray path = QFile::encodeName(relocation.path);
    struct stat facts {
    };
    // Only the link itself goes; whatever replaced it since it was listed stays.
    if (::lstat(path.constData(), &facts) != 0 || !S_ISLNK(facts.st_mode)) {
        result.lines << u"  ✗ could not remove symlink: it is no longer a link"_s;
        return result;
    }
    if (::unlink(path.constData()) != 0) {
        result.lines << u"  ✗ could not remove symlink: "_s + uninstallerErrnoText(errno);
        return result;
    }
    // Set as soon as the link is gone and kept even if the restoring below fails; the caller moves
    // its progress by it.
    result.linkRemoved = true;
    // The drive's copy is preferred, being the newer one. The parked folder is renamed back if
    // that copy cannot be made, and after a successful copy it stays where it is.
    if (relocation.parkedExists) {
        if (bringBackDriveCopy(relocation, result))
            return result;
        const QString backup = relocation.path + u".tandrel-old"_s;
        if (::rename(QFile::encodeName(backup).constData(), path.constData()) == 0) {
            result.lines << u"  ✓ restored original folder backup"_s;
            // Older than what the folder held at the end: say where that is.
            result.lines << u"  ⓘ newer data may still be on the external drive at "_s + relocation.target;
            result.outcome = RevertOutcome::Restored;
        } else {
            result.lines << u"  ✗ could not restore from "_s + backup + u": "_s + uninstallerErrnoText(errno);
        }
        return result;
    }
    // Without a parked folder nothing is copied back. The empty folder takes the place of the
    // link, and WithoutBackup makes the caller list the path as still on the drive.
    if (::mkdir(path.constData(), 0755) == 0) {
        result.lines << u"  ⓘ no backup found — data still on external drive; created empty folder here"_s;
        result.outcome = RevertOutcome::WithoutBackup;
    } else {
        result.lines << u"  ✗ could not recreate empty folder: "_s + uninstallerErrnoText(errno);
    }
    return result;
}

StepLines removeShims()
{
    StepLines step;
    const QString home = QDir::homePath();
    const std::pair<QString, QString> shims[] = {
        { home + u"/.local/bin/vmra"_s, u"Removed CLI shim: "_s },
        { home + u"/.local/bin/drvlt"_s, u"Removed legacy CLI shim: "_s },
    };
    // A shim that is absent gives no line and no problem. isPresent also finds a shim that is a
    // dangling link, and the link itself is what gets removed.
    for (const auto &[path, label] : shims) {
        if (!isPresent(path))
            continue;
        if (const std::optional<QString> failure = removeItem(path)) {
            step.lines << removalFailedLine(path, *failure);
            ++step.problems;
        } else {
            step.lines << label + path;
        }
    }
    return step;
}

// Collects from four sources and lists each path once. The first source to name a path supplies
// its reason, so a folder this run left behind keeps that explanation even if the records mention
// it as well.
QStringList stillRelocated(const QStringList &leftOnDrive)
{
    QStringList paths;
    QStringList items;
    const auto add = [&](const QString &path, const QString &why) {
        if (paths.contains(path))
            return;
        paths << path;
        items << path + u" — "_s + why;
    };
    for (const QString &path : leftOnDrive)
        add(path, u"its data is still on the drive"_s);
    // Covers what leftOnDrive cannot, such as links left alone because the reverting was switched
    // off.
    for (const Uninstaller::Relocation &relocation : Uninstaller::findRelocations())
        add(relocation.path, u"still a link into the drive"_s);

    std::vector<MoveManifest> moves;
    // Of the records, finished moves by the user that left a link at the source are taken; the
    // others do not stand for a folder to be brought back.
    for (MoveManifest &manifest : ManifestStore::loadAll()) {
        if (manifest.phase == MovePhase::Done && manifest.replaceSourceWithSymlink
            && manifest.triggerSource == MoveTriggerSource::UserMove)
            moves.push_back(std::move(manifest));
    }
    // With the drive here its walk finds what the records miss; without it the records alone.
    if (Platform::isDrivePresent(drivePath())) {
        for (const RelocatedItem &item : RelocatedItemsStore::scan(moves).items)
            add(item.manifest.src, u"moved to the drive"_s);
    } else {
        for (const MoveManifest &manifest : moves)
            add(manifest.src, u"moved to the drive"_s);
    }

    if (QFileInfo::exists(AppManifestStore::folder())) {
        std::vector<AppMoveManifest> apps;
        for (AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
            if (manifest.phase == AppMovePhase::Done)
                apps.push_back(std::move(manifest));
        }
        // Several records may exist for one app, so the duplicates are dropped before the original
        // paths are listed.
        for (const AppMoveManifest &manifest : RelocatedAppRegistry::pruneDuplicates(apps).kept)
            add(RelocatedAppEntry::fromManifest(manifest).originalPath, u"app moved to the drive"_s);
    }
    return items;
}

StepLines removeStateFolders(const QStringList &leftOnDrive)
{
    StepLines step;
    const QString home = QDir::homePath();
    const QStringList folders { home + u"/.velmora"_s, home + u"/.tandrel"_s };
    // The records are the only way back to what is still on the drive: they stay with it.
    const QStringList remaining = stillRelocated(leftOnDrive);
    // However many items remain, they count as one problem. Three items give three lines and the
    // closing one, but raise the count by 1, which is enough for the run to end as Failed.
    if (!remaining.isEmpty()) {
        for (const QString &item : remaining)
            step.lines << u"⚠ Still on the drive: "_s + item;
        step.lines << u"⚠ Kept "_s + folders.join(u" and "_s)
                + u": they hold the records of what is still on the drive."_s;
        ++step.problems;
        return step;
    }
    for (const QString &folder : folders) {
        if (!isPresent(folder))
            continue;
        if (const std::optional<QString> failure = removeItem(folder)) {
            step.lines << removalFailedLine(folder, *failure);
            ++step.problems;
        } else {
            step.lines << u"Removed: "_s + folder;
        }
    }
    return step;
}

// Tries the running bundle first, then the two known names in the applications folder. The paths
// are standardized before they are compared, so an application running from there is not handled
// twice.
StepLines trashBundles()
{
    StepLines step;
    const QString running = standardizedPath(PlatformPaths::bundlePath());
    QStringList candidates { running };
    for (const QString &name : { u"/Velmora.app"_s, u"/Drevalt.app"_s }) {
        const QString path = standardizedPath(PlatformPaths::applicationsFolder() + name);
        if (!candidates.contains(path))
            candidates << path;
    }
    int trashed = 0;
    for (const QString &candidate : candidates) {
        if (!isPresent(candidate))
            continue;
        // Bundles are recycled one at a time, so a failure is logged against its own path and does
        // not hold up the next one.
        if (AppUninstaller::recycle({ candidate }).contains(candidate)) {
            step.lines << u"Moved to Trash: "_s + candidate;
            ++trashed;
        } else {
            step.lines << u"⚠ Could not Trash "_s + candidate + u": it could not be moved to the Trash."_s;
            ++step.problems;
        }
    }
    if (trashed == 0)
        step.lines << u"⚠ No app bundle found to trash. (Already removed?)"_s;
    return step;
}

} // namespace UninstallerFiles
