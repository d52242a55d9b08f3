// The mover's source cleanup: the relink walk, the removal of the source and of partial copies.
#include "Relocation/LocalFolderMover.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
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
#include "Relocation/RelocatedCopyGuard.h"
#include "Relocation/RemovalGuard.h"
#include "Relocation/RsyncTempFolder.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

using namespace MoverShared;

namespace
{

std::mutex g_hookLock;
std::function<void(const QUuid &)> g_cleanupStartHook;

void cleanupStarts(const QUuid &jobID)
{
    std::function<void(const QUuid &)> hook;
    {
        std::lock_guard lock(g_hookLock);
        hook = g_cleanupStartHook;
    }
    if (hook)
        hook(jobID);
}

} // namespace

#ifdef VELMORA_TEST_BUILD
void LocalFolderMover::setCleanupStartHookForTesting(std::function<void(const QUuid &jobID)> hook)
{
    std::lock_guard lock(g_hookLock);
    g_cleanupStartHook = std::move(hook);
}
#endif

bool LocalFolderMover::startCleanup(const QUuid &jobID)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return false;
    // The source is touched only while it is still the folder that was copied, with the
    // copy on the drive it was made on.
    if (const std::optional<QString> problem = sourceProblem(m_jobs[*index].manifest)) {
        log(Source::Phase, u"REFUSED cleanup of a replaced source: "_s + m_jobs[*index].manifest.src, jobID);
        fail(jobID, *problem);
        return true;
    }
    if (const std::optional<QString> mismatch = driveMismatch(m_jobs[*index].manifest)) {
        fail(jobID, *mismatch);
        return true;
    }
    // Journalled, and read back, before the source is touched: from here on a resume finishes
    // the cleanup, so a stamp that never reached the disk would let a restart copy again over
    // a half-cleaned source.
    MoveManifest &manifest = m_jobs[*index].manifest;
    if (!manifest.cleanupStartedAt) {
        // To the second, as the file holds it, so the read-back compares equal.
        manifest.cleanupStartedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        publish();
    }
    const MoveManifest started = manifest;
    if (!journal(jobID))
        return true;
    const std::optional<MoveManifest> stored = ManifestStore::load(jobID);
    if (!stored || stored->phase != MovePhase::CleaningUp || stored->cleanupStartedAt != started.cleanupStartedAt) {
        log(Source::Phase, u"move manifest did not read back with its cleanup stamp"_s, jobID);
        fail(jobID,
            MoverTexts::journalFailureMessage(
                started.src, ManifestStore::folder(), EIO, u"the saved record did not read back"_s));
        return true;
    }
    // The source comes from a manifest on disk: an edited one must not aim rm at a root.
    if (!started.replaceSourceWithSymlink && !isSafeRemovalTarget(started.src, false)) {
        log(Source::Phase, u"REFUSED removal of unsafe source: "_s + started.src, jobID);
        fail(jobID, u"Cleanup of source failed (exit -1). Destination is valid; source still occupies disk space."_s);
        return true;
    }
    // A relaunch or a resume with the drive unplugged: the walk would fail on every missing
    // copy, and rm would delete the source while its copy is out of reach. Parked after the
    // stamp, so the drive's return brings the job back to its cleanup, not to a new copy.
    if (!destinationPresent(started)) {
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
        return true;
    }
    // A drive whose marker cannot be read may be another one at the same path: it waits.
    if (started.driveUUID && !currentDriveUUID()) {
        transition(jobID, MovePhase::WaitingForDrive, kUnconfirmedDriveText);
        return true;
    }
    if (started.replaceSourceWithSymlink)
        relocateCleanup(jobID, started.src, started.finalDst);
    else
        removeSourceCleanup(jobID, started.src, started.finalDst);
    return true;
}

std::optional<QString> LocalFolderMover::flushCopyLogged(const QString &copy, const QUuid &jobID)
{
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> failed = flushCopyToDrive(copy);
    if (!failed)
        log(Source::Info, u"copy written out to the drive in "_s + QString::number(clock.elapsed()) + u" ms"_s, jobID);
    return failed;
}

MovePhase LocalFolderMover::resumePhase(const MoveManifest &manifest)
{
    return manifest.cleanupStartedAt ? MovePhase::CleaningUp : MovePhase::Copying;
}

void LocalFolderMover::relocateCleanup(const QUuid &jobID, const QString &src, const QString &finalDst)
{
    log(Source::Cleanup,
        u"relocate cleanup: walking "_s + src + u" to replace files with symlinks → "_s + finalDst,
        jobID);
    const CancelFlag task = std::make_shared<std::atomic_bool>(false);
    m_cleanupTasks[jobID] = task;
    QPointer<LocalFolderMover> self(this);
    // A cleanup taken up again may follow one stopped by an older build between a file's
    // removal and its link: the copy is walked for paths left with nothing.
    const bool resumed = m_resumed.contains(jobID);
    QThreadPool::globalInstance()->start([self, jobID, src, finalDst, task, resumed] {
        // The copy was verified through the cache: it reaches the drive before any source goes.
        RelocateResult result;
        if (const std::optional<QString> unflushed = flushCopyLogged(finalDst, jobID)) {
            result.errors = 1;
            result.errorText = unflushed;
        } else {
            if (resumed) {
                if (const int made = missingLinks(src, finalDst, true))
                    log(Source::Cleanup, u"links made again for "_s + QString::number(made) + u" missing path(s)"_s, jobID);
            }
            result = relocateWalk(src, finalDst);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID, result, finalDst, task] {
                if (self)
                    self->relocateCleanupFinished(jobID, result, finalDst, task);
            },
            Qt::QueuedConnection);
    });
}

void LocalFolderMover::relocateCleanupFinished(
    const QUuid &jobID, const RelocateResult &result, const QString &finalDst, const CancelFlag &task)
{
    const bool current = releaseTask(m_cleanupTasks, jobID, task);
    releaseClaimOnceIdle(jobID);
    log(Source::Cleanup,
        u"relocate "_s + (result.singleFile ? u"single-file"_s : u"tree"_s) + u" walk done: "_s
            + QString::number(result.relinked) + u" relinked, "_s + QString::number(result.skipped)
            + u" skipped (dirs/symlinks), "_s + QString::number(result.errors) + u" error(s)"_s,
        jobID);
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!current || !index || m_jobs[*index].manifest.phase != MovePhase::CleaningUp) {
        removeTemporariesOfEnded(index);
        scheduleWork();
        return;
    }
    // A drive pulled during the walk makes every later copy look missing before the mount
    // watcher says so: the job waits, and its cleanup resumes over the links already made.
    if (result.errorText && driveLost(m_jobs[*index].manifest)) {
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
    } else if (result.errorText) {
        transition(jobID,
            MovePhase::Failed,
            u"Relocate cleanup partial: "_s + *result.errorText + u". Destination is valid at "_s + finalDst
                + u"; some source files may not have been symlinked. Re-run Relocate to retry, or inspect the "
                  "source tree manually."_s);
    } else {
        transition(jobID, MovePhase::Done);
        recordMoveSuccess(jobID);
    }
    scheduleWork();
}

// A job that ended while its cleanup ran kept its temporaries for the cleanup (a move back's
// carry-over copies through them): they go once the cleanup is over.
void LocalFolderMover::removeTemporariesOfEnded(const std::optional<std::size_t> &index)
{
    if (index && isTerminal(m_jobs[*index].manifest.phase))
        removeRsyncTemporaries(m_jobs[*index].manifest);
}

void LocalFolderMover::removeSourceCleanup(const QUuid &jobID, const QString &src, const QString &finalDst)
{
    const QString rm = PlatformTools::path(Tool::Rm);
    log(Source::Command, commandLine(rm, { u"-rf"_s, src }), jobID);
    const CancelFlag task = std::make_shared<std::atomic_bool>(false);
    m_cleanupTasks[jobID] = task;
    QPointer<LocalFolderMover> self(this);
    const std::optional<MoveJob> found = job(jobID);
    const std::optional<QString> staging =
        found ? MoveBackStaging::stagingOf(found->manifest, drivePath()) : std::optional<QString>();
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    const std::optional<QString> temporaries =
        found ? RsyncTempFolder::option(found->manifest) : std::optional<QString>();
    QThreadPool::globalInstance()->start([self, jobID, rm, src, finalDst, task, staging, rsync, temporaries] {
        cleanupStarts(jobID);
        // A move back's verified copy takes the original's place first, in one step.
        std::optional<QString> problem;
        if (staging)
            problem = rsync ? MoveBackStaging::swapIn(*staging, finalDst, src, rsync->path, rm, temporaries)
                            : PlatformTexts::rsyncUnavailableText();
        // As for the relink: the copy is on its disk before the source is removed.
        const int status = problem || flushCopyLogged(finalDst, jobID) ? -1 : runToolAndWait(rm, { u"-rf"_s, src });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID, status, src, task, problem] {
                if (self)
                    self->removeSourceFinished(jobID, status, src, task, problem);
            },
            Qt::QueuedConnection);
    });
}

void LocalFolderMover::removeSourceFinished(
    const QUuid &jobID, int status, const QString &src, const CancelFlag &task, const std::optional<QString> &unswapped)
{
    const bool current = releaseTask(m_cleanupTasks, jobID, task);
    releaseClaimOnceIdle(jobID);
    log(Source::Cleanup, u"rm exit "_s + QString::number(status) + u" for "_s + src, jobID);
    if (unswapped)
        log(Source::Cleanup, *unswapped, jobID);
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!current || !index || m_jobs[*index].manifest.phase != MovePhase::CleaningUp) {
        // A job that ended while this cleanup ran left its staged copy to it: a copy the exchange
        // never put in place goes now (the discard keeps one the exchange has marked).
        if (index && isTerminal(m_jobs[*index].manifest.phase))
            discardStaging(m_jobs[*index].manifest);
        removeTemporariesOfEnded(index);
        scheduleWork();
        return;
    }
    if (unswapped) {
        // The copy on the drive stays; the text says where the original and the checked copy are.
        transition(jobID, MovePhase::Failed, *unswapped);
    } else if (status != 0 && driveLost(m_jobs[*index].manifest)) {
        // The flush before rm failed with the drive: nothing was removed.
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
    } else if (isUnder(src, drivePath()) && driveLost(m_jobs[*index].manifest)) {
        // A move back's copy on a drive gone before rm reached it is not at its path, which
        // rm -f counts as removed: the copy may be whole on the drive. The job keeps it
        // recorded and removes it once the drive is back.
        transition(jobID, MovePhase::WaitingForDrive, kDisappearedText);
    } else if (status != 0) {
        transition(jobID,
            MovePhase::Failed,
            u"Cleanup of source failed (exit "_s + QString::number(status)
                + u"). Destination is valid; source still occupies disk space."_s);
    } else {
        const MoveManifest &manifest = m_jobs[*index].manifest;
        // The folder is home: a tree of links a rollback set aside beside it is nothing's now,
        // also when the rollback's process was killed before its end and left it.
        if (MoveBackStaging::stagingOf(manifest, drivePath()))
            QThreadPool::globalInstance()->start(
                [finalDst = manifest.finalDst] { MoveBackStaging::removeRollbackSetAsides(finalDst); });
        transition(jobID, MovePhase::Done);
        recordMoveSuccess(jobID);
    }
    scheduleWork();
}

void LocalFolderMover::cleanPartialDestination(const QString &finalDst, const QUuid &jobID)
{
    m_cleanupTasks[jobID] = std::make_shared<std::atomic_bool>(false);
    QPointer<LocalFolderMover> self(this);
    const QString rm = PlatformTools::path(Tool::Rm);
    QThreadPool::globalInstance()->start([self, jobID, rm, finalDst, listed = listedRecords()] {
        // Another move may have relocated a folder into the partial copy meanwhile.
        const std::optional<QString> relocated =
            RelocatedCopyGuard::relocatedCopyWithin(finalDst, RelocatedCopyGuard::withStoredRecords(listed), jobID);
        // Only what is left afterwards counts, not rm's status.
        if (!relocated)
            runToolAndWait(rm, { u"-rf"_s, finalDst });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID, finalDst, relocated] {
                if (!self)
                    return;
                self->m_cleanupTasks.erase(jobID);
                self->releaseClaimOnceIdle(jobID);
                if (relocated)
                    log(Source::Phase,
                        u"Partial destination left in place: "_s + finalDst + u" holds a relocated copy ("_s
                            + *relocated + u")."_s,
                        jobID);
                else if (existsAt(finalDst))
                    log(Source::Phase,
                        u"Partial-destination cleanup INCOMPLETE — "_s + finalDst
                            + u" still exists. Manual rm may be required."_s,
                        jobID);
                else
                    log(Source::Phase, u"Partial-destination cleanup OK — "_s + finalDst + u" removed."_s, jobID);
                self->scheduleWork();
            },
            Qt::QueuedConnection);
    });
}

int LocalFolderMover::runToolAndWait(const QString &path, const QStringList &arguments)
{
    ProcessEngine::Request request;
    request.launchPath = path;
    request.args = arguments;
    request.mergeStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(request);
    return finished.launched ? finished.status : -1;
}
