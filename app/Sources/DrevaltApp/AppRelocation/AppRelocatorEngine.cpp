/*
 * Runs requested app moves one at a time in the order they were asked for, and keeps the counters
 * and failure texts that the windows show. enqueue adds a job and posts processQueue, which takes
 * the front job; runJob gets the relocator lock in the background and hands the job to m_runner,
 * and finishJob records the result and calls processQueue for the next. The queue's state is
 * changed on the main thread, and m_currentJob is what stops a second job from starting.
 */
#include "AppRelocation/AppRelocatorEngine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "AppRelocation/RelocatorLock.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

// Application ids compare as text does for the user: a name composed differently (é as one
// character or as e and an accent) is the same id.
QString idKey(const QString &id)
{
    return id.normalized(QString::NormalizationForm_C);
}

bool sameApp(const AppEntry &a, const AppEntry &b)
{
    // Used for finding duplicates; the keys of m_lastFailures go through idKey as well, so all
    // lookups agree on what one app is.
    return idKey(a.id) == idKey(b.id);
}

} // namespace

AppRelocatorEngine &AppRelocatorEngine::shared()
{
    // The application object is the parent and deletes the engine with itself, so the reference
    // must not be used after that.
    static AppRelocatorEngine *engine = new AppRelocatorEngine(nineStepRunner(), QCoreApplication::instance());
    return *engine;
}

AppRelocatorEngine::AppRelocatorEngine(JobRunner runner, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
{
}

AppRelocatorEngine::~AppRelocatorEngine() = default;

const std::optional<EngineJob> &AppRelocatorEngine::currentJob() const
{
    return m_currentJob;
}

const std::vector<EngineJob> &AppRelocatorEngine::queue() const
{
    return m_queue;
}

const std::optional<QString> &AppRelocatorEngine::lastFailureMessage() const
{
    return m_lastFailureMessage;
}

const std::optional<QDateTime> &AppRelocatorEngine::currentJobStartedAt() const
{
    return m_currentJobStartedAt;
}

const std::map<QString, QString> &AppRelocatorEngine::lastFailures() const
{
    return m_lastFailures;
}

std::optional<QString> AppRelocatorEngine::lastFailure(const QString &appID) const
{
    const auto found = m_lastFailures.find(idKey(appID));
    return found == m_lastFailures.end() ? std::nullopt : std::optional(found->second);
}

int AppRelocatorEngine::batchTotal() const
{
    return m_batchTotal;
}

int AppRelocatorEngine::batchDone() const
{
    return m_batchDone;
}

int AppRelocatorEngine::batchFailed() const
{
    return m_batchFailed;
}

bool AppRelocatorEngine::isBusy() const
{
    return m_currentJob.has_value() || !m_queue.empty();
}

// Index 0 is the next job to start. A running job also reports 0, so callers have to look at the
// kind first.
std::optional<EngineQueuePosition> AppRelocatorEngine::queuePosition(const QString &appID) const
{
    const QString key = idKey(appID);
    if (m_currentJob && idKey(m_currentJob->entry.id) == key)
        return EngineQueuePosition { EngineQueuePosition::Kind::Running, 0 };
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        if (idKey(m_queue[i].entry.id) == key)
            return EngineQueuePosition { EngineQueuePosition::Kind::Queued, int(i) };
    }
    return std::nullopt;
}

QUuid AppRelocatorEngine::enqueue(
    const AppEntry &entry, const QString &destDir, const AppClassificationResult &classification, bool overrideAccepted)
{
    // Every request clears the last failure texts, a refused duplicate too.
    m_lastFailureMessage.reset();
    Q_EMIT lastFailureMessageChanged();
    if (m_lastFailures.erase(idKey(entry.id)) > 0)
        Q_EMIT lastFailuresChanged();
    // A batch lasts from an idle engine until it is idle again. Requests made while it is busy
    // join the running batch and raise its total.
    if (!isBusy()) {
        m_batchTotal = 0;
        m_batchDone = 0;
        m_batchFailed = 0;
        Q_EMIT batchChanged();
    }
    if (m_currentJob && sameApp(m_currentJob->entry, entry)) {
        SystemLog::write(u"AppRelocatorEngine.enqueue: refusing duplicate for "_s + entry.name + u" (job "_s
            + uuidText(m_currentJob->id) + u" currently running)"_s);
        // The caller gets the id of the job already there and can follow it as its own; the new
        // folder, classification and override are dropped.
        return m_currentJob->id;
    }
    for (const EngineJob &waiting : m_queue) {
        if (sameApp(waiting.entry, entry)) {
            SystemLog::write(u"AppRelocatorEngine.enqueue: refusing duplicate for "_s + entry.name + u" (job "_s
                + uuidText(waiting.id) + u" already queued)"_s);
            return waiting.id;
        }
    }
    EngineJob job { QUuid::createUuid(), entry, destDir, classification, overrideAccepted };
    ++m_batchTotal;
    Q_EMIT batchChanged();
    m_queue.push_back(job);
    Q_EMIT queueChanged();
    // Posted rather than called, so the caller has the job's id before the job starts. Several
    // requests post several calls, and the extra ones return at once while a job is current.
    QMetaObject::invokeMethod(this, &AppRelocatorEngine::processQueue, Qt::QueuedConnection);
    return job.id;
}

void AppRelocatorEngine::processQueue()
{
    // One step on the main thread: two runners never take two jobs.
    if (m_currentJob || m_queue.empty())
        return;
    EngineJob job = m_queue.front();
    m_queue.erase(m_queue.begin());
    Q_EMIT queueChanged();
    setCurrentJob(job);
    m_currentJobStartedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT currentJobStartedAtChanged();
    BackgroundJobsStore::shared().insertRunningKind(JobKind::AppsRelocator);
    runJob(job);
}

void AppRelocatorEngine::setLockTimeoutSeconds(double seconds)
{
    // Read when a job begins its wait; a wait already running keeps the old limit.
    m_lockTimeout = seconds;
}

void AppRelocatorEngine::runJob(const EngineJob &job)
{
    // Another process may hold the lock for up to the whole limit: the wait runs on a worker.
    thenWhileAlive(RelocatorLock::shared().acquireInBackground(m_lockTimeout),
        this,
        [this, job](Result<void, RelocatorLockError> locked) {
            if (!locked) {
                // The lock was not obtained, so it must not be released on this path.
                finishJob(job, locked.error().message());
                return;
            }
            m_runner(job, [this, job](std::optional<QString> failure) {
                // Released before finishJob, which may start the next job, and that one asks for
                // the same lock.
                RelocatorLock::shared().release();
                finishJob(job, failure);
            });
        });
}

// Ends a job whether it ran or never got the lock; an empty failure means success. The order at
// the end matters: the running mark and m_currentJob are cleared before processQueue, which would
// return at once with a job still current and sets the mark anew for the next one.
void AppRelocatorEngine::finishJob(const EngineJob &job, const std::optional<QString> &failure)
{
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    const QString &name = job.entry.name;
    if (!failure) {
        jobs.recordRun(JobKind::AppsRelocator,
            JobOutcome::Ok,
            u"Moved “"_s + name + u"” to your fast drive and kept it working."_s,
            1,
            0);
        if (m_lastFailures.erase(idKey(job.entry.id)) > 0)
            Q_EMIT lastFailuresChanged();
        ++m_batchDone;
    } else {
        SystemLog::write(u"Velmora: relocator job "_s + uuidText(job.id) + u" failed: "_s + *failure);
        const QString text = name + u": "_s + *failure;
        m_lastFailureMessage = text;
        Q_EMIT lastFailureMessageChanged();
        jobs.recordRun(JobKind::AppsRelocator, JobOutcome::Failed, text, 0, 0);
        jobs.recordIssue(JobKind::AppsRelocator, text, name, std::nullopt);
        m_lastFailures[idKey(job.entry.id)] = *failure;
        Q_EMIT lastFailuresChanged();
        // Done counts finished jobs, failed ones included: three requests with one failure end as
        // total 3, done 3, failed 1.
        ++m_batchDone;
        ++m_batchFailed;
    }
    Q_EMIT batchChanged();
    jobs.removeRunningKind(JobKind::AppsRelocator);
    setCurrentJob(std::nullopt);
    m_currentJobStartedAt.reset();
    Q_EMIT currentJobStartedAtChanged();
    // A failure never stops the jobs behind it.
    processQueue();
}

void AppRelocatorEngine::setCurrentJob(std::optional<EngineJob> job)
{
    // Stored before the signal goes out, because AppRelocator answers it by asking isBusy straight
    // away.
    m_currentJob = std::move(job);
    Q_EMIT currentJobChanged();
}
