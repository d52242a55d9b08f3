// The mover's verification: hashing, the quick compare, the re-hash and the size check.
#include "Relocation/LocalFolderMover.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <future>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/DrivePresence.h"
#include "Platform/MountWatcher.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/SystemLog.h"
#include "Relocation/ManifestAcceptance.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveBackStaging.h"
#include "Relocation/MoveVerification.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverShared.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/PosixAcl.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

using namespace MoverShared;

namespace
{

// Verification runs at user-initiated priority, above the utility-priority measurements.
constexpr int kUserInitiatedPriority = 1;

const QString kQuickCompareStatus = u"Quick-comparing source + destination…"_s;
const QString kVerificationOffStatus = u"Verification disabled — proceeding to cleanup."_s;
const QString kQuickPassedStatus = u"Quick verify passed — proceeding."_s;
const QString kWalkFailedText = u"Verification walk failed (permission or read error). Source preserved."_s;
const QString kWalkDriveGoneText = u"Destination drive disappeared during verification. Will resume on reconnect."_s;
const QString kSourceHashText = u"Could not hash source — file vanished or read error. Source may have been moved or "
                                "modified during the operation."_s;
const QString kDestinationHashText =
    u"Could not hash destination — read error on a reachable drive. Source preserved."_s;
const QString kHashDriveGoneText = u"Destination drive disappeared during integrity hash. Will resume on reconnect."_s;

// A task may outlive the application object at quit: its result then goes nowhere.
template <typename Step> void onMainThread(Step step)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(step), Qt::QueuedConnection);
}

} // namespace

bool LocalFolderMover::startHashing(const QUuid &jobID)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found)
        return false;
    const MoveManifest manifest = found->manifest;
    // A check of another folder than the one copied would vouch for nothing.
    if (const std::optional<QString> problem = sourceProblem(manifest)) {
        fail(jobID, *problem);
        return true;
    }
    // After a lost drive its copy is checked by content, whatever the setting: the pull may have
    // taken what was not yet on the drive while sizes and times still look right.
    const VerificationLevel level =
        m_afterLoss.contains(jobID) ? VerificationLevel::Thorough : MoverSettings::shared().verificationLevel();

    const CancelFlag task = std::make_shared<std::atomic_bool>(false);
    m_hashingTasks[jobID] = task;
    QPointer<LocalFolderMover> self(this);
    const QString source = manifest.src;
    const QString finalDst = MoveBackStaging::copyTarget(manifest);
    const CancelTest cancelled = [task] {
        return task->load();
    };

    if (level == VerificationLevel::Off) {
        // Unchecked, the copy is at least on the drive before the cleanup's stamp: a resumed
        // cleanup never relinks to what a pull took away.
        QThreadPool::globalInstance()->start(
            [self, jobID, task, finalDst] {
                const std::optional<QString> unflushed = flushCopyLogged(finalDst, jobID);
                onMainThread([self, jobID, task, unflushed] {
                    if (!self || !releaseTask(self->m_hashingTasks, jobID, task))
                        return;
                    const std::optional<MoveJob> found = self->job(jobID);
                    if (found && found->manifest.phase == MovePhase::Hashing) {
                        if (unflushed)
                            self->copyNotWrittenOut(jobID, *unflushed);
                        else
                            self->transition(jobID, MovePhase::CleaningUp, std::nullopt, kVerificationOffStatus);
                    }
                    self->scheduleWork();
                });
            },
            kUserInitiatedPriority);
        return true;
    }

    if (level == VerificationLevel::Fast) {
        setStatusMessage(jobID, kQuickCompareStatus);
        QThreadPool::globalInstance()->start(
            [self, jobID, task, source, finalDst, cancelled] {
                auto differences = TreeQuickCompare::quickCompare(source, finalDst, cancelled);
                if (task->load())
                    return;
                onMainThread([self, jobID, task, differences = std::move(differences)] {
                    if (!self || task->load())
                        return;
                    releaseTask(self->m_hashingTasks, jobID, task);
                    self->quickVerify(jobID, differences);
                });
            },
            kUserInitiatedPriority);
        return true;
    }

    // Thorough: a digest of each whole tree. A merge's destination may hold more than the
    // source, so there every source file is also compared with its copy.
    const MoveConflictPolicy policy = manifest.conflictPolicy;
    QThreadPool::globalInstance()->start(
        [self, jobID, task, source, finalDst, cancelled, policy] {
            const auto progress = [self, jobID, task](bool destination) {
                return [self, jobID, task, destination](qint64 done, qint64 total) {
                    if (task->load())
                        return;
                    const int percent = MoveVerification::progressPercent(done, total);
                    onMainThread([self, jobID, task, destination, percent] {
                        if (!self || task->load())
                            return;
                        self->setStatusMessage(jobID,
                            destination ? MoveVerification::destinationProgressText(percent)
                                        : MoveVerification::sourceProgressText(percent));
                    });
                };
            };
            const std::optional<QString> sourceHash = treeDigest(source, progress(false), cancelled);
            std::optional<QString> destinationHash;
            if (sourceHash && !task->load())
                destinationHash = treeDigest(finalDst, progress(true), cancelled);
            ContentCheck contentCheck;
            if (sourceHash && destinationHash && policy != MoveConflictPolicy::Override) {
                std::optional<ContentCheck> check =
                    MoveVerification::compareContents(source, finalDst, policy, cancelled);
                if (!check)
                    return;
                contentCheck = std::move(*check);
            }
            if (task->load())
                return;
            onMainThread([self, jobID, task, sourceHash, destinationHash, contentCheck] {
                if (!self || task->load())
                    return;
                releaseTask(self->m_hashingTasks, jobID, task);
                self->recordContentHashes(jobID, sourceHash, destinationHash, contentCheck);
            });
        },
        kUserInitiatedPriority);
    return true;
}

void LocalFolderMover::quickVerify(
    const QUuid &jobID, const std::optional<std::vector<TreeQuickCompare::Difference>> &differences)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found)
        return;
    const MoveManifest manifest = found->manifest;
    if (manifest.phase != MovePhase::Hashing) {
        scheduleWork();
        return;
    }
    if (!differences) {
        if (destinationPresent(manifest) && !driveLost(manifest))
            transition(jobID, MovePhase::Failed, kWalkFailedText);
        else
            transition(jobID, MovePhase::WaitingForDrive, kWalkDriveGoneText);
        scheduleWork();
        return;
    }
    const QList<QByteArray> counted = MoveVerification::countedPaths(*differences, manifest.conflictPolicy);
    if (counted.isEmpty()) {
        transition(jobID, MovePhase::Verifying, std::nullopt, kQuickPassedStatus);
        scheduleWork();
        return;
    }
    setStatusMessage(jobID, MoveVerification::statDiffStatus(counted.size()));
    startRehash(jobID, counted);
}

void LocalFolderMover::startRehash(const QUuid &jobID, const QList<QByteArray> &paths)
{
    const MoveManifest manifest = job(jobID)->manifest;
    const CancelFlag task = std::make_shared<std::atomic_bool>(false);
    m_hashingTasks[jobID] = task;
    QPointer<LocalFolderMover> self(this);
    QThreadPool::globalInstance()->start(
        [self, jobID, task, manifest, paths] {
            // Every path is compared, so the error can name them all.
            const std::optional<QList<QByteArray>> mismatches = MoveVerification::mismatchingPaths(
                manifest.src, MoveBackStaging::copyTarget(manifest), paths, [task] { return task->load(); });
            if (!mismatches || task->load())
                return;
            onMainThread([self, jobID, task, compared = paths.size(), mismatches = *mismatches] {
                if (!self || task->load())
                    return;
                releaseTask(self->m_hashingTasks, jobID, task);
                self->finishRehash(jobID, compared, mismatches);
            });
        },
        kUserInitiatedPriority);
}

void LocalFolderMover::finishRehash(const QUuid &jobID, qsizetype compared, const QList<QByteArray> &mismatches)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found)
        return;
    // Cancelled or parked after the last cancellation point: left as it is.
    if (found->manifest.phase != MovePhase::Hashing) {
        scheduleWork();
        return;
    }
    if (!mismatches.isEmpty() && driveLost(found->manifest)) {
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
    } else if (!mismatches.isEmpty()) {
        if (!recopyAfterChange(jobID))
            transition(jobID, MovePhase::Failed, MoveVerification::mismatchError(mismatches));
    } else {
        transition(jobID, MovePhase::Verifying, std::nullopt, MoveVerification::verifiedStatus(compared));
    }
    scheduleWork();
}

void LocalFolderMover::recordContentHashes(const QUuid &jobID,
    const std::optional<QString> &sourceHash,
    const std::optional<QString> &destinationHash,
    const ContentCheck &contentCheck)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return;
    if (m_jobs[*index].manifest.phase != MovePhase::Hashing) {
        scheduleWork();
        return;
    }
    m_jobs[*index].manifest.srcContentHash = sourceHash;
    m_jobs[*index].manifest.dstContentHash = destinationHash;
    const MoveManifest manifest = m_jobs[*index].manifest;
    publish();
    ManifestStore::shared().save(manifest);

    // A drive that went away (on either side) makes files unreadable or differ: that is no
    // verdict on either copy. Asked only on a failure, as it writes out the drive's cache.
    const auto gone = [&] {
        return !destinationPresent(manifest) || driveLost(manifest);
    };
    if (!sourceHash || !contentCheck.sourceListed) {
        if (gone())
            transition(jobID, MovePhase::WaitingForDrive, kHashDriveGoneText);
        else
            transition(jobID, MovePhase::Failed, kSourceHashText);
    } else if (!destinationHash) {
        if (!gone())
            transition(jobID, MovePhase::Failed, kDestinationHashText);
        else
            transition(jobID, MovePhase::WaitingForDrive, kHashDriveGoneText);
    } else if (!contentCheck.mismatches.isEmpty()) {
        if (gone())
            transition(jobID, MovePhase::WaitingForDrive, kHashDriveGoneText);
        else if (!recopyAfterChange(jobID))
            transition(jobID, MovePhase::Failed, MoveVerification::mismatchError(contentCheck.mismatches));
    } else {
        // The digests themselves are compared after the size check.
        transition(jobID, MovePhase::Verifying);
    }
    scheduleWork();
}

bool LocalFolderMover::startVerifying(const QUuid &jobID)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found)
        return false;
    const CancelFlag task = std::make_shared<std::atomic_bool>(false);
    m_verifyTasks[jobID] = task;
    QPointer<LocalFolderMover> self(this);
    const QString source = found->manifest.src;
    const QString finalDst = MoveBackStaging::copyTarget(found->manifest);
    const qint64 manifestKB = found->manifest.srcSizeKB;
    const MoveConflictPolicy policy = found->manifest.conflictPolicy;
    // Never tests cancellation: a job moved meanwhile is left alone by hashVerify.
    QThreadPool::globalInstance()->start(
        [self, jobID, task, source, finalDst, manifestKB, policy] {
            // Checked through the cache, the copy counts only once it is on the drive: a pull
            // before that may take any of it, and then nothing vouches for it.
            const std::optional<QString> unflushed = flushCopyLogged(finalDst, jobID);
            SizeSanityResult result;
            std::optional<QList<QByteArray>> acls = QList<QByteArray>();
            if (!unflushed) {
                // The sizes and the ACLs read the same two trees apart: they are measured side
                // by side, on a thread of their own rather than one the pool may not free.
                std::future<SizeSanityResult> sizes =
                    std::async(std::launch::async, [&] { return sizeSanity(source, finalDst, manifestKB); });
                acls = PosixAcl::mismatches(source, finalDst, policy);
                result = sizes.get();
            }
            onMainThread([self, jobID, task, result, unflushed, acls] {
                if (self)
                    self->hashVerify(jobID, result, unflushed, acls, task);
            });
        },
        kUserInitiatedPriority);
    return true;
}

SizeSanityResult LocalFolderMover::sizeSanity(const QString &source, const QString &destination, qint64 manifestKB)
{
    // Both measured at once: each du waits mostly on its own disk.
    std::future<std::optional<qint64>> destinationReading =
        std::async(std::launch::async, [&destination] { return diskUsageKB(destination); });
    const std::optional<qint64> liveSourceKB = diskUsageKB(source);
    const std::optional<qint64> destinationKB = destinationReading.get();
    return MoveVerification::sizeCheck(
        manifestKB, liveSourceKB, destinationKB, MoveVerification::blockRoundingKB(source, destination));
}

void LocalFolderMover::hashVerify(const QUuid &jobID,
    const SizeSanityResult &result,
    const std::optional<QString> &unflushed,
    const std::optional<QList<QByteArray>> &aclDifferences,
    const CancelFlag &task)
{
    releaseTask(m_verifyTasks, jobID, task);
    const std::optional<MoveJob> found = job(jobID);
    // A cancelled or parked measurement belongs to an earlier pass, even when the job has
    // come back to verifying since.
    if (task->load() || !found || found->manifest.phase != MovePhase::Verifying) {
        scheduleWork();
        return;
    }
    const MoveManifest manifest = found->manifest;
    if (unflushed) {
        copyNotWrittenOut(jobID, *unflushed);
    } else if (!result.passed && driveLost(manifest)) {
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
    } else if (!result.passed) {
        if (!recopyAfterChange(jobID))
            transition(jobID, MovePhase::Failed, MoveVerification::sizeSanityError(result));
    } else if (!aclDifferences || !aclDifferences->isEmpty()) {
        // Who may open the files is checked as their bytes are.
        if (driveLost(manifest))
            transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
        else if (!aclDifferences)
            transition(jobID, MovePhase::Failed, kWalkFailedText);
        else if (!recopyAfterChange(jobID))
            transition(jobID, MovePhase::Failed, MoverTexts::aclMismatchMessage(*aclDifferences));
    } else if (manifest.conflictPolicy == MoveConflictPolicy::Override && manifest.srcContentHash
        && manifest.dstContentHash && *manifest.srcContentHash != *manifest.dstContentHash) {
        if (!recopyAfterChange(jobID))
            transition(jobID,
                MovePhase::Failed,
                MoveVerification::hashMismatchError(*manifest.srcContentHash, *manifest.dstContentHash));
    } else {
        transition(jobID, MovePhase::CleaningUp);
    }
    scheduleWork();
}

void LocalFolderMover::copyNotWrittenOut(const QUuid &jobID, const QString &reason)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found)
        return;
    if (driveLost(found->manifest) || !destinationPresent(found->manifest)) {
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
        return;
    }
    QString text = reason + u". Source preserved."_s;
    text[0] = text[0].toUpper();
    transition(jobID, MovePhase::Failed, text);
}

bool LocalFolderMover::destinationPresent(const MoveManifest &manifest) const
{
    // A move back's copy is in its staging until the cleanup puts it in place.
    if (!existsAt(manifest.dstParent)
        || (!existsAt(manifest.finalDst) && !existsAt(MoveBackStaging::copyTarget(manifest))))
        return false;
    // A bare mount point is a folder on the internal disk, not the drive.
    const QString drive = drivePath();
    const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive);
    return !onDrive || Platform::isDrivePresent(drive);
}

bool LocalFolderMover::driveLost(const MoveManifest &manifest) const
{
    const QString drive = drivePath();
    // A move back reads its source from the drive: losing it there is as much a loss.
    if (!manifest.driveUUID && !isUnder(manifest.dstParent, drive) && !isUnder(manifest.src, drive))
        return false;
    // A pulled drive's mount may linger a moment, refusing every write meanwhile.
    if (!Platform::isDrivePresent(drive) || driveRefusesWrites(drive))
        return true;
    if (!manifest.driveUUID || *manifest.driveUUID == u"unknown"_s)
        return false;
    const std::optional<QString> current = currentDriveUUID();
    return current && *current != *manifest.driveUUID;
}

bool LocalFolderMover::releaseTask(std::map<QUuid, CancelFlag> &tasks, const QUuid &jobID, const CancelFlag &task)
{
    const auto entry = tasks.find(jobID);
    if (entry == tasks.end() || entry->second != task)
        return false;
    tasks.erase(entry);
    return !task->load();
}
