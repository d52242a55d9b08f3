/*
 * Runs a care plan as one chain of callbacks: scan, review pause, first measurement, steps in
 * order, second measurement, records, summary. Each asynchronous stage gets a continuation, and
 * the stage that finishes last calls it, so a continuation that is never called leaves the run
 * busy and blocks later starts. The members hold the state of a single run; start() clears the
 * figures and refuses to overlap. Space is judged in two ways, by comparing free bytes before and
 * after and by adding up what the reclaim commands report, and the final step chooses between
 * them.
 */
#include "SimpleHome/SmartCareRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Charts/HistoryStore.h"
#include "Charts/SnapshotWriter.h"
#include "Cloud/CloudRoots.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/VolumeMeasurement.h"
#include "Platform/UserDefaults.h"
#include "Foundation/SnapshotManager.h"
#include "RestorePoints/DaemonRelocationImporter.h"
#include "RestorePoints/TimeMachineManager.h"
#include "SimpleHome/CareClock.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr auto kReviewPause = 15s;
constexpr auto kSettleBeforeMeasuring = 2s;
// With the 300 ms poll after it, a free-up run that lasts 1,000 ms is seen as finished at the
// 1,200 ms look (600, 900, 1,200).
constexpr auto kFreeUpFirstLook = 600ms;
constexpr auto kFreeUpPoll = 300ms;
constexpr auto kThinSettle = 2500ms;
constexpr auto kCloudPoll = 400ms;

const QString kBatchLabel = u"Quillo run"_s;

// Gives the device number that tells whether two paths share a volume. stat follows symbolic
// links, so a linked home yields the device of its target.
std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

// The available bytes of "/", plus those of the home's volume when that is another one: on
// this system the caches and the Trash the script clears live under the home. 0 when either
// measurement fails, so the run never compares a partial figure.
// Space that deletions free is counted once the file system commits them (ext4 holds freed
// blocks back until its journal's next commit, up to seconds later): commit first, or a run
// that deleted hundreds of megabytes measures nothing freed.
void commitPendingFrees(const QString &path)
{
    // syncfs works on the whole file system holding the descriptor, so any directory on it will
    // do. A path that cannot be opened is skipped, and the measurement then goes ahead without the
    // commit. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

// Blocks while the file systems commit, which is why measure() calls it on the pool and not on the
// main thread.
qint64 measureStartupAndHome()
{
    commitPendingFrees(u"/"_s);
    commitPendingFrees(QDir::homePath());
    const std::optional<VolumeMeasurement> root = VolumeMeasurement::measure(u"/"_s);
    if (!root)
        return 0;
    const QString home = QDir::homePath();
    const std::optional<dev_t> rootDevice = deviceOf(u"/"_s);
    const std::optional<dev_t> homeDevice = deviceOf(home);
    // One device means one volume, whose free bytes must not be counted twice. With 20 GB free on
    // "/" and 80 GB on a separate home volume the result is 100 GB; with both on one volume it is
    // just the 20 GB.
    if (!rootDevice || !homeDevice || *rootDevice == *homeDevice)
        return root->availableBytes;
    const std::optional<VolumeMeasurement> homeVolume = VolumeMeasurement::measure(home);
    if (!homeVolume)
        return 0;
    return root->availableBytes + homeVolume->availableBytes;
}

} // namespace

SmartCareRunner &SmartCareRunner::shared()
{
    // Created on first use and never deleted, so no destructor runs during process exit.
    static SmartCareRunner *runner = new SmartCareRunner;
    return *runner;
}

SmartCareRunner::SmartCareRunner()
    : SmartCareRunner(Services {})
{
}

SmartCareRunner::SmartCareRunner(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The previous summary is readable before any run has started. A stored value of another type
    // is ignored and leaves the summary empty.
    const QVariant stored = defaults().value(QString::fromUtf16(kLastSummaryKey));
    if (stored.typeId() == QMetaType::QString)
        m_careSummary = stored.toString();
}

SmartCareRunner::~SmartCareRunner() = default;

const QString &SmartCareRunner::reviewingLabel()
{
    static const QString label = u"Reviewing and optimising the plan\u2026"_s;
    return label;
}

// An empty result makes runStep() keep the label already showing, which for a first step is the
// reviewing label.
std::optional<QString> SmartCareRunner::stepLabelFor(const CareStep &step)
{
    if (step.kind == CareStep::Kind::Reclaim) {
        switch (step.category) {
        case ReclaimCategory::Devcaches:
            return u"Clearing developer and package caches\u2026"_s;
        case ReclaimCategory::Syslog:
            return u"Clearing system and log clutter\u2026"_s;
        case ReclaimCategory::Trash:
            return u"Emptying old items from your Trash\u2026"_s;
        }
        return std::nullopt;
    }
    switch (step.action) {
    case SimpleActionID::FreeUpSpace:
        return u"Tidying large folders and clearing caches\u2026"_s;
    case SimpleActionID::ReclaimSnapshots:
        return u"Reclaiming space from old backups\u2026"_s;
    case SimpleActionID::OptimizeCloud:
        return u"Keeping cloud files online-only\u2026"_s;
    default:
        return std::nullopt;
    }
}

CareClock &SmartCareRunner::clock() const
{
    return m_services.clock ? *m_services.clock : CareClock::system();
}

QString SmartCareRunner::scriptPath() const
{
    return m_services.scriptPath.isEmpty() ? QDir::homePath() + u"/.velmora/velmora.sh"_s : m_services.scriptPath;
}

UserDefaults &SmartCareRunner::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::shared();
}

SmartCareRunner::Stage SmartCareRunner::stage() const
{
    return m_stage;
}

// Idle and Done both count as free, so a finished run can be followed by another; start() relies
// on this as its only guard.
bool SmartCareRunner::isBusy() const
{
    return m_stage == Stage::Reviewing || m_stage == Stage::Running;
}

const std::vector<CareStep> &SmartCareRunner::steps() const
{
    return m_steps;
}

int SmartCareRunner::stepIndex() const
{
    return m_stepIndex;
}

QString SmartCareRunner::stepLabel() const
{
    return m_stepLabel;
}

qint64 SmartCareRunner::freedBytes() const
{
    return m_freedBytes;
}

qint64 SmartCareRunner::reclaimedBackupBytes() const
{
    return m_reclaimedBackupBytes;
}

qint64 SmartCareRunner::movedBytes() const
{
    return m_movedBytes;
}

qint64 SmartCareRunner::deferredReclaimBytes() const
{
    return m_deferredReclaimBytes;
}

qint64 SmartCareRunner::creditableFreedBytes() const
{
    return m_creditableFreedBytes;
}

QString SmartCareRunner::careSummary() const
{
    return m_careSummary;
}

// Like the setters below, stays silent when nothing changes and stores the value before emitting,
// so a slot that reads the property back gets the new one.
void SmartCareRunner::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

void SmartCareRunner::setStepIndex(int index)
{
    if (m_stepIndex == index)
        return;
    m_stepIndex = index;
    Q_EMIT stepIndexChanged();
}

void SmartCareRunner::setStepLabel(const QString &label)
{
    if (m_stepLabel == label)
        return;
    m_stepLabel = label;
    Q_EMIT stepLabelChanged();
}

void SmartCareRunner::setMovedBytes(qint64 bytes)
{
    if (m_movedBytes == bytes)
        return;
    m_movedBytes = bytes;
    Q_EMIT movedBytesChanged();
}

void SmartCareRunner::setReclaimedBackupBytes(qint64 bytes)
{
    if (m_reclaimedBackupBytes == bytes)
        return;
    m_reclaimedBackupBytes = bytes;
    Q_EMIT reclaimedBackupBytesChanged();
}

// Clears the last run's figures before the stage becomes Reviewing, so a listener to stageChanged
// does not see old totals. The care summary is left alone, and the previous text stays readable
// during the new run.
void SmartCareRunner::start(const std::vector<CareStep> &planSteps)
{
    if (isBusy())
        return;
    m_steps = planSteps;
    Q_EMIT stepsChanged();
    setStepIndex(0);
    if (m_freedBytes != 0) {
        m_freedBytes = 0;
        Q_EMIT freedBytesChanged();
    }
    setMovedBytes(0);
    setReclaimedBackupBytes(0);
    // Zero stands for "not measured" here; afterFinalMeasurement() compares only when both figures
    // are at least 1.
    m_runStartAvailableBytes = 0;
    m_creditableFreedBytes = 0;
    if (m_deferredReclaimBytes != 0) {
        m_deferredReclaimBytes = 0;
        Q_EMIT deferredReclaimBytesChanged();
    }
    setStepLabel(reviewingLabel());
    setStage(Stage::Reviewing);
    scanReclaimables([this](const ScanResult &scan) { afterScan(scan); });
}

void SmartCareRunner::afterScan(const ScanResult &scan)
{
    const qint64 deferred = deferredBytes(scan);
    if (deferred != m_deferredReclaimBytes) {
        m_deferredReclaimBytes = deferred;
        Q_EMIT deferredReclaimBytesChanged();
    }
    // Compared before assigning, so a scan that adds nothing to the plan emits no stepsChanged.
    std::vector<CareStep> extended = extendedPlan(m_steps, scan);
    if (extended != m_steps) {
        m_steps = std::move(extended);
        Q_EMIT stepsChanged();
    }
    // The pause starts once the scan has answered, so the review lasts 15 seconds on top of the
    // scan's own time.
    clock().after(kReviewPause, this, [this] {
        setStage(Stage::Running);
        // Measured after the pause, so space that changes hands during the review does not count
        // towards the run. The steps must wait for the answer, or their first deletions would
        // already be in the starting figure.
        measure([this](qint64 available) {
            m_runStartAvailableBytes = available;
            TimeMachineManager &points
                = m_services.restorePoints ? *m_services.restorePoints : TimeMachineManager::shared();
            // Opened before the first step and closed in finishSteps() with the same id, so the
            // batch spans all the steps.
            m_batch = points.beginExplicitBatch(RestoreTrigger::SmartCare, kBatchLabel);
            beginSteps();
        });
    });
}

void SmartCareRunner::beginSteps()
{
    m_running = m_steps;
    runStep(0);
}

// Runs one step and passes on a continuation for the following index. Each branch has to lead to
// that continuation once: without it the run would stay in Running, and a second call would run
// the remaining steps twice.
void SmartCareRunner::runStep(std::size_t index)
{
    if (index >= m_running.size()) {
        finishSteps();
        return;
    }
    setStepIndex(static_cast<int>(index));
    const CareStep step = m_running[index];
    if (const std::optional<QString> label = stepLabelFor(step))
        setStepLabel(*label);
    auto next = [this, index] { runStep(index + 1); };
    if (step.kind == CareStep::Kind::Reclaim) {
        reclaim(step.category, [this, next](qint64 bytes) {
            // Only reclaim steps add to this sum. A negative answer counts as 0, so it cannot
            // cancel what another category freed: 300 MB followed by -1 stays 300 MB.
            m_creditableFreedBytes += std::max<qint64>(bytes, 0);
            next();
        });
        return;
    }
    switch (step.action) {
    case SimpleActionID::FreeUpSpace:
        runFreeUp(next);
        return;
    case SimpleActionID::ReclaimSnapshots:
        thinSnapshots(next);
        return;
    case SimpleActionID::OptimizeCloud: {
        CloudRoots &roots = m_services.cloudRoots ? *m_services.cloudRoots : CloudRoots::shared();
        // Read once for the whole step, because optimiseCloud() walks the list by index across
        // many timer waits and a changing list would shift under it.
        m_cloudRoots = roots.roots();
        optimiseCloud(0, next);
        return;
    }
    // Actions the runner does not carry out are passed over at once; they still take up a step
    // index.
    default:
        next();
        return;
    }
}

void SmartCareRunner::runFreeUp(std::function<void()> next)
{
    FreeSpaceRunner &runner = m_services.freeRunner ? *m_services.freeRunner : FreeSpaceRunner::shared();
    // Taken before the run is started, so that its actions fall after this moment when
    // waitForFreeUp() hands it to the importer.
    m_freeUpStartedAt = clock().now();
    // Only a run this care run starts goes without restore points of its own: this run imports
    // them under its trigger. A run already in progress is waited for and counted instead, and
    // keeps the choice it was started with; the flag set for it would stay behind otherwise and
    // cost the user's next free-space run its restore points.
    m_startedFreeUp = !runner.isRunning();
    if (m_startedFreeUp) {
        runner.setSuppressRestorePointImport(true);
        runner.run();
    }
    clock().after(kFreeUpFirstLook, this, [this, next = std::move(next)] { waitForFreeUp(next); });
}

void SmartCareRunner::waitForFreeUp(std::function<void()> next)
{
    FreeSpaceRunner &runner = m_services.freeRunner ? *m_services.freeRunner : FreeSpaceRunner::shared();
    if (runner.isRunning()) {
        clock().after(kFreeUpPoll, this, [this, next = std::move(next)] { waitForFreeUp(next); });
        return;
    }
    // Whatever the run's outcome (or a start that did not take), nothing of this care run is
    // left for the next one.
    if (m_startedFreeUp) {
        runner.setSuppressRestorePointImport(false);
        m_startedFreeUp = false;
    }
    FreeSpaceResult &result = m_services.freeResult ? *m_services.freeResult : FreeSpaceResult::shared();
    // The run has just ended, so the result is read afresh before its moved bytes are added.
    result.reload();
    if (const std::optional<FreeSpaceSummary> latest = result.latest())
        setMovedBytes(m_movedBytes + std::max<qint64>(latest->bytesMoved, 0));
    DaemonRelocationImporter &importer
        = m_services.importer ? *m_services.importer : DaemonRelocationImporter::shared();
    // The continuation goes to the importer, so the next step waits for the import instead of
    // running alongside it.
    importer.importDaemonActions(RestoreTrigger::SmartCare, m_freeUpStartedAt, std::nullopt, this, std::move(next));
}

// Measures the gain from outside: refresh, note the reclaimable bytes, thin, wait 2.5 seconds,
// refresh, compare. The second refresh is needed because the first figure predates the thinning.
void SmartCareRunner::thinSnapshots(std::function<void()> next)
{
    SnapshotManager *snapshots = m_services.snapshots ? m_services.snapshots : &SnapshotManager::shared();
    // The manager may answer after the runner is destroyed; the pointer then reads null and the
    // callback returns without touching it.
    QPointer<SmartCareRunner> self(this);
    snapshots->refresh([self, snapshots, next = std::move(next)] {
        if (!self)
            return;
        self->m_backupsBefore = snapshots->reclaimableBytes().value_or(0);
        // A failed thinning is ignored: the figures after it say what happened.
        snapshots->thinLocalSnapshots(
            kThinBytes, kThinUrgency, self, [self, snapshots, next](const SnapshotManager::ThinResult &) {
                self->clock().after(kThinSettle, self, [self, snapshots, next] {
                    snapshots->refresh([self, snapshots, next] {
                        if (!self)
                            return;
                        const qint64 after = snapshots->reclaimableBytes().value_or(0);
                        // Growth is ignored and never subtracted. With 30 GB before and 12 GB
                        // after, 18 GB is added; with 12 before and 15 after, nothing is.
                        if (self->m_backupsBefore - after > 0)
                            self->setReclaimedBackupBytes(self->m_reclaimedBackupBytes + self->m_backupsBefore - after);
                        next();
                    });
                });
            });
    });
}

// Handles one root at a time, since the optimiser is polled through a single running state. Each
// finished root calls this again with the next index; an empty list goes straight to the
// continuation.
void SmartCareRunner::optimiseCloud(std::size_t root, std::function<void()> next)
{
    if (root >= m_cloudRoots.size()) {
        next();
        return;
    }
    ICloudOptimiser &optimiser = m_services.icloud ? *m_services.icloud : ICloudOptimiser::shared();
    optimiser.run(m_cloudRoots[root].path);
    clock().after(kCloudPoll, this, [this, root, next = std::move(next)] {
        waitForCloud([this, root, next] { optimiseCloud(root + 1, next); });
    });
}

void SmartCareRunner::waitForCloud(std::function<void()> next)
{
    ICloudOptimiser &optimiser = m_services.icloud ? *m_services.icloud : ICloudOptimiser::shared();
    if (!optimiser.isRunning()) {
        next();
        return;
    }
    clock().after(kCloudPoll, this, [this, next = std::move(next)] { waitForCloud(next); });
}

void SmartCareRunner::finishSteps()
{
    // Before anything else, so the batch is closed whatever the steps did.
    TimeMachineManager &points = m_services.restorePoints ? *m_services.restorePoints : TimeMachineManager::shared();
    points.endExplicitBatch(m_batch);
    // The batch is already closed here; the two seconds only delay the closing measurement.
    clock().after(kSettleBeforeMeasuring, this, [this] {
        measure([this](qint64 available) { afterFinalMeasurement(available); });
    });
}

void SmartCareRunner::afterFinalMeasurement(qint64 available)
{
    // Without both measurements the run cannot compare free space, and other programs' writes
    // can eat the gain it made: when the difference is not positive, what the reclaim commands
    // deleted is the best figure there is, rather than claiming nothing was cleared.
    const qint64 difference
        = m_runStartAvailableBytes >= 1 && available >= 1 ? available - m_runStartAvailableBytes : 0;
    // From 50.0 GB to 52.0 GB free gives 2.0 GB. From 50.0 GB down to 49.9 GB the difference is
    // negative, so 300 MB reported by the reclaim commands is shown instead. A failed measurement
    // makes the difference 0 and takes the same path.
    const qint64 freed = difference > 0 ? difference : m_creditableFreedBytes;
    if (freed != m_freedBytes) {
        m_freedBytes = freed;
        Q_EMIT freedBytesChanged();
    }
    UserDefaults &store = defaults();
    // Stored as a double, which holds whole byte counts exactly up to 2^53, about 9 PB.
    store.setValue(QString::fromUtf16(kLastRunFreedBytesKey), static_cast<double>(m_freedBytes));
    store.setValue(QString::fromUtf16(kLastRunBackupsBytesKey), static_cast<double>(m_reclaimedBackupBytes));
    setStepIndex(static_cast<int>(m_steps.size()));

    // Only bytes the reclaim commands reported are credited, not the measured difference, which
    // other programs' writes and deletions also move.
    if (m_creditableFreedBytes > 0) {
        HeartbeatManager &heartbeat = m_services.heartbeat ? *m_services.heartbeat : HeartbeatManager::shared();
        heartbeat.recordStorageSaved(m_creditableFreedBytes);
    }

    SnapshotWriter &writer = m_services.snapshotWriter ? *m_services.snapshotWriter : SnapshotWriter::shared();
    // Recording, loading the history and composing the summary are chained in this order, and Done
    // is set by the last of them. Until then isBusy() holds and start() is refused.
    thenWhileAlive(writer.recordSnapshot(true), this, [this](const SnapshotWriter::Recording &) {
        HistoryStore &history = m_services.history ? *m_services.history : HistoryStore::shared();
        thenWhileAlive(history.load(), this, [this] { composeSummary([this] { setStage(Stage::Done); }); });
    });
}

#ifdef VELMORA_TEST_BUILD
void SmartCareRunner::setMeasureAvailableForTesting(std::function<qint64()> measure)
{
    m_services.measureAvailable = std::move(measure);
}
#endif

// Takes its own copy of the measuring function on the calling thread, so the worker does not read
// m_services. A function supplied from outside must be fit to run on a pool thread. It is looked
// up at each call, so one replaced during a run applies to the closing measurement.
void SmartCareRunner::measure(std::function<void(qint64)> done)
{
    std::function<qint64()> measureAvailable
        = m_services.measureAvailable ? m_services.measureAvailable : std::function<qint64()>(measureStartupAndHome);
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(), std::move(measureAvailable)),
        this,
        [done = std::move(done)](qint64 available) { done(available); });
}
