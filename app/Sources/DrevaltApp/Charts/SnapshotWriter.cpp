/*
 * Runs the hourly recording as a chain of steps that hop between a one-thread pool, which measures
 * and touches the file, and the main thread, which owns the state. A recording goes from record()
 * through measureVolumes() and dirSizesForToday() to the append, then finish() stores the hour key
 * and reloads the history. m_busy is held from the first step to the last, for the launch repair
 * as well, so the two never overlap. Forced requests arriving meanwhile queue in m_waitingForced,
 * and whichever chain ends starts the next one.
 */
#include "Charts/SnapshotWriter.h"

#include <limits>

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Charts/HistoryFile.h"
#include "Charts/HistorySnapshot.h"
#include "Charts/HistoryStore.h"
#include "Charts/MonitoredFolders.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/StateFiles.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/VolumeMeasurement.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kGigabyte = 1'000'000'000;

const QString kRecordedSummary = u"Recorded this hour's storage usage."_s;
const QString kFailedSummary = u"Couldn't record this hour's storage usage."_s;

// The sum is held at the largest qint64 when it would overflow, so the recorded figure cannot wrap
// to a negative one.
qint64 savedSoFar()
{
    HeartbeatManager &heartbeat = HeartbeatManager::shared();
    qint64 sum = 0;
    if (__builtin_add_overflow(heartbeat.lifetimeStorageSavedBytes(), heartbeat.pendingStorageSavedBytes(), &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

} // namespace

SnapshotWriter &SnapshotWriter::shared()
{
    // Allocated and never deleted, so the destructor, with its wait for the pool, does not run for
    // the shared writer at exit.
    static SnapshotWriter *instance = new SnapshotWriter;
    return *instance;
}

SnapshotWriter::SnapshotWriter()
    : SnapshotWriter(Options {})
{
}

SnapshotWriter::SnapshotWriter(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // With one thread the pool's jobs run one at a time, in the order they were queued.
    m_pool.setMaxThreadCount(1);
}

SnapshotWriter::~SnapshotWriter()
{
    // Blocks until the pool's jobs have ended: destroying a writer while du runs takes as long as
    // du does.
    m_pool.waitForDone();
}

HistoryStore &SnapshotWriter::history() const
{
    return m_options.history ? *m_options.history : HistoryStore::shared();
}

BackgroundJobsStore &SnapshotWriter::jobs() const
{
    return m_options.jobs ? *m_options.jobs : BackgroundJobsStore::shared();
}

QDateTime SnapshotWriter::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

QString SnapshotWriter::hourKey(const QDateTime &time)
{
    // The key follows the machine's time zone: 13:30 UTC on 2026-03-01 is "2026-03-01-14" at
    // UTC+1.
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    return QString::asprintf("%04d-%02d-%02d-%02d", date.year(), date.month(), date.day(), local.time().hour());
}

QString SnapshotWriter::dayKey(const QDateTime &time)
{
    const QDate date = time.toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

const std::optional<QString> &SnapshotWriter::lastWrittenHourKey() const
{
    return m_lastWrittenHourKey;
}

bool SnapshotWriter::isStarted() const
{
    return m_timer != nullptr;
}

bool SnapshotWriter::isRecording() const
{
    return m_busy;
}

void SnapshotWriter::loadLastWrittenHourKey()
{
    const QVariant stored = UserDefaults::shared().value(QString::fromUtf16(kLastWrittenHourKey));
    // A stored value of another type counts as none, and the next tick then records the hour anew.
    if (stored.isValid() && stored.typeId() == QMetaType::QString)
        m_lastWrittenHourKey = stored.toString();
    else
        m_lastWrittenHourKey.reset();
}

QFuture<void> SnapshotWriter::repairAndReload()
{
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    repairThen([promise] { promise->finish(); });
    return promise->future();
}

void SnapshotWriter::repairThen(std::function<void()> next)
{
    // The repair rewrites the file: no recording may append meanwhile.
    m_busy = true;
    thenWhileAlive(QtConcurrent::run(&m_pool, [] { HistoryFile::repairDriveFreeSpaceOnce(); }),
        this,
        [this, next = std::move(next)]() mutable {
            afterLoad([this, next = std::move(next)] {
                // Cleared before next() runs: start() passes a tick(), which would otherwise be
                // turned away as Busy and leave the launch hour to a later timer tick.
                m_busy = false;
                next();
                // When next() has begun a recording, m_busy is set again and this returns at once;
                // that recording's finish() takes up the queue.
                runNextWaiting();
            });
        });
}

void SnapshotWriter::afterLoad(std::function<void()> then)
{
    whenFinished(history().load(), std::move(then));
}

void SnapshotWriter::whenFinished(const QFuture<void> &future, std::function<void()> then)
{
    // A watcher, not a continuation: it goes with the writer, so work that ends after the
    // writer is gone calls nothing.
    auto *watcher = new QFutureWatcher<void>(this);
    // deleteLater() rather than delete, since this runs inside the watcher's own signal.
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then();
    });
    // Set after connecting, so a future that finishes at once is not missed.
    watcher->setFuture(future);
}

void SnapshotWriter::start()
{
    // A second call would otherwise add a second timer and repeat the repair.
    if (m_timer)
        return;
    loadLastWrittenHourKey();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    // A period given in the options is used as it stands; the test scale applies to the default
    // one.
    m_timer->setInterval(m_options.tickInterval.value_or(
        TestHooks::scaled(std::chrono::duration_cast<std::chrono::milliseconds>(kTickInterval))));
    connect(m_timer, &QTimer::timeout, this, &SnapshotWriter::tick);
    m_timer->start();
    // The launch's own tick waits for the reload, so the day's folder sizes are carried from
    // the file's newest line rather than from an empty store.
    repairThen([this] { tick(); });
    Q_EMIT started();
}

void SnapshotWriter::tick()
{
    if (m_lastWrittenHourKey && *m_lastWrittenHourKey == hourKey(now()))
        return;
    (void)recordSnapshot(false);
}

QFuture<SnapshotWriter::Recording> SnapshotWriter::ready(Recording::Outcome outcome)
{
    Recording recording;
    recording.outcome = outcome;
    return QtFuture::makeReadyFuture(recording);
}

QFuture<SnapshotWriter::Recording> SnapshotWriter::recordSnapshot(bool force)
{
    // The hour is tested before m_busy, so a recorded hour answers AlreadyRecorded even during
    // another recording. While an hour's first line is still being made its key is not set yet,
    // and an unforced call gets Busy.
    if (!force && m_lastWrittenHourKey && *m_lastWrittenHourKey == hourKey(now()))
        return ready(Recording::Outcome::AlreadyRecorded);
    if (m_busy && !force)
        return ready(Recording::Outcome::Busy);
    auto promise = std::make_shared<QPromise<Recording>>();
    promise->start();
    QFuture<Recording> future = promise->future();
    // A forced request is queued rather than refused; its future stays open until its own
    // recording has run.
    if (m_busy)
        m_waitingForced.push_back(std::move(promise));
    else
        record(std::move(promise));
    return future;
}

SnapshotWriter::Volumes SnapshotWriter::measureVolumes()
{
    const QString internal = u"/"_s;
    const QString drive = reportedDrivePath().value_or(QString::fromUtf16(kDefaultDrivePath));
    // An unmounted drive leaves its empty mount-point folder, which would measure the internal
    // disk: the drive counts only while it is mounted.
    QStringList paths { internal };
    if (Platform::isDrivePresent(drive))
        paths.append(drive);
    const QMap<QString, VolumeMeasurement> measured = VolumeMeasurement::measureAll(paths);
    Volumes volumes;
    if (const auto it = measured.constFind(internal); it != measured.constEnd()) {
        // Whole decimal gigabytes, cut: 499,963,174,912 bytes give 499. A volume with no
        // measurement keeps its zeros.
        volumes.internalFreeGB = it->freeBytes / kGigabyte;
        volumes.internalTotalGB = it->totalBytes / kGigabyte;
    }
    // A drive path of "/" would only repeat the internal disk's figures, so the drive's stay 0.
    if (drive != internal) {
        if (const auto it = measured.constFind(drive); it != measured.constEnd()) {
            volumes.nvmeFreeGB = it->freeBytes / kGigabyte;
            volumes.nvmeTotalGB = it->totalBytes / kGigabyte;
        }
    }
    return volumes;
}

void SnapshotWriter::record(Promise promise)
{
    m_busy = true;
    // Read once and passed along, so the line's time, its hour key and the day test agree however
    // long the measuring takes. A recording begun at 14:59 belongs to hour 14 even if it is
    // written at 15:01.
    const QDateTime started = now();
    const QString key = hourKey(started);
    thenWhileAlive(QtConcurrent::run(&m_pool, &SnapshotWriter::measureVolumes),
        this,
        [this, promise, started, key](Volumes volumes) {
            HistorySnapshot snapshot;
            snapshot.ts = started.toUTC();
            snapshot.internalFreeGB = volumes.internalFreeGB;
            snapshot.internalTotalGB = volumes.internalTotalGB;
            snapshot.nvmeFreeGB = volumes.nvmeFreeGB;
            snapshot.nvmeTotalGB = volumes.nvmeTotalGB;
            snapshot.cumulativeSavedBytes = savedSoFar();
            // May call back at once or only after a du run; the append waits for it in both cases.
            dirSizesForToday(started, [this, promise, key, snapshot](QMap<QString, qint64> dirs) mutable {
                snapshot.dirsMB = std::move(dirs);
                const nlohmann::json line = snapshot.toJson();
                thenWhileAlive(QtConcurrent::run(&m_pool, [line] { return HistoryFile::appendLine(line, kMaxRows); }),
                    this,
                    [this, promise, key](const Result<QByteArray, FileError> &appended) {
                        Recording recording;
                        if (appended) {
                            recording.outcome = Recording::Outcome::Written;
                            recording.line = appended.value();
                        } else {
                            recording.outcome = Recording::Outcome::Failed;
                            recording.error = appended.error().description();
                        }
                        finish(promise, key, std::move(recording));
                    });
            });
        });
}

void SnapshotWriter::dirSizesForToday(const QDateTime &now, std::function<void(QMap<QString, qint64>)> then)
{
    const QString dayKeyName = QString::fromUtf16(kLastDirDayKey);
    const QString last = UserDefaults::shared().value(dayKeyName).toString();
    const QString today = dayKey(now);
    // The first recording of a local day measures the folders, as does one with no day stored,
    // because an empty string differs from any day key.
    if (last != today) {
        thenWhileAlive(QtConcurrent::run(&m_pool, &MonitoredFolders::measureMonitoredDirs),
            this,
            [dayKeyName, today, then = std::move(then)](const QMap<QString, qint64> &dirs) {
                // Stored once the sizes are in, so a process that quits during the measuring
                // measures again next time.
                UserDefaults::shared().setValue(dayKeyName, today);
                then(dirs);
            });
        return;
    }
    // Later recordings of the day repeat the newest line's sizes. This relies on the history store
    // having reloaded after the previous append; with an empty history the map is empty.
    const std::optional<HistorySnapshot> latest = history().latest();
    then(latest ? latest->dirsMB : QMap<QString, qint64>());
}

void SnapshotWriter::finish(Promise promise, const QString &key, Recording recording)
{
    // The result goes in before the promise is finished. A caller's continuation may run inside
    // finish() with m_busy still set; a forced recording it asks for is queued and then started by
    // the last step here.
    const auto done = [this, promise, recording] {
        promise->addResult(recording);
        promise->finish();
        m_busy = false;
        runNextWaiting();
    };
    // The hour key is left as it was, so an hour without a line is tried again at the next tick.
    if (recording.outcome != Recording::Outcome::Written) {
        SystemLog::write(u"[SnapshotWriter] write failed: "_s + recording.error);
        jobs().recordRun(JobKind::UsageHistory, JobOutcome::Failed, kFailedSummary, 0, 0);
        done();
        return;
    }
    // The key of the hour the recording began in, even when the hour has turned meanwhile.
    m_lastWrittenHourKey = key;
    UserDefaults::shared().setValue(QString::fromUtf16(kLastWrittenHourKey), key);
    jobs().recordRun(JobKind::UsageHistory, JobOutcome::Ok, kRecordedSummary, 0, 0);
    // m_busy stays set until the reload is done, so the next recording finds this line as the
    // latest.
    afterLoad(done);
}

void SnapshotWriter::runNextWaiting()
{
    // Starts one request at most, oldest first; the queue empties because each finish() leads back
    // here.
    if (m_busy || m_waitingForced.empty())
        return;
    Promise next = std::move(m_waitingForced.front());
    m_waitingForced.pop_front();
    record(std::move(next));
}
