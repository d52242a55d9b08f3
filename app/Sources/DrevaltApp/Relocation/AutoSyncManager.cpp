/*
 * Scans the enabled folders on a timer and hands the files found to the mover for copying to the
 * drive. runScan gathers its input from the policies, the jobs and the failure memory, plans on a
 * pool thread, and returns to the application's thread, where queuePlans enqueues the moves and
 * updates the policies. m_scanInFlight stays set along this whole path, so scans do not overlap,
 * and finishScan clears it. Registering or enabling a policy writes it to the store and schedules
 * an extra scan.
 */
#include "Relocation/AutoSyncManager.h"

#include <cstdio>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include "Platform/AtomicFile.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/DrivePresence.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"

using namespace Qt::StringLiterals;

namespace
{

void logLine(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString plural(int count, const QString &noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? u""_s : u"s"_s);
}

QDateTime nowToSecond()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

} // namespace

AutoSyncManager &AutoSyncManager::shared()
{
    // Made on first use as a child of the application object, so that object must already exist.
    // The parent deletes the manager; the static holds only a pointer.
    static AutoSyncManager *manager
        = new AutoSyncManager(&LocalFolderMover::shared(), AutoSyncStore::shared(), {}, QCoreApplication::instance());
    return *manager;
}

AutoSyncManager::AutoSyncManager(LocalFolderMover *mover, AutoSyncStore &store, const Options &options, QObject *parent)
    : QObject(parent)
    , m_mover(mover)
    , m_store(store)
    , m_options(options)
    , m_failureMemory(options.failureFile, this)
{
    // A restored or hand-edited file must not point a scan at a system folder or send
    // files off the drive; such policies sit out this run and keep their files.
    for (AutoSyncPolicy &policy : m_store.loadAll()) {
        if (isSafeInternalPath(policy.internalPath) && isDriveDestination(policy.nvmeDestParent))
            m_policies.push_back(std::move(policy));
    }
    // The timer's first scan comes one full interval after construction, not at once.
    m_timer.setInterval(m_options.scanIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AutoSyncManager::runScan);
    m_timer.start();
}

// Replaces the list in memory and announces it, without writing to the store.
void AutoSyncManager::setPolicies(std::vector<AutoSyncPolicy> policies)
{
    m_policies = std::move(policies);
    Q_EMIT policiesChanged();
}

// Both paths are checked before anything changes, so a refused call leaves the list, the store and
// the scan schedule untouched.
void AutoSyncManager::registerPolicy(const QString &internalPath, const QString &nvmeDestParent)
{
    if (!isSafeInternalPath(internalPath)) {
        logLine(u"AutoSyncManager: refusing to register policy for unsafe path "_s + internalPath);
        return;
    }
    if (!isDriveDestination(nvmeDestParent)) {
        logLine(u"AutoSyncManager: refusing to register policy with non-NVMe destination "_s + nvmeDestParent);
        return;
    }
    const auto found = std::find_if(m_policies.begin(), m_policies.end(),
        [&](const AutoSyncPolicy &p) { return p.internalPath == internalPath; });
    // There is one policy per folder: registering a known one redirects and enables it again, and
    // its id and totals stay.
    if (found != m_policies.end()) {
        found->nvmeDestParent = nvmeDestParent;
        found->enabled = true;
        writePolicy(*found);
    } else {
        m_policies.push_back(AutoSyncPolicy::created(internalPath, nvmeDestParent));
        writePolicy(m_policies.back());
    }
    Q_EMIT policiesChanged();
    scheduleOneShotScan();
}

void AutoSyncManager::setEnabled(bool enabled, const QUuid &id)
{
    const auto found = std::find_if(m_policies.begin(), m_policies.end(), [&](const AutoSyncPolicy &p) { return p.id == id; });
    if (found == m_policies.end())
        return;
    found->enabled = enabled;
    writePolicy(*found);
    Q_EMIT policiesChanged();
    // Disabling needs no scan. If one is already running, queuePlans looks at the flag again and
    // drops the plan.
    if (enabled)
        scheduleOneShotScan();
}

std::optional<AutoSyncPolicy> AutoSyncManager::policy(const QString &path) const
{
    const auto found = std::find_if(
        m_policies.begin(), m_policies.end(), [&](const AutoSyncPolicy &p) { return p.internalPath == path; });
    if (found == m_policies.end())
        return std::nullopt;
    return *found;
}

// Works on the list in memory only. A policy that is still stored is read again by the next
// construction, so removing it for good also takes deleteStoredPolicy.
void AutoSyncManager::removePolicies(const QUuid &id)
{
    if (std::erase_if(m_policies, [&](const AutoSyncPolicy &p) { return p.id == id; }) > 0)
        Q_EMIT policiesChanged();
}

void AutoSyncManager::deleteStoredPolicy(const QUuid &id)
{
    m_store.deletePolicy(id);
}

void AutoSyncManager::writePolicy(const AutoSyncPolicy &policy)
{
    m_store.write(policy);
}

void AutoSyncManager::scheduleOneShotScan()
{
    QTimer::singleShot(m_options.oneShotDelayMs, this, &AutoSyncManager::runScan);
}

void AutoSyncManager::runScan()
{
    // A scan asked for while another is running is dropped, not queued; the repeating timer brings
    // the next one.
    if (m_scanInFlight)
        return;
    m_scanInFlight = true;
    std::vector<AutoSyncPolicy> enabled;
    std::copy_if(m_policies.begin(), m_policies.end(), std::back_inserter(enabled), [](const AutoSyncPolicy &p) { return p.enabled; });
    ScanSummary summary;
    summary.scannedAt = nowToSecond();
    // This path ends before the running kind is inserted, so it sets the result itself and does
    // not go through finishScan, which would remove that kind.
    if (enabled.empty()) {
        m_lastScan = summary;
        m_scanInFlight = false;
        Q_EMIT lastScanChanged();
        Q_EMIT scanFinished();
        return;
    }
    BackgroundJobsStore &jobsStore = BackgroundJobsStore::shared();
    jobsStore.insertRunningKind(JobKind::AutoSync);
    summary.policiesScanned = int(enabled.size());
    summary.driveConnected = Platform::isDrivePresent(nvmePath());
    if (!summary.driveConnected) {
        jobsStore.noteStatus(JobKind::AutoSync, JobOutcome::Skipped, u"Your fast drive isn't connected, so nothing was copied."_s);
        finishScan(summary);
        return;
    }
    const std::vector<MoveJob> jobs = m_mover ? m_mover->jobs() : std::vector<MoveJob> {};
    // The finished jobs are recorded before blocked() is asked below, so a file that has just
    // reached the cap is already held back in this scan.
    m_failureMemory.reportRepeatedFailures(m_failureMemory.recordFinishedJobs(jobs), enabled);
    QSet<QString> inFlight;
    for (const MoveJob &job : jobs) {
        if (!isTerminal(job.manifest.phase))
            inFlight.insert(job.manifest.src);
    }
    const QSet<QString> blocked = m_failureMemory.blocked(QDateTime::currentDateTimeUtc());

    QPointer<AutoSyncManager> self(this);
    // The task works on copies, because the policies can change on the application's thread during
    // the planning. It carries `self` along but does not dereference it here.
    QThreadPool::globalInstance()->start([self, enabled, inFlight, blocked, summary] {
        QThread::currentThread()->setPriority(QThread::LowPriority);
        std::vector<PolicyPlan> plans;
        for (const AutoSyncPolicy &policy : enabled)
            plans.push_back(plan(policy, inFlight, blocked));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, plans = std::move(plans), summary]() mutable {
            // The manager may have been deleted while the planning ran, so this test comes before
            // any use of it.
            if (!self)
                return;
            // Must come first: it fills in the counters of `summary` that choose the message
            // below. Queued files take precedence, so with 3 queued and 2 in use only the 3 are
            // mentioned.
            self->queuePlans(plans, summary);
            BackgroundJobsStore &store = BackgroundJobsStore::shared();
            if (summary.filesQueued > 0)
                store.recordRun(JobKind::AutoSync, JobOutcome::Ok,
                    u"Queued "_s + plural(summary.filesQueued, u"new file"_s) + u" to copy to your fast drive."_s,
                    summary.filesQueued, summary.bytesQueued);
            else if (summary.skippedInUse > 0)
                store.noteStatus(JobKind::AutoSync, JobOutcome::Partial,
                    u"Skipped "_s + plural(summary.skippedInUse, u"file"_s) + u" that were in use; will try again."_s);
            else
                store.noteStatus(JobKind::AutoSync, JobOutcome::Skipped, u"Nothing new to copy."_s);
            self->finishScan(summary);
        });
    });
}

// The result is stored and the flag cleared before the signals go out, so a slot can read the new
// summary and may start another scan at once.
void AutoSyncManager::finishScan(const ScanSummary &summary)
{
    m_lastScan = summary;
    BackgroundJobsStore::shared().removeRunningKind(JobKind::AutoSync);
    m_scanInFlight = false;
    Q_EMIT lastScanChanged();
    Q_EMIT scanFinished();
}

void AutoSyncManager::queuePlans(const std::vector<PolicyPlan> &plans, ScanSummary &summary)
{
    bool policiesChangedHere = false;
    // A drive pulled during the planning leaves its empty mount-point folder: folders made
    // there would be on the internal disk, and the copies with them.
    const bool driveStillThere = Platform::isDrivePresent(nvmePath());
    for (const PolicyPlan &plan : plans) {
        // Finds the policy by id each time instead of keeping an iterator, which a change to the
        // list would make invalid.
        const auto current = [&] {
            return std::find_if(m_policies.begin(), m_policies.end(), [&](const AutoSyncPolicy &p) { return p.id == plan.policy.id; });
        };
        // A policy removed or disabled during the planning is passed over, and its candidates do
        // not enter the summary.
        if (auto found = current(); found == m_policies.end() || !found->enabled)
            continue;
        summary.candidatesFound += int(plan.candidates.size());
        summary.skippedInUse += plan.skippedInUse;
        const QString prefix = plan.policy.internalPath + u'/';
        int queued = 0;
        qint64 queuedBytes = 0;
        for (const Candidate &candidate : plan.candidates) {
            // filesQueued runs across all policies, so earlier ones use up the limit first. The
            // break leaves only this loop: later policies still get their scan time written.
            if (summary.filesQueued >= kMaxMovesPerScan || !driveStillThere)
                break;
            if (!candidate.path.startsWith(prefix))
                continue;
            // The path below the folder is kept: with /a/In as the folder and /d/Out as the
            // destination, /a/In/sub/x.mov gives the target /d/Out/sub/x.mov and the target folder
            // /d/Out/sub.
            const QString target = plan.policy.nvmeDestParent + u'/' + candidate.path.mid(prefix.size());
            const QString targetFolder = target.section(u'/', 0, -2);
            if (const auto made = AtomicFile::createFolders(targetFolder, 0755); !made) {
                logLine(u"AutoSyncManager: createDirectory failed for "_s + targetFolder + u": "_s + made.error().description());
                continue;
            }
            // A move the mover holds back or refuses counts all the same: the next scan
            // finds the file again if it is still a regular file.
            if (m_mover)
                m_mover->enqueue(candidate.path, targetFolder, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync);
            ++summary.filesQueued;
            summary.bytesQueued += candidate.size;
            ++queued;
            queuedBytes += candidate.size;
        }
        // Looked up again after the moves were handed over, as the list may differ from what it
        // was before the loop.
        auto found = current();
        if (found == m_policies.end())
            continue;
        const QDateTime now = nowToSecond();
        // The scan time is set even when nothing was queued; the move time and the totals change
        // only with queued files.
        found->lastScanAt = now;
        if (queued > 0) {
            found->lastMoveAt = now;
            found->totalFilesMoved += queued;
            found->totalBytesMoved += queuedBytes;
        }
        writePolicy(*found);
        policiesChangedHere = true;
    }
    // One signal after the loop stands for all the policies updated in it.
    if (policiesChangedHere)
        Q_EMIT policiesChanged();
}
