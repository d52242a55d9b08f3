/*
 * Keeps one record per background job kind in memory and mirrors the records to a line-based file.
 * Recording calls change a copy of a record, put it back through put and then ask for a save,
 * which the saver's worker carries out on a snapshot. Loading also reads on the worker and merges
 * in the store's own thread; nothing is saved until that merge is done, since memory alone would
 * overwrite the file. When the file gives no records, an older issue log is imported. Saving can
 * be stopped and resumed, and flushNow forces out what is pending.
 */
#include "Foundation/BackgroundJobsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Foundation/DeferredSaver.h"
#include "Foundation/RecordFiles.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/ThenWhileAlive.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr QChar kUnitSeparator(0x1F);
constexpr auto kKeyMarker = "#key"_L1;
constexpr auto kJobsFile = "background-jobs.ndjson"_L1;
constexpr auto kIssuesFile = "background-issues.ndjson"_L1;

// Set only once the shared store exists, so the static flush and wait functions can look for it
// without creating it.
std::atomic<BackgroundJobsStore *> s_sharedJobsStore { nullptr };

// Counters only grow; a damaged file near the limit must not overflow them.
qint64 saturatingAdd(qint64 total, qint64 amount)
{
    qint64 sum = 0;
    // With a total of the largest 64-bit value, adding 1 leaves it there instead of wrapping to a
    // negative count.
    return qAddOverflow(total, amount, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

// The last path component, a trailing slash ignored; nothing when that is empty.
std::optional<QString> itemNameOf(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    QString trimmed = *path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // "/a/b.txt/" gives "b.txt". Without a slash lastIndexOf is -1, so the whole text is kept; "/"
    // is trimmed to nothing and gives no name.
    const QString name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// Which kind an imported issue belongs to, by its feature.
JobKind importedKind(TransferService feature)
{
    switch (feature) {
    case TransferService::AppsRelocator:
        return JobKind::AppsRelocator;
    case TransferService::AutoSync:
        return JobKind::AutoSync;
    case TransferService::CloudSync:
        return JobKind::CloudTransfers;
    case TransferService::FreeUpSpace:
        return JobKind::FreeUpSpace;
    case TransferService::StorageInspector:
    case TransferService::Tier:
    case TransferService::Unknown:
        break;
    }
    return JobKind::FileMoves;
}

} // namespace

BackgroundJobsStore::Options BackgroundJobsStore::Options::standard()
{
    Options options;
    options.jobsPath = stateURL(kJobsFile);
    options.issuesPath = stateURL(kIssuesFile);
    options.clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
    return options;
}

BackgroundJobsStore &BackgroundJobsStore::shared()
{
    // Deliberately never destroyed: it lives for the whole process, and the quit path has
    // flushed it by the time the process ends.
    static BackgroundJobsStore *instance = [] {
        auto *store = new BackgroundJobsStore(Options::standard());
        s_sharedJobsStore.store(store);
        return store;
    }();
    return *instance;
}

void BackgroundJobsStore::flushSharedNow()
{
    if (BackgroundJobsStore *store = s_sharedJobsStore.load())
        store->flushNow();
}

bool BackgroundJobsStore::waitForSharedWrites(std::chrono::milliseconds budget)
{
    BackgroundJobsStore *store = s_sharedJobsStore.load();
    // Also true when no shared store was ever made, as there is nothing to wait for.
    return !store || store->m_saver->waitForWorker(budget);
}

BackgroundJobsStore::BackgroundJobsStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_setAsidePending(std::make_shared<std::atomic<bool>>(false))
    , m_savingStopped(std::make_shared<std::atomic<bool>>(false))
    , m_saver(new DeferredSaver(m_options.saveDelay, DeferredSaver::Writes::Replace, this))
{
    // An options object without a clock gets the system's UTC time; the recording methods call the
    // clock without checking it.
    if (!m_options.clock)
        m_options.clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
    if (m_options.loadAtStart)
        load();
}

BackgroundJobsStore::~BackgroundJobsStore()
{
    // The worker's reads hand their results to this object: they finish first.
    m_saver->waitForWorker(std::chrono::hours(1));
}

const std::map<JobKind, BackgroundJob> &BackgroundJobsStore::jobs() const
{
    return m_jobs;
}

const std::set<JobKind> &BackgroundJobsStore::runningKinds() const
{
    return m_runningKinds;
}

// The running kinds live in memory only: they are not part of the snapshot that is saved. The
// signal is sent only for a real change.
void BackgroundJobsStore::setRunningKinds(std::set<JobKind> kinds)
{
    if (kinds == m_runningKinds)
        return;
    m_runningKinds = std::move(kinds);
    emit runningKindsChanged();
}

void BackgroundJobsStore::insertRunningKind(JobKind kind)
{
    if (m_runningKinds.insert(kind).second)
        emit runningKindsChanged();
}

void BackgroundJobsStore::removeRunningKind(JobKind kind)
{
    if (m_runningKinds.erase(kind) > 0)
        emit runningKindsChanged();
}

bool BackgroundJobsStore::initialLoadComplete() const
{
    return m_initialLoadComplete;
}

// A kind without a record gets a fresh one that is not stored, so merely asking about a kind adds
// nothing to the file.
BackgroundJob BackgroundJobsStore::recordOf(JobKind kind) const
{
    const auto found = m_jobs.find(kind);
    return found == m_jobs.end() ? BackgroundJob::fresh(kind) : found->second;
}

void BackgroundJobsStore::put(BackgroundJob job)
{
    const JobKind kind = job.kind;
    m_jobs.insert_or_assign(kind, std::move(job));
    // Stays set when the save that would follow is throttled, which is how flushNow knows that
    // memory is ahead of the file.
    m_unsaved = true;
    emit jobsChanged();
}

void BackgroundJobsStore::noteOutcome(
    BackgroundJob &job, JobOutcome outcome, const QString &summary, const QDateTime &now)
{
    job.lastRunAt = now;
    job.lastOutcome = outcome;
    job.lastSummary = summary.trimmed();
}

// Limits how often a job that keeps ending the same way is written. A changed outcome, or the
// first report of a kind, is saved at once; a repeat inside the throttle time stays in memory
// until a later save or flush. The stored time moves only when a save is asked for, so steady
// repeats cannot postpone it for ever.
void BackgroundJobsStore::saveUnlessThrottled(JobKind kind, bool outcomeUnchanged, const QDateTime &now)
{
    const auto last = m_lastPersistedAt.find(kind);
    if (outcomeUnchanged && last != m_lastPersistedAt.end() && now <= last->second.addSecs(kPersistThrottle.count()))
        return;
    m_lastPersistedAt.insert_or_assign(kind, now);
    scheduleSave();
}

void BackgroundJobsStore::recordRun(
    JobKind kind, JobOutcome outcome, const QString &summary, qint64 items, qint64 bytes)
{
    const QDateTime now = m_options.clock();
    BackgroundJob job = recordOf(kind);
    // Compared before noteOutcome overwrites the previous outcome; afterwards the two would always
    // be equal.
    const bool unchanged = job.lastOutcome && *job.lastOutcome == outcome;
    noteOutcome(job, outcome, summary, now);
    job.totalRuns = saturatingAdd(job.totalRuns, 1);
    if (outcome == JobOutcome::Ok || outcome == JobOutcome::Partial)
        job.succeeded = saturatingAdd(job.succeeded, 1);
    else if (outcome == JobOutcome::Failed)
        job.failed = saturatingAdd(job.failed, 1);
    // Zero or negative amounts are ignored, so these totals never go down.
    if (items > 0)
        job.itemsHandled = saturatingAdd(job.itemsHandled, items);
    if (bytes > 0)
        job.bytesHandled = saturatingAdd(job.bytesHandled, bytes);
    put(std::move(job));
    saveUnlessThrottled(kind, unchanged, now);
}

// Updates the last outcome, time and summary without counting a run, so the totals stay as they
// were.
void BackgroundJobsStore::noteStatus(JobKind kind, JobOutcome outcome, const QString &summary)
{
    const QDateTime now = m_options.clock();
    BackgroundJob job = recordOf(kind);
    const bool unchanged = job.lastOutcome && *job.lastOutcome == outcome;
    noteOutcome(job, outcome, summary, now);
    put(std::move(job));
    saveUnlessThrottled(kind, unchanged, now);
}

void BackgroundJobsStore::recordIssue(
    JobKind kind, const QString &message, const std::optional<QString> &path, const std::optional<QString> &key)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        return;
    const std::optional<QString> itemName = itemNameOf(path);
    const bool keyed = key && !key->isEmpty();
    // A keyed signature is the kind, "#key" and the key; otherwise it is the kind, the message and
    // the item name. A keyed problem therefore stays one issue while its message changes, but an
    // unkeyed one with a new message becomes a new issue.
    const QString signature = keyed
        ? QStringList { rawValue(kind), kKeyMarker, *key }.join(kUnitSeparator)
        : QStringList { rawValue(kind), trimmed, itemName.value_or(QString()) }.join(kUnitSeparator);

    BackgroundJob job = recordOf(kind);
    const QDateTime now = m_options.clock();

    // A keyed report about an item replaces the unkeyed reports about that item.
    if (key && itemName) {
        // The marker is searched for with its separators, so a message that merely mentions "#key"
        // is not taken for a keyed signature.
        const QString keyedMark = kUnitSeparator + kKeyMarker + kUnitSeparator;
        job.issues.removeIf([&](const BackgroundIssue &issue) {
            return issue.signature != signature && !issue.signature.contains(keyedMark) && issue.itemName == itemName;
        });
    }

    const auto existing = std::find_if(job.issues.begin(), job.issues.end(), [&](const BackgroundIssue &issue) {
        return issue.signature == signature;
    });
    if (existing != job.issues.end()) {
        // A repeat keeps the first-seen time and the item name, and takes the latest message.
        existing->count = saturatingAdd(existing->count, 1);
        existing->lastSeen = now;
        existing->message = trimmed;
    } else {
        // Measured before the append. A full list briefly holds one more, is sorted by last
        // sighting with the newest first, and loses its tail, so the issue not seen for the
        // longest time goes.
        const bool full = job.issues.size() >= kMaxIssuesPerJob;
        job.issues.append(BackgroundIssue { signature, issueFeature(kind), trimmed, itemName, 1, now, now });
        if (full) {
            std::stable_sort(job.issues.begin(),
                job.issues.end(),
                [](const BackgroundIssue &a, const BackgroundIssue &b) { return a.lastSeen > b.lastSeen; });
            job.issues.resize(kMaxIssuesPerJob);
        }
    }
    put(std::move(job));
    // Issues skip the throttle but still restart its time, so a run with an unchanged outcome soon
    // afterwards is not written separately.
    m_lastPersistedAt.insert_or_assign(kind, now);
    scheduleSave();
}

void BackgroundJobsStore::dismissIssue(JobKind kind, const QString &signature)
{
    const auto found = m_jobs.find(kind);
    if (found == m_jobs.end())
        return;
    // Changes a copy and hands it to put, so the unsaved mark and the signal are not missed.
    BackgroundJob job = found->second;
    job.issues.removeIf([&](const BackgroundIssue &issue) { return issue.signature == signature; });
    put(std::move(job));
    scheduleSave();
}

void BackgroundJobsStore::clearIssues(JobKind kind)
{
    const auto found = m_jobs.find(kind);
    if (found == m_jobs.end() || found->second.issues.isEmpty())
        return;
    BackgroundJob job = found->second;
    job.issues.clear();
    put(std::move(job));
    scheduleSave();
}

// Gives one record per kind in the order of kAllJobKinds, with fresh records for kinds that have
// none.
QList<BackgroundJob> BackgroundJobsStore::allJobs() const
{
    QList<BackgroundJob> all;
    for (const JobKind kind : kAllJobKinds)
        all.append(recordOf(kind));
    return all;
}

QList<BackgroundJob> BackgroundJobsStore::jobsNeedingAttention() const
{
    QList<BackgroundJob> needing;
    for (const auto &[kind, job] : m_jobs) {
        // A job with no outcome yet does not compare equal to Failed, so it is listed only if it
        // has issues.
        if (!job.issues.isEmpty() || job.lastOutcome == JobOutcome::Failed)
            needing.append(job);
    }
    return needing;
}

QFuture<void> BackgroundJobsStore::load()
{
    // Numbers the loads so that applyLoad can ignore one that is already applied or older than the
    // last applied.
    const quint64 id = ++m_loadCounter;
    // The paths are copied into the task, so the worker does not touch the store's members.
    QFuture<Loaded> reading = m_saver->run([jobsPath = m_options.jobsPath, issuesPath = m_options.issuesPath] {
        Loaded loaded;
        loaded.read = readJobs(jobsPath);
        if (loaded.read.records.isEmpty())
            loaded.imported = importIssueLog(issuesPath);
        return loaded;
    });
    // Kept so that flushNow can finish this load itself when the event loop has not applied it
    // yet.
    m_runningLoad = std::make_pair(id, reading);
    // Applied from the event loop, once: Qt's own then() could apply a load read before it was
    // attached inside this call, and a second time from the worker.
    return thenWhileAlive(reading, this, [this, id](const Loaded &loaded) { applyLoad(id, loaded); });
}

void BackgroundJobsStore::applyLoad(quint64 loadId, const Loaded &loaded)
{
    // The same load can arrive twice, from flushNow and later from the event loop; the second
    // arrival must not merge old file content over newer records.
    if (loadId <= m_appliedLoad)
        return;
    m_appliedLoad = loadId;
    // Remembered until a write has moved the unreadable file out of the way.
    if (loaded.read.hadUnreadableContent)
        m_setAsidePending->store(true);

    const auto mergeInto = [this](std::map<JobKind, BackgroundJob> merged) {
        bool keptFromMemory = false;
        // The file wins where both have a kind, and memory fills the gaps. With auto_sync in the
        // file, and auto_sync and file_moves in memory, the file's auto_sync and memory's
        // file_moves remain, and the result is true.
        for (const auto &[kind, job] : m_jobs)
            keptFromMemory |= merged.try_emplace(kind, job).second;
        m_jobs = std::move(merged);
        emit jobsChanged();
        return keptFromMemory;
    };

    if (!loaded.read.records.isEmpty()) {
        std::map<JobKind, BackgroundJob> fromFile;
        // If the file holds a kind twice, the later line wins.
        for (const BackgroundJob &job : loaded.read.records)
            fromFile.insert_or_assign(job.kind, job);
        // What came from the file is saved already; only records kept from memory are not.
        m_unsaved = mergeInto(std::move(fromFile));
        m_initialLoadComplete = true;
        return;
    }
    // Must come before scheduleSave, which does nothing until the first load is complete.
    m_initialLoadComplete = true;
    if (!loaded.imported.empty()) {
        mergeInto(loaded.imported);
        // Written now, so the import does not run again at the next launch.
        scheduleSave();
    }
}

// Copies the records now and returns a task that needs nothing from the store itself: the two
// flags are shared pointers. Taking the snapshot clears the unsaved mark, though the write has yet
// to run.
std::function<void()> BackgroundJobsStore::snapshotWrite()
{
    QList<BackgroundJob> records;
    for (const auto &[kind, job] : m_jobs)
        records.append(job);
    m_unsaved = false;
    return [records = std::move(records), path = m_options.jobsPath, setAsidePending = m_setAsidePending,
               stopped = m_savingStopped] {
        // Tested when the write runs, so stopSaving also holds back writes that were already
        // queued.
        if (stopped->load())
            return;
        const bool keepAside = setAsidePending->load();
        if (writeJobs(records, path, keepAside) && keepAside)
            setAsidePending->store(false);
    };
}

void BackgroundJobsStore::scheduleSave()
{
    if (!m_initialLoadComplete || m_savingStopped->load())
        return;
    // The snapshot is taken here and not when the delay ends, so the request carries the records
    // as they are at this moment.
    m_saver->request([write = snapshotWrite()] { return write; });
}

void BackgroundJobsStore::stopSaving()
{
    m_savingStopped->store(true);
}

void BackgroundJobsStore::resumeSaving()
{
    // The exchange tells whether saving was really stopped; if it was not, no extra write is asked
    // for.
    if (!m_savingStopped->exchange(false))
        return;
    // Writes skipped meanwhile took their snapshots: the whole of memory is written again.
    m_unsaved = true;
    scheduleSave();
}

bool BackgroundJobsStore::flushNow(std::chrono::milliseconds budget)
{
    // With saving stopped there is nothing to write, which counts as success.
    if (m_savingStopped->load())
        return true;
    const QDeadlineTimer deadline(budget);
    if (m_runningLoad && m_runningLoad->first > m_appliedLoad) {
        // The load's merge has not run yet: finish it here, or a write would replace the
        // file with what memory holds alone.
        m_saver->waitForWorker(std::chrono::milliseconds(deadline.remainingTime()));
        // If the wait ran out the load is still unfinished, and asking for its result would block
        // beyond the budget.
        if (m_runningLoad->second.isFinished())
            applyLoad(m_runningLoad->first, m_runningLoad->second.result());
    }
    if (!m_initialLoadComplete)
        return false;
    // A pending request counts too, because its snapshot has already cleared the unsaved mark
    // although nothing is on disk yet.
    const bool needed = m_unsaved || m_saver->hasPendingRequest();
    return m_saver->flushNow(
        [&]() -> DeferredSaver::Write { return needed ? snapshotWrite() : DeferredSaver::Write(); },
        std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

BackgroundJobsStore::ReadResult BackgroundJobsStore::readJobs(const QString &path)
{
    ReadResult result;
    if (!RecordFiles::offMainThread("read the background jobs"))
        return result;
    const std::optional<QByteArray> text = RecordFiles::readUtf8(path);
    if (!text) {
        // Not UTF-8 is content we cannot read, not an absent file.
        const QFileInfo info(path);
        result.hadUnreadableContent = info.isFile() && info.size() > 0;
        return result;
    }
    for (const QByteArray &line : RecordFiles::lines(*text)) {
        // A bad line does not stop the reading: the good records are kept, and the flag makes the
        // next write set the old file aside first.
        if (auto job = BackgroundJob::fromLine(line))
            result.records.append(std::move(*job));
        else
            result.hadUnreadableContent = true;
    }
    return result;
}

std::map<JobKind, BackgroundJob> BackgroundJobsStore::importIssueLog(const QString &path)
{
    std::map<JobKind, BackgroundJob> imported;
    if (!RecordFiles::offMainThread("import the background issues"))
        return imported;
    const std::optional<QByteArray> text = RecordFiles::readUtf8(path);
    if (!text)
        return imported;
    for (const QByteArray &line : RecordFiles::lines(*text)) {
        const auto json = RecordJson::parse(line);
        const auto issue = BackgroundIssue::fromJson(json);
        // Unreadable lines are passed over without being reported; the import takes what it can.
        if (!issue)
            continue;
        const JobKind kind = importedKind(issue->feature);
        // Issues whose features lead to the same kind share one record, which is created by the
        // first of them.
        auto [entry, created] = imported.try_emplace(kind, BackgroundJob::fresh(kind));
        BackgroundJob &job = entry->second;
        job.issues.append(*issue);
        job.lastOutcome = JobOutcome::Failed;
        // The newest sighting stands as the last run: issues last seen at 10:00 and then 09:00
        // leave 10:00. The run totals stay at zero.
        if (!job.lastRunAt || *job.lastRunAt < issue->lastSeen)
            job.lastRunAt = issue->lastSeen;
    }
    return imported;
}

bool BackgroundJobsStore::writeJobs(const QList<BackgroundJob> &records, const QString &path, bool setAsideFirst)
{
    if (!RecordFiles::offMainThread("write the background jobs"))
        return false;
    RecordFiles::prepareFolder(path);
    // Has to come before both the removal and the write, which would destroy the unreadable
    // content. If it fails nothing is written, and the false result keeps the request to set aside
    // standing for the next save.
    if (setAsideFirst && !AtomicFile::setAsideUnreadable(path))
        return false;
    // No records means no file, so the next load finds nothing to read instead of an empty file.
    if (records.isEmpty()) {
        ::unlink(QFile::encodeName(path).constData());
        return true;
    }
    QByteArray bytes;
    for (const BackgroundJob &job : records)
        bytes += RecordJson::line(job.toJson());
    // A failed write leaves memory as it is; the next save writes a whole snapshot again.
    (void)AtomicFile::write(path, bytes);
    return true;
}
