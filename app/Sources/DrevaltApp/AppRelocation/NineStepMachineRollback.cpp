// The machine's undo of a failed move, worked out from what is on disk, and the orphan
// breadcrumbs it leaves where a bundle cannot be put back safely.
#include <unistd.h>

#include <QCoreApplication>
#include <QtConcurrent>

#include "AppCatalogue/AppCopyIdentity.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocation/OrphanBreadcrumb.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

bool NineStepMachine::sourceIsSymlink() const
{
    return EngineFiles::isSymlink(sourcePath());
}

void NineStepMachine::writeOrphanBreadcrumb(const QString &reason, const QString &error) const
{
    OrphanBreadcrumb crumb { m_manifest.id,
        m_manifest.displayName,
        m_manifest.bundleID,
        m_manifest.originalPath,
        quarantineURL(),
        m_manifest.nvmePath,
        reason,
        error };
    const QString file = crumb.write(true);
    SystemLog::write(u"AppRelocatorEngine: wrote orphan breadcrumb at "_s + file + u" — user must recover manually"_s);
}

void NineStepMachine::rollback(const QString &reason, std::function<void()> done)
{
    m_manifest.lastError = reason;
    m_manifest.phase = AppMovePhase::Failed;
    save();
    const QString source = sourcePath();
    if (sourceIsSymlink()) {
        if (const auto removed = EngineFiles::removeItem(source); !removed)
            SystemLog::write(
                u"AppRelocatorEngine.rollback: failed to remove symlink at "_s + source + u": "_s + removed.error());
    }
    const QString quarantine = quarantineURL();
    const QString copy = destinationPath();
    // The copy this move made, reached through the folder it was made in when that is held
    // (the drive may have gone from its path): nothing else at its place is this move's to take.
    const std::optional<AppCopyIdentity> made = recordedCopyIdentity(m_manifest);
    const QString heldCopy = heldDestinationPath();
    const bool ownCopy = made && (appCopyIdentity(heldCopy) == made);
    const QString root = driveRoot();
    const QString folder = destinationFolder();
    const QString working = workingFolder();
    auto self = shared_from_this();
    struct Undone {
        // The move back from quarantine ran and failed even as administrator: its error.
        std::optional<QString> restoreError;
        bool restoreAttempted = false;
        bool concurrentRestore = false;
        std::optional<QString> copyError;
        bool copyRefused = false;
        // Something stands at the copy's place that this move did not make there.
        bool copyNotOurs = false;
        // Neither the old place nor the quarantine holds the bundle: the copy may be its only one.
        bool copyKept = false;
    };
    // Moving a bundle back across volumes, the administrator prompt and deleting the copy
    // all take time: on a worker, then the rest on the main thread.
    thenWhileAlive(
        QtConcurrent::run(&engineWorkers(),
            [source, quarantine, copy, heldCopy, ownCopy, root, folder, working] {
                Undone undone;
                const bool inQuarantine = EngineFiles::exists(quarantine);
                const bool atSource = EngineFiles::exists(source);
                if (inQuarantine && !atSource) {
                    undone.restoreAttempted = true;
                    const EngineFiles::Outcome moved = EngineFiles::moveItem(quarantine, source);
                    if (!moved
                        && PrivilegedSession::shared().moveAsRoot(quarantine, source) != PrivilegedOutcome::Success)
                        undone.restoreError = moved.error();
                } else if (inQuarantine) {
                    undone.concurrentRestore = true;
                }
                if (ownCopy) {
                    if (!EngineFiles::isDirectory(source) && !EngineFiles::exists(quarantine))
                        undone.copyKept = true;
                    else if (!isInPerMacFolder(copy))
                        undone.copyRefused = true;
                    else if (const auto removed = EngineFiles::removeItem(heldCopy); !removed)
                        undone.copyError = removed.error();
                } else if (EngineFiles::exists(copy) || EngineFiles::isSymlink(copy)) {
                    undone.copyNotOurs = true;
                }
                // A copy that went under the bare mount point of a pulled drive made these
                // folders on the internal disk, where the drive would hide them once back.
                if (!Platform::isDrivePresent(root)) {
                    ::rmdir(QFile::encodeName(folder).constData());
                    ::rmdir(QFile::encodeName(working).constData());
                }
                return undone;
            }),
        QCoreApplication::instance(),
        [self, source, quarantine, copy, reason, done](Undone undone) {
            if (undone.restoreError) {
                SystemLog::write(
                    u"AppRelocatorEngine.rollback: CRITICAL — failed to move quarantine back to source. quarantine="_s
                    + quarantine + u" source="_s + source + u" error="_s + *undone.restoreError);
                self->writeOrphanBreadcrumb(u"rollback_restore_failed"_s, *undone.restoreError);
            }
            if (undone.restoreAttempted && !EngineFiles::isDirectory(source)) {
                SystemLog::write(
                    u"AppRelocatorEngine.rollback: CRITICAL — post-restore validation failed for "_s + source);
                self->writeOrphanBreadcrumb(
                    u"rollback_post_restore_invalid"_s, u"source not a directory after restore"_s);
            }
            if (undone.concurrentRestore) {
                SystemLog::write(
                    u"AppRelocatorEngine.rollback: both quarantine and source exist; preserving source, breadcrumbing quarantine"_s);
                self->writeOrphanBreadcrumb(
                    u"rollback_concurrent_restore"_s, u"source already restored by other process"_s);
            }
            if (undone.copyError)
                SystemLog::write(u"AppRelocatorEngine.rollback: failed to remove NVMe dst at "_s + copy + u": "_s
                    + *undone.copyError);
            if (undone.copyKept) {
                SystemLog::write(u"AppRelocatorEngine.rollback: CRITICAL — the bundle is neither at "_s + source
                    + u" nor in quarantine; keeping the NVMe copy at "_s + copy);
                self->writeOrphanBreadcrumb(u"rollback_kept_nvme_copy"_s, u"no bundle at source or in quarantine"_s);
            }
            if (undone.copyNotOurs)
                SystemLog::write(u"AppRelocatorEngine.rollback: keeping "_s + copy
                    + u" — it is not the copy this move made."_s);
            if (undone.copyRefused)
                SystemLog::write(
                    u"AppRelocatorEngine.rollback: REFUSED unsafe NVMe delete (not under a managed root): "_s + copy);
            // The drive went mid-move and the app is whole at its place again: the move waits
            // for the drive, and the app relocator carries it on after the replug.
            if (self->m_driveLost && !undone.restoreError && !undone.copyKept && !undone.concurrentRestore
                && EngineFiles::isDirectory(source) && !EngineFiles::isSymlink(source)
                && !self->m_manifest.nvmePath.isEmpty()) {
                self->m_manifest.phase = AppMovePhase::WaitingForDrive;
                self->m_manifest.lastError = u"NVMe disconnected during copy. Will resume on reconnect."_s;
                self->save();
            }
            const auto announce = [self, reason, done] {
                AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove,
                    {},
                    { { u"manifestID"_s, QVariant::fromValue(self->m_manifest.id) },
                        { u"success"_s, false },
                        { u"reason"_s, reason } });
                done();
            };
            if (!EngineFiles::exists(source)) {
                announce();
                return;
            }
            thenWhileAlive(EngineSubprocess::runSubprocess(PlatformTools::path(Tool::Lsregister),
                               { u"-f"_s, source },
                               EngineSubprocess::kRegisterLimitSeconds,
                               u"lsregister-rollback"_s),
                QCoreApplication::instance(),
                [announce](Result<QString, SubprocessError> outcome) {
                    if (!outcome)
                        SystemLog::write(u"Velmora: lsregister rollback failed: "_s + describe(outcome.error()));
                    announce();
                });
        });
}
