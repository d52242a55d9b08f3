// The move back of a committed app move: copy the drive bundle into a staging folder beside
// its old place, clear that place (the link, or an older internal copy set aside), swap the
// staging folder in, register it again, drop the drive copy and close the manifest. A drive
// copy that could not go then is removed by a later move back of the same record.
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

#include "AppCatalogue/AppBackup.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/AppRestorePointItem.h"
#include "AppRelocation/BundleFileOperations.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/MoveBackUndoStack.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocation/RelocatorLock.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/TransferEventStore.h"
#include "Foundation/StateFiles.h"
#include "Platform/AppBus.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/Trash.h"
#include "Platform/Xattr.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kLogPrefix = u"AppRelocatorEngine.runMoveBack: "_s;

using Ordering = AppRelocatorEngine::Ordering;

std::optional<qint64> signedInteger(const QString &text)
{
    static const QRegularExpression kInteger(u"^[+-]?[0-9]+$"_s);
    if (!kInteger.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

template <typename T> Ordering order(const T &a, const T &b)
{
    return a < b ? Ordering::Ascending : b < a ? Ordering::Descending : Ordering::Same;
}

// Texts compared character by character, except that runs of digits compare as numbers.
Ordering numericTextOrder(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit() && a[i].unicode() < 128 && b[j].unicode() < 128) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].unicode() < 128 && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].unicode() < 128 && b[ej].isDigit())
                ++ej;
            // Leading zeros do not make a number larger.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return order(da.size(), db.size());
            if (const int c = da.compare(db); c != 0)
                return c < 0 ? Ordering::Ascending : Ordering::Descending;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return order(a[i].unicode(), b[j].unicode());
        ++i;
        ++j;
    }
    return order(a.size() - i, b.size() - j);
}

// A registration program of the move back and the line that logs its failure.
struct Program {
    Tool tool;
    QStringList args;
    double limit;
    QString shortName;
    QString failureLine;
};

// Runs the programs from `index` on, one after the other, then `then`.
void runEach(std::shared_ptr<const std::vector<Program>> programs,
    std::size_t index,
    QObject *context,
    std::function<void()> then)
{
    if (index == programs->size()) {
        then();
        return;
    }
    const Program &program = (*programs)[index];
    thenWhileAlive(AppRelocatorEngine::runMoveBackSubprocess(
                       PlatformTools::path(program.tool), program.args, program.limit, program.shortName),
        context,
        [programs, index, context, then](Result<QString, SubprocessError> outcome) {
            if (!outcome)
                SystemLog::write((*programs)[index].failureLine + describe(outcome.error()));
            runEach(programs, index + 1, context, then);
        });
}

// What the worker found once the staged copy was in place, or why it stopped.
struct Swap {
    enum class Kind { Failed, Restored, KeptInternal };
    Kind kind = Kind::Failed;
    QString error;
    BundleVersionInfo internal;
    BundleVersionInfo drive;
};

// The hidden folder beside the old place that receives the drive copy first.
QString stagingPath(const QString &original)
{
    return QFileInfo(original).path() + u"/."_s + QFileInfo(original).fileName() + u".restoring"_s;
}

QString timestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Clears the internal place and moves the staged copy there; blocking, on a worker.
Swap swapIntoPlace(const AppMoveManifest &manifest, bool forRollback)
{
    const QString original = manifest.originalPath;
    const QString drive = manifest.nvmePath;
    const QString staging = stagingPath(original);
    const QString setAside =
        AppRelocatorEngine::quarantineRoot() + u"overwritten-by-restore-"_s + uuidText(manifest.id);
    MoveBackUndoStack undo;
    undo.add(MoveBackUndoStack::removeIfPresent(staging));
    BundleFileOperations::removeXattrRecursive(QString::fromLatin1(NineStepMachine::kQuarantineAttribute), staging);
    // Sizes and counts alone let a truncated copy through, and the drive copy goes afterwards.
    const BundleMetrics ours = BundleFileOperations::bundleMetrics(drive);
    const BundleMetrics staged = BundleFileOperations::bundleMetrics(staging);
    if (ours.fileCount != staged.fileCount) {
        undo.unwind(u"stage_verify_failed"_s);
        return { Swap::Kind::Failed, EngineError::fileCountMismatch(ours.fileCount, staged.fileCount).description() };
    }
    if (const auto difference = BundleFileOperations::copyDifference(drive, staging)) {
        SystemLog::write(kLogPrefix + u"staged copy differs from the NVMe copy at "_s + *difference);
        undo.unwind(u"stage_verify_failed"_s);
        return { Swap::Kind::Failed, EngineError::sizeMismatch(ours.totalBytes, staged.totalBytes).description() };
    }
    const bool isLink = EngineFiles::isSymlink(original);
    if (EngineFiles::exists(original)) {
        if (isLink) {
            const QString target = EngineFiles::readLink(original);
            if (const auto removed = EngineFiles::removeItem(original); !removed)
                return { Swap::Kind::Failed, removed.error() };
            undo.add(MoveBackUndoStack::relinkIfFree(
                original, target.isEmpty() ? std::nullopt : std::optional<QString>(target)));
        } else {
            if (forRollback) {
                EngineFiles::removeItem(staging);
                return { Swap::Kind::Failed, EngineError::differentCopyPresent(original).description() };
            }
            Swap found;
            found.internal = BundleVersionInfo::read(original);
            found.drive = BundleVersionInfo::read(staging);
            if (AppRelocatorEngine::compareBundleVersions(found.internal, found.drive) != Ordering::Ascending) {
                found.kind = Swap::Kind::KeptInternal;
                return found;
            }
            if (!isInPerMacFolder(setAside)) {
                undo.unwind(u"case_c_quarantine_path_unsafe"_s);
                return { Swap::Kind::Failed, EngineError::destinationOccupied(original).description() };
            }
            EngineFiles::Outcome moved = EngineFiles::createFolders(QFileInfo(setAside).path());
            if (moved)
                moved = EngineFiles::moveItem(original, setAside);
            if (!moved) {
                undo.unwind(u"case_c_quarantine_failed"_s);
                return { Swap::Kind::Failed, moved.error() };
            }
            undo.add(MoveBackUndoStack::moveBackIfFree(setAside, original));
        }
    } else if (isLink) {
        // A dangling link: nothing exists there for the file manager, but the name is taken.
        const QString target = EngineFiles::readLink(original);
        if (const auto removed = EngineFiles::removeItem(original); !removed)
            return { Swap::Kind::Failed, removed.error() };
        undo.add(MoveBackUndoStack::relinkIfFree(original, target.isEmpty() ? std::nullopt : std::optional(target)));
    }
    if (const auto moved = EngineFiles::moveItem(staging, original); !moved) {
        undo.unwind(u"stage_rename_failed"_s);
        return { Swap::Kind::Failed, moved.error() };
    }
    return { Swap::Kind::Restored, {} };
}

bool isMoveBackSourcePlausible(const QString &drive)
{
    if (!isAppCopyPlace(drive) || !isSafeRemovalTarget(drive, false) || EngineFiles::isSymlink(drive))
        return false;
    const QString standardized = standardizedPath(drive);
    const QString perMac = currentPerMacFolder();
    if (standardized == perMac || isStrictlyBelow(perMac, standardized))
        return false;
    const QString stateRoot = standardizedPath(QDir::homePath() + u"/.velmora"_s);
    if (standardized == stateRoot || isStrictlyBelow(standardized, stateRoot) || isStrictlyBelow(stateRoot, standardized))
        return false;
    // Below this Mac's folder, only through real folders of the drive.
    return !isStrictlyBelow(standardized, perMac) || isSafeRemovalTarget(drive, true);
}

// The kept-internal branch's file work: the staged copy goes, the drive copy when that is safe.
void keepInternal(const AppMoveManifest &manifest, const Swap &swap)
{
    const QString original = manifest.originalPath;
    const QString drive = manifest.nvmePath;
    const QString staging = stagingPath(original);
    EngineFiles::removeItem(staging);
    const bool intact = EngineFiles::isDirectory(original);
    const bool safe = isSafeRemovalTarget(drive, true);
    // A folder without any version information may be no app at all: the drive copy stays.
    const bool identified = swap.internal.version || swap.internal.build || swap.internal.executableModifiedAt;
    if (intact && safe && identified) {
        if (const auto removed = EngineFiles::removeItem(drive); !removed)
            SystemLog::write(
                kLogPrefix + u"failed to remove NVMe copy (keep-internal) at "_s + drive + u": "_s + removed.error());
        return;
    }
    SystemLog::write(kLogPrefix + u"KEPT NVMe copy at "_s + drive + u" — internalIntact="_s
        + (intact ? u"true"_s : u"false"_s) + u", safePath="_s + (safe ? u"true"_s : u"false"_s)
        + (identified ? QString() : u", internalVersion=none"_s));
}

QString copyLeftText(const AppMoveManifest &manifest)
{
    return u"“"_s + manifest.displayName
        + u"” is back on this Mac, but its copy on your fast drive couldn’t be removed because the drive was disconnected."_s;
}

bool isCopyToRemove(const AppMoveManifest &manifest)
{
    return manifest.phase == AppMovePhase::Cancelled && manifest.driveCopyToRemove.value_or(false);
}

// What became of a drive copy that a move back left behind.
struct LeftCopy {
    enum class Kind { Removed, AlreadyGone, DriveAway, Kept };
    Kind kind = Kind::Kept;
    QString why; // Kept: why the copy stays
};

std::optional<dev_t> mountDeviceOf(const QString &path)
{
    struct stat facts {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return std::nullopt;
    return facts.st_dev;
}

// The drive the record's copy is on is the one mounted now: a mount point of its own (a bare
// mount point is a folder of the internal disk) with the volume the move recorded.
bool recordedDriveMounted(const AppMoveManifest &manifest)
{
    const QString drive = standardizedPath(drivePath());
    if (drive.isEmpty() || !isStrictlyBelow(standardizedPath(manifest.nvmePath), drive))
        return false;
    const std::optional<dev_t> device = mountDeviceOf(drive);
    if (!Platform::isDrivePresent(drive) || !device || device == mountDeviceOf(QDir::homePath()))
        return false;
    if (!manifest.driveUUID)
        return true;
    const std::optional<QString> current = currentDriveUUID();
    return current && *current == *manifest.driveUUID;
}

// Removes, to the drive's Trash, the copy a move back left when its drive went: only while the
// app is at its place as a real bundle entry for entry the same as that copy, and only a copy
// that no other record relies on. Blocking, on a worker.
LeftCopy removeLeftCopy(const AppMoveManifest &manifest, const std::vector<AppMoveManifest> &records)
{
    const QString drive = manifest.nvmePath;
    const QString original = manifest.originalPath;
    if (!isMoveBackSourcePlausible(drive))
        return { LeftCopy::Kind::Kept, u"it is not inside this Mac’s folder on the drive"_s };
    if (!recordedDriveMounted(manifest))
        return { LeftCopy::Kind::DriveAway, {} };
    if (!EngineFiles::exists(drive) && !EngineFiles::isSymlink(drive))
        return { LeftCopy::Kind::AlreadyGone, {} };
    if (EngineFiles::isSymlink(original) || !EngineFiles::isDirectory(original))
        return { LeftCopy::Kind::Kept, u"the app isn’t at its place on this Mac any more"_s };
    if (const std::optional<QString> theirs = copyOwnedElsewhere(manifest, records))
        return { LeftCopy::Kind::Kept, *theirs };
    if (const auto difference = BundleFileOperations::copyDifference(drive, original)) {
        SystemLog::write(kLogPrefix + u"the app at "_s + original + u" differs from the NVMe copy left at "_s + drive
            + u" at "_s + *difference + u" — keeping the NVMe copy"_s);
        return { LeftCopy::Kind::Kept, u"the app on this Mac isn’t the same as that copy any more"_s };
    }
    if (!Trash::moveToTrash(drive))
        return { LeftCopy::Kind::Kept, u"it couldn’t be moved to the drive’s Trash"_s };
    SystemLog::write(kLogPrefix + u"moved the NVMe copy left at "_s + drive + u" to the drive's Trash"_s);
    return { LeftCopy::Kind::Removed, {} };
}

} // namespace

bool AppRelocatorEngine::hasCopyToRemove(const QUuid &manifestID)
{
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (manifest.id == manifestID)
            return isCopyToRemove(manifest);
    }
    return false;
}

AppRelocatorEngine::Ordering AppRelocatorEngine::compareVersionStrings(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.', Qt::SkipEmptyParts);
    const QStringList right = b.split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString x = i < left.size() ? left[i] : u"0"_s;
        const QString y = i < right.size() ? right[i] : u"0"_s;
        const auto nx = signedInteger(x);
        const auto ny = signedInteger(y);
        const Ordering result = nx && ny ? order(*nx, *ny) : numericTextOrder(x, y);
        if (result != Ordering::Same)
            return result;
    }
    return Ordering::Same;
}

AppRelocatorEngine::Ordering AppRelocatorEngine::compareBundleVersions(
    const BundleVersionInfo &a, const BundleVersionInfo &b)
{
    if (a.version && b.version) {
        if (const Ordering result = compareVersionStrings(*a.version, *b.version); result != Ordering::Same)
            return result;
    }
    if (a.build && b.build) {
        const auto na = signedInteger(*a.build);
        const auto nb = signedInteger(*b.build);
        const Ordering result = na && nb ? order(*na, *nb) : compareVersionStrings(*a.build, *b.build);
        if (result != Ordering::Same)
            return result;
    }
    if (a.executableModifiedAt && b.executableModifiedAt)
        return order(*a.executableModifiedAt, *b.executableModifiedAt);
    return Ordering::Same;
}

QFuture<Result<QString, SubprocessError>> AppRelocatorEngine::runMoveBackSubprocess(
    const QString &executable, const QStringList &args, double timeoutSeconds, const QString &shortName)
{
    return EngineSubprocess::runSubprocess(executable, args, timeoutSeconds, shortName);
}

void AppRelocatorEngine::moveBackWithLock(const QUuid &manifestID, bool forRollback, MoveBackDone done)
{
    thenWhileAlive(RelocatorLock::shared().acquireInBackground(m_lockTimeout),
        this,
        [this, manifestID, forRollback, done](Result<void, RelocatorLockError> locked) {
            if (!locked) {
                done(locked.error().message());
                return;
            }
            runMoveBack(manifestID, forRollback, [done](std::optional<QString> error) {
                RelocatorLock::shared().release();
                done(error);
            });
        });
}

void AppRelocatorEngine::runMoveBack(const QUuid &manifestID, bool forRollback, MoveBackDone done)
{
    std::vector<AppMoveManifest> records = AppManifestStore::shared().loadAll();
    std::optional<AppMoveManifest> found;
    for (const AppMoveManifest &manifest : records) {
        if (manifest.id == manifestID) {
            found = manifest;
            break;
        }
    }
    if (!found) {
        done(EngineError::manifestNotFound(uuidText(manifestID)).description());
        return;
    }
    // The app came back before; only its drive copy is still to go.
    if (isCopyToRemove(*found)) {
        finishLeftCopy(*found, std::move(records), done);
        return;
    }
    if (found->phase != AppMovePhase::Done) {
        done(EngineError::notCommitted(rawValue(found->phase)).description());
        return;
    }
    const AppMoveManifest manifest = *found;
    // A manifest is a file anyone may edit: what comes back is one bundle, never a link, a
    // protected folder, this Mac's whole folder (or what holds it) or the service's own files.
    if (!isMoveBackSourcePlausible(manifest.nvmePath)) {
        done(EngineError::message(u"The recorded drive copy "_s + manifest.nvmePath
            + u" is not inside this Mac's folder on the drive; nothing was moved."_s)
                .description());
        return;
    }
    if (!EngineFiles::exists(manifest.nvmePath)) {
        done(EngineError::nvmeCopyMissing(manifest.nvmePath).description());
        return;
    }
    // Another app's copy, or another user's, put in the record's place is not this app.
    if (const std::optional<QString> theirs = copyOwnedElsewhere(manifest, records)) {
        done(EngineError::message(u"The recorded drive copy "_s + manifest.nvmePath + u" can't be moved back: "_s
            + *theirs + u"; nothing was moved."_s)
                .description());
        return;
    }
    const QString original = manifest.originalPath;
    const QString staging = stagingPath(original);
    // A stale staging folder of an earlier attempt goes first (a link there goes itself).
    if (EngineFiles::exists(staging) || EngineFiles::isSymlink(staging))
        EngineFiles::removeItem(staging);
    thenWhileAlive(runMoveBackSubprocess(PlatformTools::path(Tool::Ditto),
                       { u"--rsrc"_s, u"--noqtn"_s, manifest.nvmePath, staging },
                       EngineSubprocess::kCopyLimitSeconds,
                       u"ditto-restore"_s),
        this,
        [this, manifest, forRollback, staging, done](Result<QString, SubprocessError> copied) {
            if (!copied) {
                // A copy that stopped half-way (a full disk) leaves no staging folder behind.
                const QString error = describe(copied.error());
                thenWhileAlive(QtConcurrent::run(&engineWorkers(), [staging] { (void)EngineFiles::removeItem(staging); }),
                    this,
                    [done, error] { done(error); });
                return;
            }
            thenWhileAlive(QtConcurrent::run(&engineWorkers(),
                               [manifest, forRollback] { return swapIntoPlace(manifest, forRollback); }),
                this,
                [this, manifest, forRollback, done](Swap swap) {
                    switch (swap.kind) {
                    case Swap::Kind::Failed:
                        done(swap.error);
                        return;
                    case Swap::Kind::KeptInternal:
                        finishKeptInternal(manifest, swap.internal, swap.drive, done);
                        return;
                    case Swap::Kind::Restored:
                        finishRestored(manifest, forRollback, done);
                        return;
                    }
                });
        });
}

void AppRelocatorEngine::finishKeptInternal(const AppMoveManifest &manifest,
    const BundleVersionInfo &internal,
    const BundleVersionInfo &drive,
    MoveBackDone done)
{
    Swap swap { Swap::Kind::KeptInternal, {}, internal, drive };
    thenWhileAlive(QtConcurrent::run(&engineWorkers(), [manifest, swap] { keepInternal(manifest, swap); }),
        this,
        [manifest, internal, drive, done] {
            AppMoveManifest closed = manifest;
            closed.phase = AppMovePhase::Cancelled;
            closed.lastError = u"kept_internal_at_"_s + timestamp() + u"_version="_s + internal.summary() + u"_was="_s
                + drive.summary();
            closed.updatedAt = QDateTime::currentDateTimeUtc();
            AppManifestStore::shared().save(closed);
            AppBus::shared().post(kDidCompleteRestore,
                {},
                { { u"manifestID"_s, QVariant::fromValue(manifest.id) },
                    { u"outcome"_s, u"kept_internal"_s },
                    { u"internalVersion"_s, internal.summary() },
                    { u"nvmeVersion"_s, drive.summary() } });
            done(std::nullopt);
        });
}

void AppRelocatorEngine::finishRestored(const AppMoveManifest &manifest, bool forRollback, MoveBackDone done)
{
    const QString original = manifest.originalPath;
    const std::vector<Program> programs {
        { Tool::Lsregister,
            { u"-f"_s, original },
            EngineSubprocess::kRegisterLimitSeconds,
            u"lsregister-restore"_s,
            kLogPrefix + u"lsregister failed but bundle is in place: "_s },
        { Tool::Mdimport,
            { u"-i"_s, original },
            EngineSubprocess::kIndexLimitSeconds,
            u"mdimport-restore"_s,
            kLogPrefix + u"mdimport failed (non-fatal): "_s },
        { Tool::Killall,
            { u"Dock"_s },
            EngineSubprocess::kDockLimitSeconds,
            u"killall-Dock-restore"_s,
            kLogPrefix + u"Dock refresh failed (non-fatal): "_s },
    };
    // Each program in turn, then the drive copy and the records; failures are only logged.
    runEach(std::make_shared<const std::vector<Program>>(programs), 0, this, [this, manifest, forRollback, done] {
        closeRestored(manifest, forRollback, done);
    });
}

void AppRelocatorEngine::closeRestored(const AppMoveManifest &manifest, bool forRollback, MoveBackDone done)
{
    const QString drive = manifest.nvmePath;
    // True when the drive went before its copy could go: the copy stays there, unremoved.
    thenWhileAlive(QtConcurrent::run(&engineWorkers(),
                       [drive] {
                           if (!EngineFiles::exists(drive) && !EngineFiles::isDirectory(QFileInfo(drive).path())) {
                               SystemLog::write(kLogPrefix + u"the NVMe copy at "_s + drive
                                   + u" is out of reach (drive disconnected) — it stays on the drive"_s);
                               return true;
                           }
                           if (!isSafeRemovalTarget(drive, true)) {
                               SystemLog::write(kLogPrefix
                                   + u"REFUSED unsafe NVMe delete (not under a managed root): "_s + drive
                                   + u" — leaking the NVMe copy"_s);
                               return false;
                           }
                           if (const auto removed = EngineFiles::removeItem(drive); !removed)
                               SystemLog::write(kLogPrefix + u"failed to remove NVMe copy at "_s + drive + u": "_s
                                   + removed.error() + u" — leaking the NVMe copy"_s);
                           return false;
                       }),
        this,
        [manifest, forRollback, done](bool copyLeft) {
            AppMoveManifest closed = manifest;
            closed.phase = AppMovePhase::Cancelled;
            closed.lastError = u"restored_by_user_at_"_s + timestamp();
            closed.updatedAt = QDateTime::currentDateTimeUtc();
            // Recorded, so that a later move back of this record removes it once the drive is back.
            if (copyLeft)
                closed.driveCopyToRemove = true;
            AppManifestStore::shared().save(closed);
            AppBackup::removeItem(manifest.selfUpdaterBackupPath);
            const qint64 bytes = manifest.srcSizeKB * 1024;
            if (bytes > 0)
                TransferEventStore::shared().record(TransferService::AppsRelocator, TransferDirection::In, bytes);
            recordAppRestorePointItem(manifest, RestoreOp::MoveBack, RestoreTrigger::MoveBack);
            AppBus::shared().post(kDidCompleteRestore, {}, { { u"manifestID"_s, QVariant::fromValue(manifest.id) } });
            // A rollback reports what it left undone: the app is back, its drive copy is not gone.
            if (copyLeft && forRollback) {
                done(copyLeftText(manifest));
                return;
            }
            done(std::nullopt);
        });
}

void AppRelocatorEngine::finishLeftCopy(
    const AppMoveManifest &manifest, std::vector<AppMoveManifest> records, MoveBackDone done)
{
    thenWhileAlive(QtConcurrent::run(&engineWorkers(),
                       [manifest, records = std::move(records)] { return removeLeftCopy(manifest, records); }),
        this,
        [manifest, done](LeftCopy left) {
            switch (left.kind) {
            case LeftCopy::Kind::DriveAway:
                done(copyLeftText(manifest));
                return;
            case LeftCopy::Kind::Kept:
                SystemLog::write(kLogPrefix + u"kept the NVMe copy left at "_s + manifest.nvmePath + u": "_s + left.why);
                done(u"“"_s + manifest.displayName + u"” is back on this Mac, but its copy on your fast drive was kept: "_s
                    + left.why + u'.');
                return;
            case LeftCopy::Kind::Removed:
            case LeftCopy::Kind::AlreadyGone:
                break;
            }
            AppMoveManifest closed = manifest;
            closed.driveCopyToRemove.reset();
            closed.updatedAt = QDateTime::currentDateTimeUtc();
            AppManifestStore::shared().save(closed);
            done(std::nullopt);
        });
}
