/*
 * Follows one drive move and turns it into the log, running flag and exit code a dialog reads.
 * start() queues a job and attach() adopts one; both end in followJob(), after which delivered job
 * lists reach handleJobs(), and a terminal phase leads to finish(). The job ID is never cleared,
 * so one model serves at most one job. An object not owned by a shared pointer still follows its
 * job but is not listed in the tracker.
 */
#include "Inspector/MoveProgress.h"

#include <filesystem>

#include <QDir>
#include <QProcess>
#include <QTimer>

#include "Inspector/ActiveMoveTracker.h"
#include "Inspector/MoveDestination.h"
#include "Inspector/MoveLogWords.h"
#include "Platform/AppBus.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverJobsFollower.h"
#include "Relocation/RelocatedItemsStore.h"

using namespace Qt::StringLiterals;


MoveProgress::MoveProgress(const StorageScan::Row &row, bool enableAutoSync)
    : MoveProgress(row, enableAutoSync, LocalFolderMover::shared(), ActiveMoveTracker::shared())
{
}

MoveProgress::MoveProgress(
    const StorageScan::Row &row, bool enableAutoSync, LocalFolderMover &mover, ActiveMoveTracker &tracker)
    : m_row(row)
    , m_enableAutoSync(enableAutoSync)
    , m_mover(&mover)
    , m_tracker(tracker)
{
}

MoveProgress::~MoveProgress()
{
    stopFollowing();
}

void MoveProgress::stopFollowing()
{
    // Also disarms the first delivery that followJob() may still have waiting in the event loop.
    m_following = false;
    // Not deleted here: the list it is delivering may be what ends the following.
    if (m_jobsObserver) {
        // deleteLater() leaves the observer alive until the loop runs again, so the connection is
        // cut now to keep further lists from arriving here.
        m_jobsObserver->disconnect(this);
        m_jobsObserver->deleteLater();
    }
    m_jobsObserver = nullptr;
}

const QUuid &MoveProgress::id() const
{
    return m_id;
}

const StorageScan::Row &MoveProgress::row() const
{
    return m_row;
}

bool MoveProgress::enableAutoSync() const
{
    return m_enableAutoSync;
}

const std::optional<QUuid> &MoveProgress::enqueuedJobID() const
{
    return m_enqueuedJobID;
}

const QString &MoveProgress::output() const
{
    return m_output;
}

bool MoveProgress::isRunning() const
{
    return m_isRunning;
}

std::optional<qint32> MoveProgress::finishedExitCode() const
{
    return m_finishedExitCode;
}

const std::optional<RsyncProgressInfo> &MoveProgress::stats() const
{
    return m_log.stats;
}

QString MoveProgress::subtitle() const
{
    return m_row.label;
}

bool MoveProgress::cleanupReached() const
{
    return m_cleanupReached;
}

// A failed attempt leaves no job ID, so start() may be called again and writes a fresh log. After
// a successful one the ID blocks further calls, even when the job has ended.
void MoveProgress::start()
{
    if (m_isRunning || m_enqueuedJobID)
        return;
    m_isRunning = true;
    m_finishedExitCode.reset();
    // Shared ending of the failures below. Each writes its message into the log first, because
    // changed() is what makes the dialog read it.
    const auto notQueued = [this] {
        m_isRunning = false;
        m_finishedExitCode = -1;
        Q_EMIT changed();
    };
    const std::optional<QString> dest = MoveDestination::destinationParent(m_row.path);
    if (!dest) {
        m_output = u"Couldn't compute the NVMe destination for this folder.\n"
                   "Make sure the NVMe drive is mounted at "_s
            + RelocatedItemsStore::nvmePathFromStatus()
            + u" and\nthat Velmora's working folder (VELM-<hostname>) has\n"
              "been initialised. Open the Setup Wizard if you haven't\nalready."_s;
        notQueued();
        return;
    }
    m_output = MoveDestination::logHeader(MoveDestination::clockText(), m_row.path, *dest, m_row.sizeBytes);
    std::error_code error;
    // An existing folder is no error here, and the error-code form reports file system failures
    // through `error` instead of throwing them.
    std::filesystem::create_directories(std::filesystem::path(dest->toStdString()), error);
    if (error) {
        append(u"ERR: couldn't create "_s + *dest + u": "_s + QString::fromStdString(error.message()) + u'\n');
        notQueued();
        return;
    }
    // A mover that is already gone gives no job ID and so takes the same path as a rejected job.
    const std::optional<QUuid> jobID = m_mover
        ? m_mover->enqueue(m_row.path, *dest, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove)
        : std::nullopt;
    if (!jobID) {
        append(u"\nERR: enqueue was rejected by LocalFolderMover — see the moves log for details.\n"_s);
        notQueued();
        return;
    }
    m_enqueuedJobID = *jobID;
    append(u"Job ID: "_s + uuidText(*jobID) + u"\n\n"_s);
    Q_EMIT changed();
    followJob();
}

// The log starts anew here: lines written by an earlier model of the same job are not recovered.
// The destination is not computed either, since the job already has one.
void MoveProgress::attach(const MoveJob &job)
{
    if (m_isRunning || m_enqueuedJobID)
        return;
    m_isRunning = true;
    m_finishedExitCode.reset();
    m_enqueuedJobID = job.id();
    m_output.clear();
    appendLine(u"Re-attached to in-flight move"_s);
    append(u"Job ID: "_s + uuidText(job.id()) + u"\n\n"_s);
    Q_EMIT changed();
    followJob();
}

void MoveProgress::followJob()
{
    if (!m_mover)
        return;
    m_following = true;
    m_jobsObserver = new MoverJobsFollower(*m_mover);
    connect(m_jobsObserver, &MoverJobsFollower::delivered, this, &MoveProgress::handleJobs);
    // The tracker needs a shared pointer to this object; when none owns it, lock() gives null and
    // the listing is skipped.
    if (const std::shared_ptr<MoveProgress> self = weak_from_this().lock())
        m_tracker.setForwardMove(m_row.path, self);
    // The current list first, as a new subscriber gets it, on the next turn of the loop.
    QPointer<MoveProgress> guard(this);
    // Passing `this` as context drops the call if the model is destroyed first. The job may also
    // have ended through a delivered list by then, which m_following shows.
    QTimer::singleShot(0, this, [this, guard] {
        if (guard && m_following && m_mover)
            handleJobs(m_mover->jobs());
    });
}

void MoveProgress::handleJobs(const std::vector<MoveJob> &jobs)
{
    // For a job that is no longer listed: running and statistics are cleared but no exit code is
    // set, as the outcome is unknown. Further lists without the job find both cleared and emit
    // nothing.
    const auto lost = [this] {
        if (!m_isRunning && !m_log.stats)
            return;
        m_isRunning = false;
        m_log.stats.reset();
        Q_EMIT changed();
    };
    if (!m_enqueuedJobID) {
        lost();
        return;
    }
    const auto found =
        std::find_if(jobs.begin(), jobs.end(), [this](const MoveJob &job) { return job.id() == *m_enqueuedJobID; });
    if (found == jobs.end()) {
        lost();
        return;
    }
    const MoveManifest &manifest = found->manifest;
    // Once set, this stays set, because a later Failed or Cancelled phase no longer shows that
    // cleanup had begun. The start time also catches a cleanup that began between two lists.
    if (manifest.cleanupStartedAt || manifest.phase == MovePhase::CleaningUp)
        m_cleanupReached = true;
    const bool dirty = m_log.follow(manifest, m_mover, u"cleaning up source"_s, m_output, kMaxOutput);
    // m_following lets finish() run only once, even if handleJobs() is called again with the ended
    // job. finish() emits changed() itself, so `dirty` is not needed on this path.
    if (isTerminal(manifest.phase) && m_following) {
        finish(manifest);
        return;
    }
    if (dirty)
        Q_EMIT changed();
}

// Expects a terminal phase. Its closing lines are added after the log was trimmed, so the output
// can end up longer than kMaxOutput by their length.
void MoveProgress::finish(const MoveManifest &manifest)
{
    // Comes first so that a job list arriving during the steps below cannot finish the move a
    // second time.
    stopFollowing();
    m_isRunning = false;
    switch (manifest.phase) {
    case MovePhase::Failed:
        append(u"\n✗ Move failed: "_s + manifest.lastError.value_or(u"unknown error"_s) + u'\n');
        // Once the cleanup began, parts of the source may already be links to the copy.
        append(m_cleanupReached
                ? u"Source may already be partly replaced by links to the copy at: "_s + manifest.finalDst + u'\n'
                : u"Source is unchanged at: "_s + manifest.src + u'\n');
        m_finishedExitCode = 1;
        break;
    case MovePhase::Cancelled:
        append(m_cleanupReached
                ? u"\nMove cancelled during cleanup. Part of the source may already point to the copy at: "_s
                    + manifest.finalDst + u'\n'
                : u"\nMove cancelled. Source is unchanged.\n"_s);
        m_finishedExitCode = 2;
        break;
    case MovePhase::Done:
        append(u"\n✓ Move complete. Source is now a symlink to:\n  "_s + manifest.finalDst + u'\n');
        m_finishedExitCode = 0;
        if (m_enableAutoSync) {
            // The manager refuses some folders (the home's own top folders among them) and only
            // says so on standard error: the log tells what it did.
            AutoSyncManager &autoSync = AutoSyncManager::shared();
            autoSync.registerPolicy(m_row.path, manifest.finalDst);
            const std::optional<AutoSyncPolicy> policy = autoSync.policy(m_row.path);
            // The policy is read back, and success is logged only if it exists, is enabled and
            // points to this move's final folder.
            append(policy && policy->enabled && policy->nvmeDestParent == manifest.finalDst
                    ? u"Auto-sync enabled — new files written to this folder will move to NVMe automatically.\n"_s
                    : u"Auto-sync was not enabled: this folder can't be watched.\n"_s);
        }
        break;
    default:
        break;
    }
    // Keeps this model alive until the end of the step even when the tracker held the last reference.
    const std::shared_ptr<MoveProgress> keep = weak_from_this().lock();
    // The end state is complete before listeners hear of it; they may read the log and exit code
    // directly from the signal.
    Q_EMIT changed();
    if (manifest.phase == MovePhase::Done)
        AppBus::shared().post(RelocatedItemsStore::kStateChangedNotification);
    unregister();
}

// Another model may have been listed for the same path in the meantime, so the entry is removed
// only if it is this one.
void MoveProgress::unregister()
{
    const std::shared_ptr<MoveProgress> listed = m_tracker.forwardMove(m_row.path);
    if (listed.get() == this)
        m_tracker.removeForwardMove(m_row.path);
}

void MoveProgress::cancel()
{
    if (m_process)
        m_process->terminate();
    if (m_enqueuedJobID && m_mover && m_mover->job(*m_enqueuedJobID))
        m_mover->cancel(*m_enqueuedJobID);
    // Running ends at once for the dialog, while following goes on: the exit code stays empty
    // until a list shows the job's terminal phase. For a cancelled job that is 2.
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT changed();
    }
}

void MoveProgress::appendLine(const QString &text)
{
    append(u"["_s + MoveDestination::clockText() + u"] "_s + text + u'\n');
}

// Neither trims nor announces: trimming happens in JobLog::follow(), and callers emit changed()
// once their lines are complete.
void MoveProgress::append(const QString &text)
{
    m_output += text;
}
