/*
 * Runs the platform's tmutil tool through the process engine and turns its text output into the
 * published snapshot list, destination and reclaimable space. Commands go through
 * runTmutilCapturingStdout(), whose results come back to the main thread through deliver(), so
 * members are changed there without locks. refresh() gathers its readings in a private holder
 * through a chain of callbacks and publishes them in one step. Single and batch deletions share
 * refusal() and runDeletion(), and a refresh follows before the caller hears of a success or of a
 * finished batch.
 */
#include "Foundation/SnapshotManager.h"

#include <algorithm>
#include <memory>
#include <sys/statvfs.h>

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/BlankTrim.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// The startup volume's figures. On Linux nothing is purgeable: statvfs has one available
// figure, which is also the important-use one.
std::optional<SnapshotManager::VolumeCapacities> readStartupVolume()
{
    // The struct keyword is required, because a function of the same name hides the type.
    struct statvfs facts {
    };
    if (::statvfs("/", &facts) != 0)
        return std::nullopt;
    // Both factors are widened before multiplying, so a 32-bit product cannot overflow: 2,000,000
    // blocks of 4096 bytes are 8,192,000,000 bytes.
    const qint64 available = static_cast<qint64>(facts.f_bavail) * static_cast<qint64>(facts.f_frsize);
    // With equal figures reclaimableFrom() sees a difference of 0 and reports none.
    return SnapshotManager::VolumeCapacities { available, available };
}

// Calls `done` with `value` on the main thread (where the manager lives), unless a context
// was given and is gone by then. Safe from any thread: the guard is only read on the main one.
template <typename T> void deliver(QPointer<QObject> guard, bool hadContext, std::function<void(T)> done, T value)
{
    if (!done)
        return;
    // The call is posted to the manager rather than the context, and queued even when already on
    // the main thread, so a callback never runs inside the call that asked for it.
    QMetaObject::invokeMethod(
        &SnapshotManager::shared(),
        [guard, hadContext, done = std::move(done), value = std::move(value)]() mutable {
            // A null guard alone could also mean that no context was given, hence the separate
            // flag.
            if (hadContext && !guard)
                return;
            done(std::move(value));
        },
        Qt::QueuedConnection);
}

} // namespace

SnapshotManager &SnapshotManager::shared()
{
    // The instance is never destroyed, so callbacks holding `this` stay valid through exit. A
    // QObject belongs to the thread that creates it, so the first call must come from the main
    // thread for deliver() to land there.
    static SnapshotManager *instance = new SnapshotManager;
    return *instance;
}

void SnapshotManager::setWorking(bool working)
{
    // An unchanged value emits nothing, so observers are not woken by repeated calls.
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT changed();
}

void SnapshotManager::setLastError(const std::optional<QString> &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    Q_EMIT changed();
}

std::optional<qint64> SnapshotManager::estimatedBytesPerSnapshot() const
{
    if (!m_reclaimableBytes)
        return std::nullopt;
    // System-update snapshots are left out because refusal() never lets them be deleted. With 1000
    // reclaimable bytes and four snapshots, one of them a system update, the result is 1000 / 3 =
    // 333, rounded down.
    const auto deletable = std::count_if(
        m_snapshots.begin(), m_snapshots.end(), [](const LocalSnapshot &snapshot) { return !snapshot.isSystemUpdate; });
    // Guards the division below against zero.
    if (deletable == 0)
        return std::nullopt;
    return *m_reclaimableBytes / static_cast<qint64>(deletable);
}

void SnapshotManager::runTmutilCapturingStdout(
    const QStringList &args, double timeoutSeconds, QObject *context, std::function<void(RunResult)> done)
{
    const QString tool = PlatformTools::path(Tool::Tmutil);
    const QFileInfo info(tool);
    if (!info.isFile() || !info.isExecutable()) {
        // Even this early failure goes through deliver(), so callers get their answer
        // asynchronously on each path.
        deliver<RunResult>(
            context, context != nullptr, std::move(done), RunResult::failure(SnapshotManagerError::tmutilNotFound()));
        return;
    }
    // This joined text, such as "tmutil listlocalsnapshots /", serves error messages alone; the
    // process receives the arguments as a list.
    const QString command = (QStringList { u"tmutil"_s } + args).join(u' ');
    ProcessEngine::Request request;
    request.launchPath = tool;
    request.args = args;
    // Test builds may shorten the limits (the test time scale); the kill grace stays.
    request.timeoutSeconds = timeoutSeconds * TestHooks::timeScale();
    // The streams stay apart so that the parsers see standard output without diagnostics, while
    // error text is still kept for a failure.
    request.mergeStderr = false;
    request.captureStderr = true;
    request.killGraceSeconds = killGraceSeconds;
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    ProcessEngine::shared().start(
        request, [guard, hadContext, done = std::move(done), command](ProcessEngine::Finished finished) {
            // Decoded here, on the engine's thread, so a large output costs the main thread nothing.
            const auto result = [&]() -> RunResult {
                // The order matters: a tool that never started has no meaningful status, and a run
                // stopped at its limit must be reported as a time-out whatever status it ended
                // with.
                if (!finished.launched)
                    return RunResult::failure(SnapshotManagerError::launchFailed(finished.launchError));
                if (finished.timedOut)
                    return RunResult::failure(SnapshotManagerError::timedOut(command));
                // Output that is not valid UTF-8 becomes an empty string; with status 0 that still
                // counts as success.
                const QString output = decodeStrictUtf8(finished.output).value_or(QString());
                if (finished.status != 0) {
                    // Standard output stands in when the error stream is empty or cannot be
                    // decoded, so the message keeps whatever the tool said.
                    const QString errors = decodeStrictUtf8(finished.errorOutput).value_or(QString());
                    return RunResult::failure(SnapshotManagerError::commandFailed(
                        command, finished.status, errors.isEmpty() ? output : errors));
                }
                return output;
            }();
            deliver<RunResult>(guard, hadContext, done, result);
        });
}

std::vector<LocalSnapshot> SnapshotManager::parseSnapshotList(const QString &output)
{
    std::vector<LocalSnapshot> list;
    for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        // Lines that do not parse as a snapshot are dropped without an error; the others keep the
        // tool's order.
        if (std::optional<LocalSnapshot> snapshot = LocalSnapshot::parse(line))
            list.push_back(std::move(*snapshot));
    }
    return list;
}

std::optional<TimeMachineDestination> SnapshotManager::parseDestination(const QString &output)
{
    QString name;
    QString mountPoint;
    for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        // The split is at the first colon, so a value may hold more of them: "Mount Point :
        // /Volumes/A:B" gives the key "Mount Point" and the value "/Volumes/A:B".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView rawKey = line.left(colon);
        const QStringView rawValue = line.mid(colon + 1);
        if (rawKey.isEmpty() || rawValue.isEmpty())
            continue;
        const QStringView key = trimBlanksAndTabs(rawKey);
        const QString value = trimBlanksAndTabs(rawValue).toString();
        if (key == u"Name")
            name = value;
        else if (key == u"Mount Point")
            mountPoint = value;
    }
    // One of the two is enough, so a destination that is known by name but not mounted is still
    // returned, with an empty mount point.
    if (name.isEmpty() && mountPoint.isEmpty())
        return std::nullopt;
    return TimeMachineDestination { name, mountPoint, std::nullopt };
}

std::optional<QDateTime> SnapshotManager::parseBackupDate(const QString &output)
{
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // For "/Volumes/B/2024-05-01-101500.backup" this keeps "2024-05-01-101500.backup", and the cut
    // at the dot leaves "2024-05-01-101500". Without a slash lastIndexOf() gives -1, so the whole
    // text is kept.
    QString base = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
        base.truncate(dot);
    return LocalSnapshot::dateFromStamp(base);
}

std::optional<qint64> SnapshotManager::reclaimableFrom(const std::optional<VolumeCapacities> &capacities)
{
    if (!capacities)
        return std::nullopt;
    // A missing figure counts as 0. Important use of 50 and 30 available give 20; without the
    // important-use figure the difference cannot be positive, and the result is none.
    const qint64 difference = capacities->importantUsage.value_or(0) - capacities->available.value_or(0);
    if (difference <= 0)
        return std::nullopt;
    return difference;
}

SnapshotManager::CapacityReader SnapshotManager::capacityReader() const
{
    return m_capacityReaderForTesting ? m_capacityReaderForTesting : CapacityReader(readStartupVolume);
}

// The steps run as list, destination, latest backup, capacity, publish; the lambdas are written in
// reverse because each captures the one after it. Up to three commands run in sequence, each with
// its own time limit, so a slow tool can hold a refresh for the sum of them.
void SnapshotManager::refresh(std::function<void()> done)
{
    struct Loaded {
        std::vector<LocalSnapshot> snapshots;
        std::optional<TimeMachineDestination> destination;
    };
    // Shared by the steps until publish, so the published members keep their earlier values while
    // commands run.
    auto loaded = std::make_shared<Loaded>();
    setWorking(true);

    const auto publish = [this, loaded, done](std::optional<qint64> reclaimable) {
        // The holder is emptied here, which is fine because publish is the last step and runs once
        // per refresh.
        m_snapshots = std::move(loaded->snapshots);
        m_destination = std::move(loaded->destination);
        m_reclaimableBytes = reclaimable;
        // Publishing also clears the last error, so an error to be shown after a refresh has to be
        // set once that refresh has ended.
        m_lastError.reset();
        m_hasLoadedOnce = true;
        // Set directly instead of through setWorking(), so observers get one changed() with the
        // new values already in place.
        m_isWorking = false;
        Q_EMIT changed();
        if (done)
            done();
    };
    const auto measure = [this, publish] {
        // The reader is copied on the main thread, so the worker never touches the member.
        const CapacityReader reader = capacityReader();
        thenWhileAlive(QtConcurrent::run([reader] { return reclaimableFrom(reader()); }), this, publish);
    };
    const auto readLatestBackup = [this, loaded, measure] {
        // Without a mount point there is nothing to ask about, so the chain goes straight to the
        // capacity step.
        if (!loaded->destination || loaded->destination->mountPoint.isEmpty()) {
            measure();
            return;
        }
        runTmutilCapturingStdout({ u"latestbackup"_s, u"-d"_s, loaded->destination->mountPoint },
            kListTimeoutSeconds,
            this,
            [loaded, measure](const RunResult &result) {
                // A failed command leaves latestBackup empty and the refresh carries on.
                if (result && loaded->destination)
                    loaded->destination->latestBackup = parseBackupDate(result.value());
                measure();
            });
    };
    runTmutilCapturingStdout({ u"listlocalsnapshots"_s, u"/"_s },
        kListTimeoutSeconds,
        this,
        [this, loaded, readLatestBackup](const RunResult &listed) {
            if (listed)
                loaded->snapshots = parseSnapshotList(listed.value());
            runTmutilCapturingStdout(
                { u"destinationinfo"_s }, kListTimeoutSeconds, this, [loaded, readLatestBackup](const RunResult &info) {
                    if (info)
                        loaded->destination = parseDestination(info.value());
                    readLatestBackup();
                });
        });
}

void SnapshotManager::runDeletion(const LocalSnapshot &snapshot, std::function<void(DeleteResult)> done)
{
    // The identifier goes to the tool as it is, so callers must have passed the snapshot through
    // refusal() first. `done` is called without a test and must not be empty.
    runTmutilCapturingStdout({ u"deletelocalsnapshots"_s, snapshot.identifier },
        kDeleteTimeoutSeconds,
        this,
        [done = std::move(done)](
            const RunResult &result) { done(result ? DeleteResult() : DeleteResult(result.error())); });
}

namespace
{

// Why a snapshot may not be deleted at all; none when it may.
std::optional<SnapshotManagerError> refusal(const LocalSnapshot &snapshot)
{
    // Tested first, so a system-update snapshot with a malformed identifier is reported as
    // required by macOS.
    if (snapshot.isSystemUpdate)
        return SnapshotManagerError::requiredByMacOS(snapshot.name);
    if (!LocalSnapshot::isValidIdentifier(snapshot.identifier))
        return SnapshotManagerError::invalidIdentifier(snapshot.name);
    return std::nullopt;
}

} // namespace

void SnapshotManager::deleteSnapshot(
    const LocalSnapshot &snapshot, QObject *context, std::function<void(DeleteResult)> done)
{
    if (std::optional<SnapshotManagerError> refused = refusal(snapshot)) {
        // A refusal neither raises the working flag nor refreshes, since nothing has changed.
        deliver<DeleteResult>(context, context != nullptr, std::move(done), std::move(refused));
        return;
    }
    setWorking(true);
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    // The deletion runs under the manager's own context, so the working flag falls and the list is
    // refreshed even if the caller's context has gone. That context is therefore checked
    // separately in `finish`.
    runDeletion(snapshot, [this, guard, hadContext, done = std::move(done)](DeleteResult result) {
        const auto finish = [guard, hadContext, done, result] {
            if (done && (!hadContext || guard))
                done(result);
        };
        // A DeleteResult holds an error, so a value here means the deletion failed.
        if (result) {
            setWorking(false);
            finish();
            return;
        }
        // The callback waits for the refresh, so the caller finds the new list already published.
        refresh([this, finish] {
            setWorking(false);
            finish();
        });
    });
}

void SnapshotManager::deleteAll(
    std::vector<LocalSnapshot> snapshots, QObject *context, std::function<void(DeleteAllResult)> done)
{
    setWorking(true);
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    deleteNext(std::make_shared<std::vector<LocalSnapshot>>(std::move(snapshots)),
        0,
        std::make_shared<DeleteAllResult>(),
        [this, guard, hadContext, done = std::move(done)](DeleteAllResult result) {
            setWorking(false);
            // The refresh runs whatever the failures were, as part of the batch may have been
            // deleted.
            refresh([guard, hadContext, done, result] {
                if (done && (!hadContext || guard))
                    done(result);
            });
        });
}

// Works through the queue one command at a time. For A, a system-update B and C, index 0 starts A
// and returns; its callback resumes at 1, records B as refused and starts C; the next call, at 3,
// leaves the loop and reports two deleted and one failure. An empty queue calls `done` at once.
void SnapshotManager::deleteNext(std::shared_ptr<std::vector<LocalSnapshot>> queue,
    std::size_t index,
    std::shared_ptr<DeleteAllResult> result,
    std::function<void(DeleteAllResult)> done)
{
    for (; index < queue->size(); ++index) {
        const LocalSnapshot &snapshot = (*queue)[index];
        if (std::optional<SnapshotManagerError> refused = refusal(snapshot)) {
            result->failures.emplace_back(snapshot, std::move(*refused));
            // Refusals are handled by the loop, not by another call, so a long run of them does
            // not deepen the stack.
            continue;
        }
        runDeletion(snapshot, [this, queue, index, result, done](DeleteResult outcome) {
            if (outcome)
                result->failures.emplace_back((*queue)[index], std::move(*outcome));
            else
                ++result->deleted;
            // This runs from a queued callback after the earlier call has returned, so the calls
            // do not nest.
            deleteNext(queue, index + 1, result, done);
        });
        return;
    }
    done(std::move(*result));
}

void SnapshotManager::thinLocalSnapshots(
    qint64 bytes, int urgency, QObject *context, std::function<void(ThinResult)> done)
{
    const QStringList arguments { u"thinlocalsnapshots"_s,
        u"/"_s,
        QString::number(std::max<qint64>(bytes, 1)),
        QString::number(std::clamp(urgency, 1, 4)) };
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    // Run under the manager's context, so the time and the job record are written even when the
    // caller has gone; only the callback depends on the guard.
    runTmutilCapturingStdout(
        arguments, kThinTimeoutSeconds, this, [guard, hadContext, done = std::move(done)](const RunResult &result) {
            if (result) {
                UserDefaults::shared().setValue(QString::fromUtf16(kLastReclaimKey),
                    static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
                BackgroundJobsStore::shared().recordRun(
                    JobKind::LocalSnapshots, JobOutcome::Ok, u"Tidied old restore points to free up space."_s, 0, 0);
            }
            if (done && (!hadContext || guard))
                done(result);
        });
}

#ifdef VELMORA_TEST_BUILD
void SnapshotManager::resetForTesting()
{
    // Operations under way are not cancelled, so a refresh still running publishes over this state
    // when it ends.
    m_snapshots.clear();
    m_destination.reset();
    m_isWorking = false;
    m_reclaimableBytes.reset();
    m_hasLoadedOnce = false;
    m_lastError.reset();
    m_capacityReaderForTesting = {};
    Q_EMIT changed();
}

void SnapshotManager::setCapacityReaderForTesting(CapacityReader reader)
{
    // The reader is fetched at the capacity step, so one set while a refresh is still listing is
    // already used by it.
    m_capacityReaderForTesting = std::move(reader);
}
#endif
