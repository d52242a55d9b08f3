// The mover's jobs taken up again from their manifests (at launch, on a mount, after a drive
// switch), and the jobs a drive's unmount stops.
#include "Relocation/LocalFolderMover.h"

#include <set>

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>

#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Relocation/ManifestAcceptance.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverShared.h"
#include "Relocation/RemovalGuard.h"
#include "Relocation/RsyncCopyRun.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

using namespace MoverShared;

namespace
{

const QString kRecheckStatus = u"Checking the copy again before touching the original…"_s;

} // namespace

void LocalFolderMover::reloadManifests()
{
    QPointer<LocalFolderMover> self(this);
    const QString folder = ManifestStore::folder();
    // Loads run side by side and may end out of order (a mount notice, then a drive switch's
    // reload): an older answer would put back paths a newer one had already replaced.
    const quint64 load = ++m_manifestLoads;
    QThreadPool::globalInstance()->start([self, folder, load] {
        std::vector<MoveManifest> manifests = ManifestStore::loadAll(folder);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, manifests = std::move(manifests), load]() mutable {
                if (self && load == self->m_manifestLoads)
                    self->restoreJobs(std::move(manifests));
            },
            Qt::QueuedConnection);
    });
}

void LocalFolderMover::restoreJobs(std::vector<MoveManifest> manifests, bool reload)
{
    std::set<QUuid> listed;
    for (const MoveJob &job : m_jobs)
        listed.insert(job.id());
    // A job that ended in a process killed before its temporaries' folder went leaves it. One
    // ended while its rsync or cleanup runs on, here or in a process that still holds its claim,
    // copies through it still: their end removes it.
    for (const MoveManifest &manifest : manifests) {
        if (isTerminal(manifest.phase) && !m_processes.contains(manifest.id) && !m_cleanupTasks.contains(manifest.id)
            && !m_claims.heldElsewhere(manifest.id))
            removeRsyncTemporaries(manifest);
    }
    // The manifests come newest first: the cap keeps the most recent finished moves listed.
    int terminalAdded = 0;
    bool added = false;
    std::vector<QUuid> recheck;
    for (MoveManifest manifest : manifests) {
        if (listed.contains(manifest.id)) {
            // A drive switch rewrites the records of moves that are not working: the listed job
            // takes the new paths, so that neither a later save nor a resume names the old drive.
            MoveManifest &held = m_jobs[*indexOf(manifest.id)].manifest;
            if ((isTerminal(held.phase) || held.phase == MovePhase::WaitingForDrive)
                && (held.dstParent != manifest.dstParent || held.finalDst != manifest.finalDst
                    || held.driveUUID != manifest.driveUUID)) {
                held.dstParent = manifest.dstParent;
                held.finalDst = manifest.finalDst;
                held.driveUUID = manifest.driveUUID;
                added = true;
            }
            continue;
        }
        if (isTerminal(manifest.phase)) {
            if (terminalAdded >= kRestoreTerminalCap)
                continue;
            ++terminalAdded;
        } else if (!m_claims.claim(manifest.id)) {
            // Another mover works on it now: acting on it here too would run one move twice.
            continue;
        } else {
            // Read again once claimed: the process that held it may have taken it further, or
            // ended it, since the folder was read.
            std::optional<MoveManifest> now = ManifestStore::load(manifest.id);
            if (!now) {
                m_claims.release(manifest.id);
                continue;
            }
            manifest = std::move(*now);
            if (isTerminal(manifest.phase))
                m_claims.release(manifest.id);
        }
        listed.insert(manifest.id);
        m_jobs.push_back(MoveJob { manifest });
        added = true;
        // A record that points elsewhere is listed as failed and never acted on (not resumed,
        // not checked again); its file and the folders it names stay as they are.
        if (isActive(manifest.phase) || manifest.phase == MovePhase::WaitingForDrive) {
            if (const std::optional<QString> refusal = manifestRefusal(manifest)) {
                MoveManifest &refused = m_jobs.back().manifest;
                refused.phase = MovePhase::Failed;
                refused.lastError = refusal;
                refused.statusMessage = std::nullopt;
                m_claims.release(manifest.id);
                log(Source::Phase, rawValue(manifest.phase) + u" → failed · ERROR: "_s + *refusal, manifest.id);
                continue;
            }
        }
        if (!isTerminal(manifest.phase) && manifest.phase != MovePhase::Writing)
            m_resumed.insert(manifest.id);
        // A source the removal guard refuses never reaches its cleanup: nothing to check again.
        const bool refusedSource = !manifest.replaceSourceWithSymlink && !isSafeRemovalTarget(manifest.src, false);
        if (!refusedSource
            && (manifest.phase == MovePhase::Hashing || manifest.phase == MovePhase::Verifying
                || (manifest.phase == MovePhase::CleaningUp && !manifest.cleanupStartedAt)))
            recheck.push_back(manifest.id);
    }
    if (added)
        publish();
    // Checks made before the restart say nothing about the folder now: a job past its copy
    // verifies again, at the level set now, before any cleanup.
    for (const QUuid &id : recheck) {
        m_reverify.insert(id);
        // A failure its journal could not record still removed its partial copy, so the file
        // may name a check of a copy that is gone. Its original is whole (no cleanup began):
        // with the drive there, the copy is made again rather than waited for.
        const MoveManifest &manifest = job(id)->manifest;
        if (copyGoneFromPresentDrive(manifest)) {
            m_afterLoss.insert(id);
            transition(id, MovePhase::Copying);
            continue;
        }
        if (job(id)->manifest.phase != MovePhase::Hashing)
            transition(id, MovePhase::Hashing, std::nullopt, kRecheckStatus);
    }
    std::vector<QUuid> waiting;
    for (const MoveJob &job : m_jobs) {
        if (job.manifest.phase == MovePhase::WaitingForDrive)
            waiting.push_back(job.id());
    }
    for (const QUuid &id : waiting) {
        if (canResume(id)) {
            m_resumed.insert(id);
            // A job parked before its cleanup's stamp may have lost part of its copy with the
            // drive; once stamped, its copy had been written out to the drive before.
            const MovePhase phase = resumePhase(job(id)->manifest);
            if (phase == MovePhase::Copying)
                m_afterLoss.insert(id);
            transition(id, phase);
        }
    }
    scheduleWork();
    if (!reload)
        return;
    backfillJobInsights(manifests);
    Q_EMIT manifestsReloaded();
}

void LocalFolderMover::handleVolumeUnmount()
{
    const QString drive = drivePath();
    std::vector<QUuid> lost;
    for (const MoveJob &job : m_jobs) {
        const MoveManifest &manifest = job.manifest;
        if (!isActive(manifest.phase) && manifest.phase != MovePhase::WaitingForDrive)
            continue;
        // A move back reads from the drive: its copy stops as much when the drive goes.
        const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive) || isUnder(manifest.src, drive);
        if (!existsAt(manifest.dstParent) || (onDrive && !Platform::isDrivePresent(drive)))
            lost.push_back(job.id());
    }
    for (const QUuid &id : lost) {
        for (auto *tasks : { &m_prepTasks, &m_hashingTasks, &m_verifyTasks, &m_cleanupTasks }) {
            const auto task = tasks->find(id);
            if (task != tasks->end())
                task->second->store(true);
        }
        // A cancelled hashing task hands nothing back: its entry goes now, so the resumed job
        // can hash again. A verify task is left to finish and finds the job moved.
        m_hashingTasks.erase(id);
        transition(id, MovePhase::WaitingForDrive, kDisappearedText);
        // Its exit is still handled, after the job has left copying.
        if (const auto process = m_processes.find(id); process != m_processes.end()) {
            m_stoppedCopies.insert(process->second);
            process->second->terminate();
        }
    }
    if (!lost.empty())
        scheduleWork();
}
