// The store and the queue of SyncManager: the jobs file, adding, starting, schedules, the
// drive and the user's commands.
#include "Transfers/SyncManager.h"

#include <cerrno>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent>

#include "Cloud/RcloneClient.h"
#include "Platform/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/DrivePresence.h"
#include "Platform/MountWatcher.h"
#include "Platform/TestHooks.h"
#include "Service/ServiceHealth.h"

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTransfers, "velmora.transfers")

namespace
{

SyncManager *s_sharedSyncManager = nullptr;

// Preparing counts as running, so a job that has not started its transfer yet already takes one of
// the concurrent slots.
bool isRunningState(JobState state)
{
    return state == JobState::Running || state == JobState::Preparing;
}

// Whether the jobs file is a regular file holding exactly `bytes`: its size is looked at first,
// so a save that changes the size reads nothing.
bool jobsFileHolds(const QString &path, const QByteArray &bytes)
{
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode)
        || facts.st_size != bytes.size())
        return false;
    const Result<QByteArray, FileError> current = StoreFileReader::read(path, bytes.size());
    return current && current.value() == bytes;
}

// Paused and waiting jobs are not finished, so clearFinished() leaves them in the list.
bool isFinishedState(JobState state)
{
    return state == JobState::Completed || state == JobState::Failed || state == JobState::Canceled;
}

} // namespace

SyncManager::Options SyncManager::Options::standard()
{
    Options options;
    options.jobsPath = QDir::homePath() + u"/.velmora/sync/jobs.json"_s;
    return options;
}

SyncManager &SyncManager::shared()
{
    if (!s_sharedSyncManager)
        s_sharedSyncManager = new SyncManager(Options::standard(), QCoreApplication::instance());
    return *s_sharedSyncManager;
}

void SyncManager::reportToServiceHealth()
{
    // The manager is looked up at each call, so the callback holds no pointer that could go stale.
    ServiceHealth::setTransferStates([] { return shared().jobStates(); });
}

#ifdef VELMORA_TEST_BUILD
void SyncManager::resetSharedForTesting()
{
    delete s_sharedSyncManager;
    s_sharedSyncManager = nullptr;
}
#endif

SyncManager::SyncManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_maxConcurrent(m_options.maxConcurrent)
{
    // Without services nothing is loaded, probed or timed, but enqueue() and save() work as usual
    // on the configured path.
    if (!m_options.startServices)
        return;
    load();
    refreshRcloneStatus();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SyncManager::stopAllForQuit);
    m_mountWatcher = new MountWatcher(this);
    connect(m_mountWatcher, &MountWatcher::mounted, this, &SyncManager::recheckDrive);
    // Queued, so the first check runs from the event loop after the constructor has returned and
    // shared() has stored its pointer. A schedule that fell due while the program was closed is
    // picked up here and need not wait a whole interval.
    QMetaObject::invokeMethod(this, &SyncManager::checkSchedules, Qt::QueuedConnection);
    m_scheduleTimer = new QTimer(this);
    m_scheduleTimer->setInterval(TestHooks::scaled(m_options.scheduleInterval));
    connect(m_scheduleTimer, &QTimer::timeout, this, &SyncManager::checkSchedules);
    m_scheduleTimer->start();
}

SyncManager::~SyncManager()
{
    // Only the shared instance clears the pointer; destroying a separately built manager leaves it
    // alone.
    if (s_sharedSyncManager == this)
        s_sharedSyncManager = nullptr;
    // Children of a manager that goes must not report into it.
    for (auto &[id, process] : m_processes) {
        if (process)
            process->disconnect(this);
    }
}

QDateTime SyncManager::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

const SyncManager::JobList &SyncManager::jobs() const
{
    return m_jobs;
}

// Replaces the list in memory only: it neither saves nor starts queued jobs.
void SyncManager::setJobs(JobList jobs)
{
    m_jobs = std::move(jobs);
    for (const auto &job : m_jobs)
        watch(job);
    Q_EMIT changed();
}

std::shared_ptr<SyncJob> SyncManager::job(const QUuid &id) const
{
    for (const auto &job : m_jobs) {
        if (job->id == id)
            return job;
    }
    return nullptr;
}

QStringList SyncManager::jobStates() const
{
    QStringList states;
    for (const auto &job : m_jobs)
        states.append(rawValue(job->state()));
    return states;
}

bool SyncManager::rcloneInstalled() const
{
    return m_rcloneInstalled;
}

const std::optional<QString> &SyncManager::rcloneVersion() const
{
    return m_rcloneVersion;
}

int SyncManager::maxConcurrent() const
{
    return m_maxConcurrent;
}

int SyncManager::runningCount() const
{
    // Counted from the job states on every call, so there is no separate counter that could drift
    // from them.
    return int(std::count_if(
        m_jobs.cbegin(), m_jobs.cend(), [](const auto &job) { return isRunningState(job->state()); }));
}

bool SyncManager::hasWaitingJobs() const
{
    return std::any_of(
        m_jobs.cbegin(), m_jobs.cend(), [](const auto &job) { return job->state() == JobState::WaitingForDrive; });
}

bool SyncManager::purgeInProgress() const
{
    return m_purgesRunning > 0;
}

bool SyncManager::hasFinishedJobs() const
{
    return std::any_of(
        m_jobs.cbegin(), m_jobs.cend(), [](const auto &job) { return isFinishedState(job->state()); });
}

void SyncManager::watch(const std::shared_ptr<SyncJob> &job)
{
    // One connection per job and manager, however often the list is handed over.
    disconnect(job.get(), nullptr, this, nullptr);
    // The lambdas capture a raw pointer on purpose: a shared_ptr held by the job's own connection
    // would keep the job alive for good. The pointer stays valid because the connection ends with
    // its sender.
    connect(job.get(),
        &SyncJob::stateChanged,
        this,
        [this, raw = job.get()] { Q_EMIT jobStateChanged(raw->id, raw->state()); });
    connect(job.get(),
        &SyncJob::lineAppended,
        this,
        [this, raw = job.get()](const QString &line) { Q_EMIT jobLogAppended(raw->id, line); });
}

void SyncManager::setState(SyncJob &job, JobState state)
{
    job.setState(state);
}

bool SyncManager::hasInFlightTwin(const SyncJob &job, const QUuid &excluding) const
{
    // Direction and mode matter: A to B and B to A are no twins, nor are a copy and a move between
    // the same folders. `excluding` keeps a job that is already listed from matching itself.
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&job, &excluding](const auto &other) {
        return other->id != excluding && other->source == job.source && other->destination == job.destination
            && other->mode == job.mode && inFlightStates().count(other->state()) > 0;
    });
}

std::optional<QString> SyncManager::readDriveStatus()
{
    return reportedDrivePath();
}

bool SyncManager::drivePresent() const
{
    // Mounted, not merely a folder: an unplugged drive leaves its empty mount point behind.
    const std::optional<QString> drive = readDriveStatus();
    return drive && Platform::isDrivePresent(*drive);
}

bool SyncManager::isLocalPath(const QString &path, const QString &root)
{
    const qsizetype colon = path.indexOf(u':');
    const qsizetype slash = path.indexOf(u'/');
    // A colon before the first slash marks a remote location, so "work:docs/a" is not local, while
    // "/data/a:b" is.
    if (colon >= 0 && (slash < 0 || colon < slash))
        return false;
    QString trimmed = path;
    if (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // The added slash stops matches on half a name: with root "/mnt/disk", "/mnt/disk/a" matches
    // and "/mnt/disk2/a" does not.
    return trimmed == root || trimmed.startsWith(root + u'/');
}

bool SyncManager::needsDrive(const SyncJob &job)
{
    std::optional<QString> drive = readDriveStatus();
    // Without a reported drive no job is held back, since there is no path to compare against.
    if (!drive)
        return false;
    // isLocalPath() appends its own slash to the root, so one left here would become a double
    // slash that matches nothing below the drive.
    if (drive->endsWith(u'/'))
        drive->chop(1);
    return isLocalPath(job.source, *drive) || isLocalPath(job.destination, *drive);
}

void SyncManager::enqueue(std::shared_ptr<SyncJob> job)
{
    // A null job or one with a twin in flight is dropped without a signal or a return value.
    if (!job || hasInFlightTwin(*job, job->id))
        return;
    // Connected before any state is set, so a change to WaitingForDrive is reported through
    // jobStateChanged() as well.
    watch(job);
    if (needsDrive(*job) && !drivePresent()) {
        setState(*job, JobState::WaitingForDrive);
        m_jobs.prepend(job);
        save();
        return;
    }
    // New jobs go to the front and processQueue() searches from the front, so the newest queued
    // job is the first to be started.
    m_jobs.prepend(job);
    save();
    processQueue();
}

void SyncManager::processQueue()
{
    if (m_quitting)
        return;
    while (runningCount() < m_maxConcurrent) {
        // The search restarts from the front in each round, which is why a job must leave the
        // Queued state before the next one: otherwise the same job would be found again.
        const auto next = std::find_if(
            m_jobs.cbegin(), m_jobs.cend(), [](const auto &job) { return job->state() == JobState::Queued; });
        if (next == m_jobs.cend())
            return;
        // The pointer is copied because listeners on the signals sent below may change the list
        // and invalidate the iterator.
        const std::shared_ptr<SyncJob> job = *next;
        if (needsDrive(*job) && !drivePresent()) {
            // The drive may have gone since the job was queued. Parking the job takes it out of
            // Queued without using a slot, so the loop goes on to the next one.
            setState(*job, JobState::WaitingForDrive);
            save();
            continue;
        }
        startJob(job);
    }
}

void SyncManager::checkSchedules()
{
    const QDateTime tick = now();
    // Templates first, so the runs added meanwhile are not walked.
    JobList templates;
    for (const auto &job : m_jobs) {
        // Runs created below are flagged as instances, so they do not spawn runs of their own.
        if (!job->isScheduledInstance && job->schedule.kind != Schedule::Kind::None)
            templates.append(job);
    }
    for (const auto &templ : templates) {
        // A template that has not fired yet counts from its creation.
        const QDateTime reference = templ->lastScheduledRun.value_or(templ->createdAt);
        const std::optional<QDateTime> due = templ->schedule.nextFireDate(reference);
        if (!due || tick < *due)
            continue;
        // lastScheduledRun is left alone here, so the template stays due and is tried again at the
        // next check, once the other job is out of the way.
        if (hasInFlightTwin(*templ, templ->id))
            continue;
        // The run gets its own identity and the tick as its creation time. The schedule and the
        // bisyncResync flag are not copied over.
        auto run = std::make_shared<SyncJob>(templ->mode, templ->source, templ->destination, tick);
        run->bandwidthLimit = templ->bandwidthLimit;
        run->transfers = templ->transfers;
        run->checkers = templ->checkers;
        run->dryRun = templ->dryRun;
        run->isFileItem = templ->isFileItem;
        run->isScheduledInstance = true;
        // Set to the tick and not to the missed due time, so several periods missed in a row lead
        // to one run instead of a burst. It is set before enqueue(), whose save then covers it
        // too.
        templ->lastScheduledRun = tick;
        enqueue(run);
    }
    // Runs on every check, even when nothing was due; the comparison in save() avoids rewriting an
    // unchanged file.
    save();
}

void SyncManager::recheckDrive()
{
    if (!drivePresent())
        return;
    bool changedAny = false;
    for (const auto &job : m_jobs) {
        if (job->state() == JobState::WaitingForDrive) {
            // The jobs go back to Queued and are not started directly, so the limit on concurrent
            // jobs also holds when many were waiting.
            setState(*job, JobState::Queued);
            changedAny = true;
        }
    }
    if (changedAny) {
        save();
        processQueue();
    }
}

void SyncManager::pause(SyncJob &job)
{
    const auto found = m_processes.find(job.id);
    // Only a job with a live process can be paused; a queued or preparing one is left as it is.
    if (found == m_processes.end() || !found->second || found->second->state() != QProcess::Running)
        return;
    // terminate() merely asks the process to stop and returns at once, so the job is already
    // marked Paused when the exit is noticed.
    found->second->terminate();
    setState(job, JobState::Paused);
    job.resumesStoppedRun = true;
    save();
}

void SyncManager::resume(SyncJob &job)
{
    if (job.state() != JobState::Paused)
        return;
    // A resumed job goes through the queue like a new one and may have to wait for a free slot.
    setState(job, JobState::Queued);
    save();
    processQueue();
}

void SyncManager::cancel(SyncJob &job)
{
    const auto found = m_processes.find(job.id);
    if (found != m_processes.end() && found->second && found->second->state() == QProcess::Running) {
        // This branch does not touch the state: the job still counts as running in the
        // processQueue() call that follows.
        found->second->terminate();
        processQueue();
        return;
    }
    const JobState state = job.state();
    // A move still listing its sides starts nothing once cancelled.
    if (state == JobState::Queued || state == JobState::Paused || state == JobState::WaitingForDrive
        || state == JobState::Preparing) {
        setState(job, JobState::Canceled);
        job.completedAt = now();
        save();
    }
    processQueue();
}

void SyncManager::abandonWaitingJobs()
{
    bool changedAny = false;
    for (const auto &job : m_jobs) {
        if (job->state() != JobState::WaitingForDrive)
            continue;
        setState(*job, JobState::Canceled);
        job->completedAt = now();
        job->errorMessage = u"Cancelled while waiting for external drive."_s;
        changedAny = true;
    }
    // There is no need to process the queue, because waiting jobs held no slot.
    if (changedAny)
        save();
}

void SyncManager::clearFinished()
{
    m_jobs.removeIf([](const auto &job) { return isFinishedState(job->state()); });
    save();
}

SyncManager::JobList SyncManager::jobs(const QString &usingRemote) const
{
    // The colon belongs to the prefix: remote "work" finds "work:docs" but not "work2:docs".
    const QString prefix = usingRemote + u':';
    JobList found;
    for (const auto &job : m_jobs) {
        if (job->source.startsWith(prefix) || job->destination.startsWith(prefix))
            found.append(job);
    }
    return found;
}

int SyncManager::removeJobs(const QString &usingRemote)
{
    // The copied list shares ownership, so the jobs stay alive through the cancelling and the
    // removal below.
    const JobList collected = jobs(usingRemote);
    // The account's waiting jobs go first: cancelling a running one processes the queue,
    // which must not start another job of the account that is about to be removed.
    for (const auto &job : collected) {
        const JobState state = job->state();
        if (state == JobState::Queued || state == JobState::Paused || state == JobState::WaitingForDrive) {
            job->setState(JobState::Canceled);
            job->completedAt = now();
        }
    }
    for (const auto &job : collected) {
        if (isRunningState(job->state()))
            cancel(*job);
    }
    m_jobs.removeIf([&collected](const auto &job) { return collected.contains(job); });
    save();
    // The count covers every job that used the remote, finished ones included.
    return int(collected.size());
}

void SyncManager::stopAllForQuit()
{
    // Set first, so that nothing triggered by the state changes below can start another job.
    m_quitting = true;
    for (auto &[id, process] : m_processes) {
        if (!process || process->state() != QProcess::Running)
            continue;
        // Disconnected before terminating, so the exit is not reported back to this manager and
        // cannot overwrite the Queued state set next. That state and the resume mark are what the
        // final save records.
        process->disconnect(this);
        process->terminate();
        if (const auto listed = job(id)) {
            setState(*listed, JobState::Queued);
            listed->resumesStoppedRun = true;
        }
    }
    save();
}

void SyncManager::refreshRcloneStatus()
{
    // Probing runs on a worker thread because it waits for a child process without a time limit.
    QFuture<std::pair<bool, std::optional<QString>>> probe = QtConcurrent::run([] {
        const std::optional<QString> rclone = RcloneClient::locateRclone();
        if (!rclone)
            return std::pair<bool, std::optional<QString>> { false, std::nullopt };
        return std::pair<bool, std::optional<QString>> { true, probeRcloneVersion(*rclone) };
    });
    const quint64 generation = ++m_rcloneProbeGeneration;
    thenWhileAlive(probe, this, [this, generation](std::pair<bool, std::optional<QString>> found) {
        // If a second refresh starts before the first answers, the counter is 2 and the answer
        // carrying 1 is discarded, so the later probe wins whatever the order of arrival.
        if (generation != m_rcloneProbeGeneration)
            return;
        m_rcloneInstalled = found.first;
        // A probe that yields no version keeps the one known before, while the installed flag is
        // replaced each time.
        if (found.second)
            m_rcloneVersion = found.second;
        Q_EMIT changed();
    });
}

std::optional<QString> SyncManager::probeRcloneVersion(const QString &rclone)
{
    QProcess process;
    process.setProgram(rclone);
    process.setArguments({ u"version"_s });
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // -1 means no timeout here and below, so this function must not be called on the main thread.
    if (!process.waitForStarted(-1))
        return std::nullopt;
    process.waitForFinished(-1);
    const QString output = decodeStrictUtf8(process.readAllStandardOutput()).value_or(QString());
    for (const QString &line : output.split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Only the first line that is not blank counts: its second word is the version, and a
        // single word ends the search with no result.
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2)
            return std::nullopt;
        return words.at(1);
    }
    return std::nullopt;
}

void SyncManager::load()
{
    // Never through a link, never blocking on a FIFO, never past the bound.
    const Result<QByteArray, FileError> read = StoreFileReader::read(m_options.jobsPath, kMaxJobsFileBytes);
    if (!read) {
        // A missing file is the normal first start and leaves nothing to keep. Other read errors
        // mark the file, so the next save moves it aside instead of overwriting it.
        if (read.error().code == ENOENT)
            return;
        m_setAsidePending = true;
        return;
    }
    const nlohmann::json parsed = RecordJson::parse(read.value());
    // A document that is not an array counts as -1, which no decoded size can equal. With 3
    // elements of which 2 decode, both jobs are used and the file is still marked to be set aside.
    const qsizetype elements = parsed.is_array() ? qsizetype(parsed.size()) : -1;
    const std::optional<JobList> decoded = RecordJson::decodeLossy<std::shared_ptr<SyncJob>>(
        parsed, [](const nlohmann::json &element) -> std::optional<std::shared_ptr<SyncJob>> {
            std::shared_ptr<SyncJob> job = SyncJob::fromJson(element);
            return job ? std::optional(job) : std::nullopt;
        });
    // What did not read is kept aside once, before the first save replaces the file.
    m_setAsidePending = !decoded || decoded->size() != elements;
    if (!decoded)
        return;
    for (const auto &job : *decoded) {
        // No process survives from the previous session, so a job stored as running is queued
        // again and marked as continuing a stopped run. This happens before watch(), so no state
        // change is announced for it.
        if (isRunningState(job->state())) {
            job->setState(JobState::Queued);
            job->resumesStoppedRun = true;
        }
        watch(job);
    }
    m_jobs = *decoded;
    Q_EMIT changed();
}

void SyncManager::save()
{
    const QString folder = QFileInfo(m_options.jobsPath).absolutePath();
    if (AtomicFile::createFolders(folder, 0700)) {
        bool writable = true;
        if (m_setAsidePending) {
            const auto aside = AtomicFile::setAsideUnreadable(m_options.jobsPath, AtomicFile::SetAside::AnyEntry);
            // The flag is cleared only once the move worked. Until then each save tries again and
            // leaves the old file in place, and the jobs live in memory only.
            writable = aside.ok();
            if (writable)
                m_setAsidePending = false;
            else
                qCWarning(lcTransfers) << "could not keep the unreadable jobs file aside; not replacing it";
        }
        if (writable) {
            nlohmann::json array = nlohmann::json::array();
            for (const auto &job : m_jobs)
                array.push_back(nlohmann::json::parse(job->toJson().dump()));
            // Plain std::map objects: every object's keys come out sorted.
            const QByteArray bytes = QByteArray::fromStdString(array.dump(2)) + '\n';
            // A file that already holds these bytes is left as it is: every write waits for the
            // disk twice, and right after a transfer the disk is busy with what it wrote.
            const bool unchanged = jobsFileHolds(m_options.jobsPath, bytes);
            if (!unchanged && !AtomicFile::write(m_options.jobsPath, bytes))
                qCWarning(lcTransfers) << "could not write" << m_options.jobsPath;
        }
    }
    // Sent even when nothing could be written: clearFinished(), pause() and others rely on save()
    // to announce what they changed in memory.
    Q_EMIT changed();
}
