/*
 * Cleans up after an interrupted app move by looking at the disk, then closes its manifest as
 * failed. recoverAtLaunch() runs recoverFiles() on a worker and returns to the main thread to save
 * the manifest and call back. The order of the file work matters: the link goes first to free the
 * original place, the quarantined bundle moves into it, and the drive copy is deleted only once a
 * real folder stands there. Each step adds a label to the list that ends up in the manifest's
 * lastError.
 */
#include "AppRelocation/RecoveryDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QtConcurrent>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/BundleFileOperations.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocation/OrphanBreadcrumb.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

namespace RecoveryDriver
{

std::optional<QString> quarantineCandidate(const std::optional<QString> &bundleID)
{
    // Only the machine's own names: another app's "<id>.helper.<date>" is never taken for this one.
    static const QRegularExpression kDate(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}Z$"_s);
    // What follows the prefix must be a date and nothing else: "2024-05-01T10-20-30Z" matches,
    // "helper.2024-05-01T10-20-30Z" does not.
    const QString prefix = NineStepMachine::quarantinePrefix(bundleID);
    const QString root = AppRelocatorEngine::quarantineRoot();
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::optional<QString> newest;
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || !kDate.match(QStringView(name).mid(prefix.size())).hasMatch())
            continue;
        // Joined without a separator, so the quarantine root has to end in one.
        const QString path = root + name;
        // The newest is chosen by comparing the items on disk, not the dates in their names. The
        // listing is unsorted, so its order says nothing about age.
        if (!newest || BundleFileOperations::isModifiedBefore(*newest, path))
            newest = path;
    }
    return newest;
}

void writeBreadcrumb(const QUuid &manifestID,
    const QString &displayName,
    const std::optional<QString> &bundleID,
    const QString &originalPath,
    const QString &candidatePath,
    const QString &nvmePath,
    const QString &reason,
    const QString &error)
{
    const OrphanBreadcrumb crumb {
        manifestID, displayName, bundleID, originalPath, candidatePath, nvmePath, reason, error
    };
    SystemLog::write(u"RecoveryDriver: wrote orphan breadcrumb at "_s + crumb.write(false));
}

QStringList recoverFiles(const AppMoveManifest &manifest)
{
    QStringList actions;
    // The file work uses the standardized path, while the notes carry the path as the manifest has
    // it.
    const QString original = standardizedPath(manifest.originalPath);
    const QString drive = manifest.nvmePath;
    const std::optional<QString> candidate = quarantineCandidate(manifest.bundleID);
    bool breadcrumbWritten = false;
    // Both flags describe the place before anything is changed. After a restore a folder stands
    // there too, and it must not be reported as one that needed no restore.
    const bool wasLink = EngineFiles::isSymlink(original);
    bool wasFolder = false;
    if (wasLink) {
        // The link goes even when no quarantined bundle was found. The drive copy is then kept
        // further down, because no folder stands at the original place.
        if (const auto removed = EngineFiles::removeItem(original); removed) {
            actions << u"removed_symlink"_s;
        } else {
            actions << u"remove_symlink_failed:"_s + removed.error();
            SystemLog::write(u"RecoveryDriver: failed to remove symlink at "_s + original + u": "_s + removed.error());
        }
    } else {
        wasFolder = QFileInfo(original).isDir() && !QFileInfo(original).isSymLink();
    }
    // Checked after the link's removal, so a removed link does not block the restore. Whatever
    // else stands at the original place is never overwritten, and the quarantined bundle then
    // stays where it is.
    if (candidate && EngineFiles::exists(*candidate) && !EngineFiles::exists(original)) {
        if (const auto moved = EngineFiles::moveItem(*candidate, original); moved) {
            actions << u"restored_from_quarantine"_s;
        } else {
            actions << u"restore_failed:"_s + moved.error();
            SystemLog::write(u"RecoveryDriver: CRITICAL — failed to restore quarantine "_s + *candidate + u" → "_s
                + original + u": "_s + moved.error());
            writeBreadcrumb(manifest.id,
                manifest.displayName,
                manifest.bundleID,
                manifest.originalPath,
                *candidate,
                manifest.nvmePath,
                u"recovery_restore_failed"_s,
                moved.error());
            breadcrumbWritten = true;
        }
    }
    if (!wasLink && wasFolder)
        actions << u"source_is_real_directory_no_restore_needed"_s;
    // Reached whatever happened above. With a link at the original place, a bundle in quarantine
    // and a copy on the drive, a run without errors gives removed_symlink,
    // restored_from_quarantine, removed_partial_nvme_copy.
    if (!drive.isEmpty() && EngineFiles::exists(drive)) {
        if (!isSafeRemovalTarget(drive, true)) {
            actions << u"nvme_cleanup_refused_unsafe_path"_s;
            SystemLog::write(u"RecoveryDriver: REFUSED unsafe NVMe delete (not under a managed root): "_s + drive);
        } else if (!EngineFiles::isDirectory(original) || EngineFiles::isSymlink(original)) {
            // No bundle came back: the drive copy, verified before the link was made, may be the only one.
            actions << u"kept_nvme_copy_no_local_bundle"_s;
            // Both notes would go to the same file, named after the manifest id. A second one
            // would replace the note of the failed restore, which says where the quarantined
            // bundle is.
            if (!breadcrumbWritten)
                writeBreadcrumb(manifest.id,
                    manifest.displayName,
                    manifest.bundleID,
                    manifest.originalPath,
                    drive,
                    manifest.nvmePath,
                    u"recovery_kept_nvme_copy"_s,
                    u"no bundle at the original place after recovery"_s);
        } else if (const auto removed = EngineFiles::removeItem(drive); removed) {
            actions << u"removed_partial_nvme_copy"_s;
        } else {
            actions << u"nvme_cleanup_failed:"_s + removed.error();
            SystemLog::write(u"RecoveryDriver: failed to clean up NVMe partial "_s + drive + u": "_s + removed.error());
        }
    }
    return actions;
}

void recoverAtLaunch(const AppMoveManifest &manifest, std::function<void()> done)
{
    // The manifest is captured by value in both steps, since they run after this function has
    // returned and the caller's object may be gone.
    thenWhileAlive(QtConcurrent::run(&engineWorkers(), [manifest] { return recoverFiles(manifest); }),
        QCoreApplication::instance(),
        [manifest, done](QStringList actions) {
            AppMoveManifest closed = manifest;
            // Failed even when every step worked: the move itself did not finish, and
            // RelocatedAppRegistry lists only manifests that are Done.
            closed.phase = AppMovePhase::Failed;
            // Two steps give "Recovered at launch — actions: [removed_symlink,
            // restored_from_quarantine]"; with nothing to do the brackets are empty.
            closed.lastError = u"Recovered at launch — actions: ["_s + actions.join(u", "_s) + u"]"_s;
            closed.updatedAt = QDateTime::currentDateTimeUtc();
            AppManifestStore::shared().save(closed);
            SystemLog::write(
                u"RecoveryDriver: manifest "_s + uuidText(manifest.id) + u" recovered: "_s + actions.join(u", "_s));
            done();
        });
}

} // namespace RecoveryDriver
