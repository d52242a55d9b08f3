/*
 * Drives one move back from the log header to the exit code. start() pauses auto-sync and
 * schedules run(), which measures free space in the background; queue() then hands the job to the
 * store, and followJob() listens to the mover's job lists until handleJobs() meets a terminal
 * phase and finish() settles the outcome. m_isRunning doubles as the cancel signal while no job
 * exists yet, and m_following keeps finish() from running twice. A model is good for one run,
 * since m_runStarted is never cleared.
 */
#include "Inspector/MoveBackProgress.h"

#include <QTimer>
#include <QtConcurrent>

#include "Foundation/ThenWhileAlive.h"
#include "Inspector/ActiveMoveTracker.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/VolumeMeasurement.h"
#include "Inspector/MoveDestination.h"
#include "Inspector/MoveLogWords.h"
#include "Inspector/SizeTexts.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverJobsFollower.h"
#include "Relocation/RelocatedItemsStore.h"

using namespace Qt::StringLiterals;

namespace
{

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/Games" and a bare "Games" both give "/", while "/Volumes/Data/Games" gives
    // "/Volumes/Data".
    return slash <= 0 ? u"/"_s : path.left(slash);
}

} // namespace

MoveBackProgress::MoveBackProgress(const RelocatedItem &item, bool forceMove)
    : MoveBackProgress(item,
          forceMove,
          RelocatedItemsStore::shared(),
          LocalFolderMover::shared(),
          ActiveMoveTracker::shared(),
          AutoSyncManager::shared())
{
}

// m_hadAutoSync is read here, before start() can pause the policy; later it shapes the header's
// strategy line and decides whether restoreAutoSync() acts.
MoveBackProgress::MoveBackProgress(const RelocatedItem &item,
    bool forceMove,
    RelocatedItemsStore &store,
    LocalFolderMover &mover,
    ActiveMoveTracker &tracker,
    AutoSyncManager &autoSync)
    : m_item(item)
    , m_forceMove(forceMove)
    , m_store(store)
    , m_mover(&mover)
    , m_tracker(tracker)
    , m_autoSync(autoSync)
    , m_hadAutoSync(autoSync.policy(item.manifest.src).has_value())
{
}

MoveBackProgress::~MoveBackProgress()
{
    // The follower is created without a parent, so it has to be released here if the job is still
    // being followed.
    stopFollowing();
}

const QUuid &MoveBackProgress::id() const
{
    return m_id;
}

const RelocatedItem &MoveBackProgress::item() const
{
    return m_item;
}

bool MoveBackProgress::forceMove() const
{
    return m_forceMove;
}

bool MoveBackProgress::hadAutoSync() const
{
    return m_hadAutoSync;
}

const std::optional<QUuid> &MoveBackProgress::enqueuedJobID() const
{
    return m_enqueuedJobID;
}

const QString &MoveBackProgress::output() const
{
    return m_output;
}

bool MoveBackProgress::isRunning() const
{
    return m_isRunning;
}

std::optional<qint32> MoveBackProgress::finishedExitCode() const
{
    return m_finishedExitCode;
}

const std::optional<RsyncProgressInfo> &MoveBackProgress::stats() const
{
    return m_log.stats;
}

QString MoveBackProgress::subtitle() const
{
    return lastComponent(m_item.manifest.src);
}

bool MoveBackProgress::cleanupReached() const
{
    return m_cleanupReached;
}

QString MoveBackProgress::logHeader(const QString &time, const MoveManifest &manifest, bool hadAutoSync)
{
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    const QStringList lines = {
        u"["_s + time + u"] Queuing move back of "_s + lastComponent(manifest.src),
        QString(),
        u"Source:      "_s + manifest.finalDst + u"  (NVMe)"_s,
        u"Destination: "_s + manifest.src + u"  (internal)"_s,
        u"Size hint:   "_s + MoveDestination::sizeText(bytesFromKiB(manifest.srcSizeKB)),
        QString(),
        u"Mover:       LocalFolderMover (same engine as forward move)"_s,
        u"Rsync:       "_s + (rsync ? rsync->path : u"missing — corrupt install"_s),
        u"Strategy:    Override + restore to internal"_s + (hadAutoSync ? u" + disable auto-sync"_s : QString()),
        QString(),
        u"Watching progress…"_s,
    };
    return lines.join(u'\n') + u'\n';
}

void MoveBackProgress::start()
{
    // m_isRunning alone would not do: after a refusal or an early cancel it is false again and
    // there is no job id, so only m_runStarted blocks a second start.
    if (m_isRunning || m_enqueuedJobID || m_runStarted)
        return;
    m_isRunning = true;
    m_finishedExitCode.reset();
    const MoveManifest &m = m_item.manifest;
    if (const std::optional<AutoSyncPolicy> policy = m_autoSync.policy(m.src); policy && policy->enabled)
        m_autoSync.setEnabled(false, policy->id);
    m_output = logHeader(MoveDestination::clockText(), m, m_hadAutoSync);
    Q_EMIT changed();
    QPointer<MoveBackProgress> guard(this);
    const QString volumePath = parentOf(m.src);
    QTimer::singleShot(0, this, [guard, volumePath] {
        if (guard)
            guard->run(volumePath);
    });
}

void MoveBackProgress::run(const QString &volumePath)
{
    if (m_runStarted)
        return;
    m_runStarted = true;
    // Held until the store has answered, even when the dialog lets go meanwhile.
    std::shared_ptr<MoveBackProgress> keep = weak_from_this().lock();
    // The worker captures only the path and touches no member, so the model's state stays on its
    // own thread.
    const QFuture<std::optional<qint64>> measuring =
        QtConcurrent::run(QThreadPool::globalInstance(), [volumePath]() -> std::optional<qint64> {
            const std::optional<VolumeMeasurement> measured = VolumeMeasurement::measure(volumePath);
            if (!measured)
                return std::nullopt;
            // With 40 GB free and 55 GB available, 55 GB is passed on; a failed measurement is
            // passed on as no value.
            return std::max(measured->freeBytes, measured->availableBytes);
        });
    thenWhileAlive(measuring, this, [this, keep](std::optional<qint64> freeBytes) { queue(freeBytes); });
}

void MoveBackProgress::queue(std::optional<qint64> freeBytes)
{
    if (!m_isRunning) {
        // Cancelled while measuring: nothing was handed over, so nothing is moved.
        append(u"\nMove back cancelled.\n"_s);
        m_finishedExitCode = 2;
        restoreAutoSync();
        Q_EMIT changed();
        return;
    }
    const Result<QUuid, RelocatedItemsStore::MoveBackError> queued = m_store.moveBack(m_item, m_forceMove, freeBytes);
    if (!queued) {
        const QString text = queued.error().message();
        append(u"\nERR: "_s + (text.isEmpty() ? u"unknown error"_s : text) + u'\n');
        // The store refused, so there is no job to follow or to register with the tracker. Exit
        // code -1 sets this apart from 1, a job that was queued and then failed.
        m_isRunning = false;
        m_finishedExitCode = -1;
        restoreAutoSync();
        Q_EMIT changed();
        return;
    }
    m_enqueuedJobID = queued.value();
    append(u"Job ID: "_s + uuidText(*m_enqueuedJobID) + u"\n\n"_s);
    Q_EMIT changed();
    followJob();
}

void MoveBackProgress::followJob()
{
    if (!m_mover)
        return;
    m_following = true;
    m_jobsObserver = new MoverJobsFollower(*m_mover);
    connect(m_jobsObserver, &MoverJobsFollower::delivered, this, &MoveBackProgress::handleJobs);
    if (const std::shared_ptr<MoveBackProgress> self = weak_from_this().lock())
        m_tracker.setBackMove(*m_enqueuedJobID, self);
    QPointer<MoveBackProgress> guard(this);
    // Looks at the present job list once, as the job may have moved on before the follower was
    // connected. If a delivered list has already finished the model, m_following is false and the
    // look is skipped.
    QTimer::singleShot(0, this, [this, guard] {
        if (guard && m_following && m_mover)
            handleJobs(m_mover->jobs());
    });
}

void MoveBackProgress::stopFollowing()
{
    m_following = false;
    if (m_jobsObserver) {
        // This can run inside the follower's own delivered signal, by way of handleJobs() and
        // finish(), so the follower is cut off at once but deleted only after control returns to
        // the event loop.
        m_jobsObserver->disconnect(this);
        m_jobsObserver->deleteLater();
    }
    m_jobsObserver = nullptr;
}

void MoveBackProgress::handleJobs(const std::vector<MoveJob> &jobs)
{
    // A job missing from the list ends the running state and clears the statistics but sets no
    // exit code, as the list does not tell its outcome. Further lists without the job emit nothing
    // more.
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
    // The reverse job's cleanup removes the drive copy.
    const bool cleanupNews = manifest.cleanupStartedAt && !m_cleanupReached;
    if (cleanupNews)
        m_cleanupReached = true;
    // follow() stands left of || so that it runs for each list holding the job; the other way
    // round, cleanup news would short-circuit it and the log would miss that update.
    const bool dirty = m_log.follow(manifest, m_mover, u"cleaning up NVMe source"_s, m_output, kMaxOutput) || cleanupNews;
    if (isTerminal(manifest.phase) && m_following) {
        finish(manifest);
        return;
    }
    if (dirty)
        Q_EMIT changed();
}

void MoveBackProgress::finish(const MoveManifest &manifest)
{
    // Clears m_following first, so a terminal manifest delivered again cannot settle the outcome
    // twice.
    stopFollowing();
    m_isRunning = false;
    switch (manifest.phase) {
    case MovePhase::Failed:
        append(u"\n✗ Move back failed: "_s + manifest.lastError.value_or(u"unknown error"_s) + u'\n');
        m_finishedExitCode = 1;
        restoreAutoSync();
        break;
    case MovePhase::Cancelled:
        append(u"\nMove back cancelled.\n"_s);
        m_finishedExitCode = 2;
        restoreAutoSync();
        break;
    case MovePhase::Done:
        append(u"\n✓ Move back complete. Your folder is now fully on internal disk again.\n"_s);
        m_finishedExitCode = 0;
        // `policy` is a copy, so its id stays usable after removePolicies().
        if (const std::optional<AutoSyncPolicy> policy = m_autoSync.policy(m_item.manifest.src)) {
            m_autoSync.removePolicies(policy->id);
            m_autoSync.deleteStoredPolicy(policy->id);
            append(u"Auto-sync disabled for this folder.\n"_s);
        }
        break;
    default:
        break;
    }
    // Keeps this model alive until the end of the step even when the tracker held the last reference.
    const std::shared_ptr<MoveBackProgress> keep = weak_from_this().lock();
    Q_EMIT changed();
    unregister();
}

void MoveBackProgress::restoreAutoSync()
{
    // Acts only on a policy that still exists and is switched off; one removed or turned on again
    // during the run is left as it is.
    const std::optional<AutoSyncPolicy> policy = m_autoSync.policy(m_item.manifest.src);
    if (policy && !policy->enabled && m_hadAutoSync)
        m_autoSync.setEnabled(true, policy->id);
}

void MoveBackProgress::unregister()
{
    if (!m_enqueuedJobID)
        return;
    const std::shared_ptr<MoveDialogModel> listed = m_tracker.backMove(*m_enqueuedJobID);
    // Another model may be registered under the same job id, so only this model's own entry is
    // removed.
    if (listed.get() == this)
        m_tracker.removeBackMove(*m_enqueuedJobID);
}

void MoveBackProgress::cancel()
{
    // With a job, the mover is asked to stop, and exit code 2 follows when a list reports
    // Cancelled. Without one, clearing m_isRunning below is the whole signal, which queue() reads
    // after the measurement.
    if (m_enqueuedJobID && m_mover && m_mover->job(*m_enqueuedJobID))
        m_mover->cancel(*m_enqueuedJobID);
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT changed();
    }
}

void MoveBackProgress::appendLine(const QString &text)
{
    append(u"["_s + MoveDestination::clockText() + u"] "_s + text + u'\n');
}

void MoveBackProgress::append(const QString &text)
{
    // Nothing is trimmed here; kMaxOutput is handed only to m_log.follow().
    m_output += text;
}
