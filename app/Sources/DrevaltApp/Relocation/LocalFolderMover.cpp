#include "Relocation/LocalFolderMover.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include "Foundation/HeartbeatManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/DiskUsage.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/DrivePresence.h"
#include "Platform/MountWatcher.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Relocation/ChosenSourceRoots.h"
#include "Relocation/FolderIdentity.h"
#include "Relocation/ManifestAcceptance.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveBackStaging.h"
#include "Relocation/MoveVerification.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverShared.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/RemovalGuard.h"
#include "Relocation/RestorePointRecorder.h"
#include "Relocation/RsyncCopyRun.h"
#include "Relocation/RsyncTempFolder.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

Q_LOGGING_CATEGORY(lcMover, "velmora.relocation.mover")

namespace MoverShared
{

extern const QString kDisappearedText = u"Destination drive disappeared mid-move. Will resume on reconnect."_s;
extern const QString kUnconfirmedDriveText =
    u"Can't confirm this is the drive the copy was made on. Will resume once the drive is identified."_s;
bool isUnder(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + u'/');
}

// Something is at the path, a dangling link included.
bool existsAt(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A different UUID on the drive than the one the move was recorded against; an unreadable
// current UUID is no information.
std::optional<QString> driveMismatch(const MoveManifest &manifest)
{
    if (!manifest.driveUUID)
        return std::nullopt;
    const std::optional<QString> current = currentDriveUUID();
    if (!current || *current == *manifest.driveUUID)
        return std::nullopt;
    const QString drive = drivePath();
    if (isUnder(manifest.src, drive) && !isUnder(manifest.dstParent, drive))
        return u"Source drive UUID mismatch ("_s + *manifest.driveUUID + u" vs "_s + *current
            + u"). Refusing to move back from, or remove anything on, a different drive."_s;
    return u"Destination drive UUID mismatch ("_s + *manifest.driveUUID + u" vs "_s + *current
        + u"). Refusing to write into a different drive."_s;
}

// The command line as the move log shows it: an argument with a blank is quoted, its
// double quotes escaped.
QString commandLine(const QString &program, const QStringList &arguments)
{
    QStringList parts { program };
    for (const QString &argument : arguments) {
        if (argument.contains(u' ')) {
            QString escaped = argument;
            escaped.replace(u"\""_s, u"\\\""_s);
            parts.append(u'"' + escaped + u'"');
        } else {
            parts.append(argument);
        }
    }
    return parts.join(u' ');
}

bool isActive(MovePhase phase)
{
    switch (phase) {
    case MovePhase::Writing:
    case MovePhase::Copying:
    case MovePhase::Hashing:
    case MovePhase::Verifying:
    case MovePhase::CleaningUp:
        return true;
    default:
        return false;
    }
}

void log(Source source, const QString &text, const std::optional<QUuid> &jobID)
{
    MoverLog::shared().append(source, text, jobID);
}

} // namespace MoverShared

using namespace MoverShared;

namespace
{

const QString kHoldText = u"A drive transfer is in progress. This move was held — try again once it finishes."_s;
const QString kRelativeText = u"Source and destination must be absolute paths. Nothing was changed."_s;
const QString kChangedSinceCopyStatus = u"The original changed since it was copied — copying it again…"_s;

QString lastComponent(const QString &path)
{
    return QFileInfo(standardizedPath(path)).fileName();
}

std::function<bool()> &transferHold()
{
    static std::function<bool()> held;
    return held;
}

} // namespace

void LocalFolderMover::setTransferHold(std::function<bool()> held)
{
    transferHold() = std::move(held);
}

LocalFolderMover &LocalFolderMover::shared()
{
    static LocalFolderMover *instance = new LocalFolderMover(QCoreApplication::instance());
    return *instance;
}

LocalFolderMover::LocalFolderMover(QObject *parent)
    : QObject(parent)
    , m_claims(ManifestStore::folder() + u"/claims"_s)
{
    RsyncSupport::prewarm();
    m_mountWatcher = new MountWatcher(this);
    connect(m_mountWatcher, &MountWatcher::mounted, this, [this] { reloadManifests(); });
    connect(m_mountWatcher, &MountWatcher::unmounted, this, [this] { handleVolumeUnmount(); });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(),
            &QCoreApplication::aboutToQuit,
            this,
            &LocalFolderMover::handleAppTermination);
    migratePruneAutoSyncFailures();
    pruneManifests();
    reloadManifests();
}

LocalFolderMover::~LocalFolderMover()
{
    handleAppTermination();
}

const std::vector<MoveJob> &LocalFolderMover::jobs() const
{
    return m_jobs;
}

std::optional<MoveJob> LocalFolderMover::job(const QUuid &id) const
{
    const std::optional<std::size_t> index = indexOf(id);
    if (!index)
        return std::nullopt;
    return m_jobs[*index];
}

bool LocalFolderMover::isPaused() const
{
    return m_isPaused;
}

void LocalFolderMover::setPaused(bool paused)
{
    if (m_isPaused == paused)
        return;
    m_isPaused = paused;
    Q_EMIT pausedChanged(paused);
}

std::optional<std::size_t> LocalFolderMover::indexOf(const QUuid &id) const
{
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        if (m_jobs[i].id() == id)
            return i;
    }
    return std::nullopt;
}

void LocalFolderMover::publish()
{
    Q_EMIT jobsChanged();
}

int LocalFolderMover::activeWork() const
{
    return static_cast<int>(
        m_processes.size() + m_hashingTasks.size() + m_verifyTasks.size() + m_cleanupTasks.size() + m_prepTasks.size());
}

std::optional<QUuid> LocalFolderMover::enqueue(const QString &source,
    const QString &destinationParent,
    MoveConflictPolicy conflictPolicy,
    bool replaceSourceWithSymlink,
    MoveTriggerSource trigger)
{
    const QString finalDst = destinationParent + u'/' + lastComponent(source);
    // Refused moves carry no drive UUID and get no log line, restore point or pass.
    const auto refuse = [&](const QString &text) {
        return recordJob(source,
            destinationParent,
            finalDst,
            std::nullopt,
            conflictPolicy,
            replaceSourceWithSymlink,
            trigger,
            MovePhase::Failed,
            text,
            0);
    };
    // A relative text could reach rsync as an option or name a tree relative to wherever
    // the application runs.
    if (!source.startsWith(u'/') || !destinationParent.startsWith(u'/'))
        return refuse(kRelativeText);

    // Into itself or a folder of its own: the copy would grow inside the folder it copies.
    if (FolderIdentity::within(destinationParent, source))
        return refuse(MoverTexts::intoItselfMessage(source, destinationParent));
    // Held until the job is recorded and claimed: the check reads every unended record as it
    // is now, and no other process can claim a move of these folders in between.
    const UniqueFd decisions = m_claims.lockDecisions();
    if (!decisions.valid()) {
        const int error = errno;
        return refuse(MoverTexts::journalFailureMessage(source,
            ManifestStore::folder(),
            error,
            u"other moves could not be checked: "_s + FileError { error }.description()));
    }
    const std::variant<std::monostate, QUuid, QString> collision =
        unendedCollision(source, finalDst, conflictPolicy, replaceSourceWithSymlink);
    if (const QUuid *resumed = std::get_if<QUuid>(&collision)) {
        log(Source::Enqueue, u"the same move is unended: resuming it ("_s + source + u" → "_s + finalDst + u")"_s, *resumed);
        return *resumed;
    }
    if (const QString *busy = std::get_if<QString>(&collision))
        return refuse(*busy);

    if (const std::function<bool()> &held = transferHold(); held && held()) {
        if (trigger == MoveTriggerSource::AutoSync)
            return std::nullopt;
        return refuse(kHoldText);
    }

    if (!RsyncSupport::current())
        return refuse(PlatformTexts::rsyncRequiredText());

    // A move back names the drive it reads from, as a move to the drive the one it writes to:
    // the copy it removes at the end must be the one it copied from.
    const QString drive = drivePath();
    const std::optional<QString> driveUUID = isUnder(destinationParent, drive) || isUnder(source, drive)
        ? currentDriveUUID()
        : std::optional<QString>();

    const std::optional<QString> target = symlinkDestination(source);
    if (target && samePath(*target, finalDst)) {
        const QUuid id = recordJob(source,
            destinationParent,
            finalDst,
            driveUUID,
            conflictPolicy,
            replaceSourceWithSymlink,
            trigger,
            MovePhase::Done,
            std::nullopt,
            1.0);
        log(Source::Info,
            u"noop: "_s + source + u" is already a symlink → "_s + finalDst
                + u". Source preserved; recorded as completed relocation. Use 'Move back' in Storage Inspector to restore."_s,
            id);
        return id;
    }

    const QUuid id = recordJob(source,
        destinationParent,
        finalDst,
        driveUUID,
        conflictPolicy,
        replaceSourceWithSymlink,
        trigger,
        MovePhase::Writing,
        std::nullopt,
        0);
    trimJobs(kKeepListed);
    m_phaseClocks[id].since.start();
    log(Source::Enqueue, u"enqueued: "_s + source + u" → "_s + finalDst, id);
    if (const std::optional<MoveJob> recorded = job(id); recorded && recorded->manifest.phase == MovePhase::Failed) {
        log(Source::Phase, u"writing → failed · ERROR: "_s + recorded->manifest.lastError.value_or(QString()), id);
        return id;
    }
    if (const std::optional<MoveJob> recorded = job(id))
        recordRestorePoint(recorded->manifest);
    // A folder outside the home folder is trusted in a record read back later only because
    // it was chosen here.
    if (!isUnder(standardizedPath(source), standardizedPath(QDir::homePath())) && !isUnder(source, drive))
        ChosenSourceRoots::record(source);
    measureSourceSize(source, id);
    scheduleWork();
    return id;
}

QUuid LocalFolderMover::recordJob(const QString &source,
    const QString &parent,
    const QString &finalDst,
    const std::optional<QString> &driveUUID,
    MoveConflictPolicy policy,
    bool links,
    MoveTriggerSource trigger,
    MovePhase phase,
    const std::optional<QString> &lastError,
    double fraction)
{
    MoveManifest manifest;
    manifest.id = QUuid::createUuid();
    manifest.src = source;
    manifest.dstParent = parent;
    manifest.finalDst = finalDst;
    manifest.driveUUID = driveUUID;
    manifest.startedAt = QDateTime::currentDateTimeUtc();
    manifest.updatedAt = manifest.startedAt;
    manifest.phase = phase;
    manifest.lastError = lastError;
    manifest.fractionAtLastWrite = fraction;
    manifest.conflictPolicy = policy;
    manifest.replaceSourceWithSymlink = links;
    manifest.triggerSource = trigger;
    if (phase == MovePhase::Writing) {
        struct stat facts {
        };
        if (::lstat(QFile::encodeName(source).constData(), &facts) == 0) {
            manifest.srcDevice = static_cast<qint64>(facts.st_dev);
            manifest.srcInode = static_cast<qint64>(facts.st_ino);
        }
    }
    const Result<void, FileError> saved = ManifestStore::shared().save(manifest);
    // A move its journal cannot record never starts; nor one that cannot be claimed for this
    // mover, which another would then see as nobody's.
    if (!saved && phase == MovePhase::Writing) {
        manifest.phase = MovePhase::Failed;
        manifest.lastError = MoverTexts::journalFailureMessage(
            source, ManifestStore::folder(), saved.error().code, saved.error().description());
    } else if (phase == MovePhase::Writing && !m_claims.claim(manifest.id)) {
        manifest.phase = MovePhase::Failed;
        manifest.lastError = MoverTexts::journalFailureMessage(
            source, ManifestStore::folder(), EIO, u"the move could not be claimed"_s);
        ManifestStore::shared().save(manifest);
    }
    m_jobs.push_back(MoveJob { manifest });
    if (manifest.phase == MovePhase::Failed)
        noteFailureMet(manifest.id);
    publish();
    return manifest.id;
}

void LocalFolderMover::trimJobs(int keep)
{
    if (static_cast<int>(m_jobs.size()) <= keep + 100)
        return;
    std::vector<const MoveJob *> terminal;
    for (const MoveJob &job : m_jobs) {
        if (isTerminal(job.manifest.phase))
            terminal.push_back(&job);
    }
    if (static_cast<int>(terminal.size()) <= keep)
        return;
    std::stable_sort(terminal.begin(), terminal.end(), [](const MoveJob *a, const MoveJob *b) {
        return a->manifest.updatedAt > b->manifest.updatedAt;
    });
    std::set<QUuid> dropped;
    for (std::size_t i = static_cast<std::size_t>(keep); i < terminal.size(); ++i)
        dropped.insert(terminal[i]->id());
    std::erase_if(m_jobs, [&](const MoveJob &job) { return dropped.contains(job.id()); });
    publish();
}

void LocalFolderMover::recordRestorePoint(const MoveManifest &manifest)
{
    RestorePointRecorder &restorePoints = RestorePointRecorder::shared();
    if (!restorePoints.recording())
        return;
    const bool sourceOnDrive = isUnder(manifest.src, drivePath());
    const RestoreTrigger trigger = manifest.triggerSource == MoveTriggerSource::AutoSync ? RestoreTrigger::AutoSync
        : sourceOnDrive                                                                  ? RestoreTrigger::MoveBack
                                                                                         : RestoreTrigger::Tier;
    RestorePointItem item;
    item.id = QUuid::createUuid();
    item.originalPath = sourceOnDrive ? manifest.finalDst : manifest.src;
    item.relocatedPath = sourceOnDrive ? manifest.src : manifest.finalDst;
    item.kind = RestoreItemKind::Folder;
    item.op = sourceOnDrive ? RestoreOp::MoveBack : RestoreOp::Move;
    // Known when a move is recorded again; otherwise the measurement fills it in (recordSourceSize).
    item.sizeKB = manifest.srcSizeKB;
    item.symlinkAtOriginal = manifest.replaceSourceWithSymlink;
    item.moveManifestID = manifest.id;
    restorePoints.recordItem(item, trigger);
    if (manifest.triggerSource == MoveTriggerSource::AutoSync)
        BackgroundJobsStore::shared().noteStatus(
            JobKind::TimeMachine, JobOutcome::Ok, u"Recording auto-sync moves so you can roll them back."_s);
}

void LocalFolderMover::measureSourceSize(const QString &source, const QUuid &jobID)
{
    QPointer<LocalFolderMover> self(this);
    QThreadPool::globalInstance()->start([self, source, jobID] {
        const std::optional<qint64> sizeKB = diskUsageKB(source);
        if (!sizeKB || *sizeKB < 1)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID, kb = *sizeKB] {
                if (self)
                    self->recordSourceSize(jobID, kb);
            },
            Qt::QueuedConnection);
    });
}

std::optional<qint64> LocalFolderMover::diskUsageKB(const QString &path)
{
    // A run that did not end well gives no size, even when it printed one.
    const DiskUsageReading reading = DiskUsageReading::read(path);
    if (!reading.launched || reading.status != 0)
        return std::nullopt;
    return reading.kilobytes;
}

void LocalFolderMover::recordSourceSize(const QUuid &jobID, qint64 kb)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index || m_jobs[*index].manifest.srcSizeKB != 0)
        return;
    m_jobs[*index].manifest.srcSizeKB = kb;
    ManifestStore::shared().save(m_jobs[*index].manifest);
    RestorePointRecorder::shared().recordMeasuredSize(jobID, kb);
    publish();
}

void LocalFolderMover::scheduleWork()
{
    // Phases whose start is not built yet start nothing; each is tried once a pass.
    std::set<QUuid> idle;
    const auto firstIn = [&](MovePhase phase,
                             const std::map<QUuid, CancelFlag> &tasks,
                             const std::map<QUuid, CancelFlag> *otherTasks,
                             bool checkProcess) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            const MoveJob &job = m_jobs[i];
            if (job.manifest.phase != phase || tasks.contains(job.id()) || idle.contains(job.id()))
                continue;
            if (otherTasks && otherTasks->contains(job.id()))
                continue;
            if (checkProcess && m_processes.contains(job.id()))
                continue;
            return i;
        }
        return std::nullopt;
    };
    for (;;) {
        // Checked every round: work started in this pass may have paused the mover.
        if (m_isPaused || activeWork() >= MoverSettings::shared().maxConcurrent())
            return;
        if (const auto i = firstIn(MovePhase::Copying, m_prepTasks, nullptr, true)) {
            prepareAndStartCopy(*i);
            continue;
        }
        if (const auto i = firstIn(MovePhase::Writing, m_prepTasks, nullptr, true)) {
            const QUuid id = m_jobs[*i].id();
            transition(id, MovePhase::Copying);
            if (const std::optional<std::size_t> index = indexOf(id))
                prepareAndStartCopy(*index);
            continue;
        }
        if (const auto i = firstIn(MovePhase::Hashing, m_hashingTasks, nullptr, false)) {
            const QUuid id = m_jobs[*i].id();
            if (!startHashing(id))
                idle.insert(id);
            continue;
        }
        if (const auto i = firstIn(MovePhase::Verifying, m_verifyTasks, nullptr, false)) {
            const QUuid id = m_jobs[*i].id();
            if (!startVerifying(id))
                idle.insert(id);
            continue;
        }
        if (const auto i = firstIn(MovePhase::CleaningUp, m_cleanupTasks, nullptr, false)) {
            const QUuid id = m_jobs[*i].id();
            if (!startCleanup(id))
                idle.insert(id);
            continue;
        }
        return;
    }
}

void LocalFolderMover::transition(const QUuid &jobID,
    MovePhase to,
    const std::optional<QString> &lastError,
    const std::optional<QString> &statusMessage)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return;
    const MovePhase from = m_jobs[*index].manifest.phase;
    MoveManifest manifest = m_jobs[*index].manifest;
    manifest.phase = to;
    manifest.lastError = lastError;
    manifest.statusMessage = statusMessage;
    manifest.updatedAt = QDateTime::currentDateTimeUtc();
    if (to == MovePhase::Done) {
        manifest.completedAt = QDateTime::currentDateTimeUtc();
        manifest.fractionAtLastWrite = 1.0;
    }
    // Journalled before the job goes on: a phase its manifest cannot hold would be lost at the
    // next start, which then acts on an older phase (a copy over a removed source, a wipe of
    // the only copy). Such a job stops here, failed in memory; its file keeps the last phase
    // it could hold. Stops (failed, cancelled, waiting) and the end go through regardless.
    const Result<void, FileError> saved = ManifestStore::shared().save(manifest);
    if (!saved && isActive(to)) {
        log(Source::Phase, u"move manifest could not be saved: "_s + saved.error().description(), jobID);
        transition(jobID,
            MovePhase::Failed,
            MoverTexts::journalFailureMessage(
                manifest.src, ManifestStore::folder(), saved.error().code, saved.error().description()));
        return;
    }
    if (to == MovePhase::Done) {
        if (from != MovePhase::Done && manifest.srcSizeKB > 0) {
            const qint64 bytes = manifest.srcSizeKB * 1024;
            HeartbeatManager &heartbeat = HeartbeatManager::shared();
            heartbeat.recordDataTransferred(bytes);
            const bool fromDrive = isUnder(manifest.src, drivePath());
            TransferEventStore &events = TransferEventStore::shared();
            events.record(manifest.triggerSource == MoveTriggerSource::AutoSync ? TransferService::AutoSync
                                                                                : TransferService::StorageInspector,
                fromDrive ? TransferDirection::In : TransferDirection::Out,
                bytes);
            events.scheduleFlush();
            if (manifest.replaceSourceWithSymlink && !fromDrive) {
                heartbeat.recordStorageSaved(bytes);
            }
            // Local snapshots hold the internal disk's space; a source on another volume frees none.
            if (manifest.replaceSourceWithSymlink && !fromDrive && !Platform::isUnderVolumeRoot(manifest.src))
                postMoveSnapshotThin(bytes, jobID);
        }
    }
    m_lastStatusEmitAt.erase(jobID);
    notePhaseTime(jobID, from, to);
    // A cleanup still running for a job that left cleaningUp (parked, cancelled) began
    // before that: its outcome is discarded, even when the job is back in cleaningUp by then.
    if (from == MovePhase::CleaningUp && to != MovePhase::CleaningUp) {
        if (const auto task = m_cleanupTasks.find(jobID); task != m_cleanupTasks.end())
            task->second->store(true);
    }
    if (isTerminal(to)) {
        m_rsyncStats.erase(jobID);
        m_rsyncCurrentFile.erase(jobID);
    }
    m_jobs[*index].manifest = manifest;
    publish();
    if (to == MovePhase::Failed && from != MovePhase::Failed) {
        if (manifest.triggerSource != MoveTriggerSource::AutoSync) {
            const QString text = MoverTexts::shownFailureMessage(manifest.src, lastError);
            BackgroundJobsStore::shared().recordRun(JobKind::FileMoves, JobOutcome::Failed, text, 0, 0);
            BackgroundJobsStore::shared().recordIssue(JobKind::FileMoves, text, manifest.src);
        }
        noteFailureMet(jobID);
    }
    if (to != MovePhase::Hashing && to != MovePhase::Verifying)
        m_reverify.erase(jobID);
    // Its copy has passed the checks since the drive came back, and is on the drive.
    if (to == MovePhase::CleaningUp || isTerminal(to))
        m_afterLoss.erase(jobID);
    if (to != from) {
        QString line = rawValue(from) + u" → "_s + rawValue(to);
        if (statusMessage)
            line += u" · "_s + *statusMessage;
        if (lastError)
            line += u" · ERROR: "_s + *lastError;
        log(Source::Phase, line, jobID);
    }
    // A cleanup task that goes on after its job left cleaningUp owns the staged copy: it puts it
    // in the original's place whatever the job's phase, and a discard beside that exchange could
    // take the copy before it (the exchange then finds nothing to put in place and the drive's
    // copy goes) or once it has become the folder at home. The task's end sees to what is left.
    // Also when the job was parked on the way (the drive reported gone while the task ran).
    // Read before anything below starts a task of its own for the job.
    const bool cleanupRunsOn = m_cleanupTasks.contains(jobID);
    // Only a partial copy this job wrote itself, on the drive it was meant for, is removed:
    // never after a refusal before the copy, never on another drive at the same path, never
    // once the cleanup has begun (source files may already be links into the copy, or gone),
    // and never after a merge (the destination holds what was there before). An override
    // emptied the destination first, so all there is its own, with links or without.
    if (to == MovePhase::Failed && from != MovePhase::CleaningUp && from != MovePhase::Failed
        && manifest.conflictPolicy == MoveConflictPolicy::Override && existsAt(manifest.finalDst) && isSafeRemovalTarget(manifest.finalDst, true)) {
        const std::optional<QString> current = currentDriveUUID();
        const bool sameDrive =
            manifest.driveUUID && current && *manifest.driveUUID != u"unknown"_s && *current == *manifest.driveUUID;
        if (sameDrive && m_destinationTouched.contains(jobID) && !manifest.cleanupStartedAt) {
            log(Source::Phase, u"Cleaning up partial NVMe destination after failure: "_s + manifest.finalDst, jobID);
            cleanPartialDestination(manifest.finalDst, jobID);
        } else {
            log(Source::Phase, u"Partial destination left in place: "_s + manifest.finalDst, jobID);
        }
    }
    if ((to == MovePhase::Failed || to == MovePhase::Cancelled) && !isTerminal(from) && !cleanupRunsOn)
        discardStaging(manifest);
    // With its rsync ended (else at its exit), the job's temporaries have nothing left to come to.
    if (isTerminal(to) && !m_processes.contains(jobID) && !cleanupRunsOn)
        removeRsyncTemporaries(manifest);
    if (isTerminal(to)) {
        releaseClaimOnceIdle(jobID);
        m_destinationTouched.erase(jobID);
        m_resumed.erase(jobID);
        m_rsyncNoSpace.erase(jobID);
    }
    Q_EMIT jobTransitioned(jobID, from, to);
}

void LocalFolderMover::notePhaseTime(const QUuid &jobID, MovePhase from, MovePhase to)
{
    PhaseClock &clock = m_phaseClocks[jobID];
    if (clock.since.isValid()) {
        const qint64 spent = clock.since.restart();
        if (!clock.spentMs.empty() && clock.spentMs.back().first == from)
            clock.spentMs.back().second += spent;
        else
            clock.spentMs.emplace_back(from, spent);
    } else {
        clock.since.start();
    }
    if (!isTerminal(to))
        return;
    // What this process saw of the move: a resumed one starts at its resume.
    if (to == MovePhase::Done && !clock.spentMs.empty()) {
        QStringList parts;
        for (const auto &[phase, ms] : clock.spentMs)
            parts.append(rawValue(phase) + u' ' + QString::number(double(ms) / 1000.0, 'f', 3) + u" s"_s);
        log(Source::Info, u"time by phase: "_s + parts.join(u", "_s), jobID);
    }
    m_phaseClocks.erase(jobID);
}

void LocalFolderMover::discardStaging(const MoveManifest &manifest)
{
    const std::optional<QString> staging = MoveBackStaging::stagingOf(manifest, drivePath());
    if (!staging || !existsAt(*staging))
        return;
    log(Source::Phase, u"Removing the unfinished move-back copy at "_s + *staging, manifest.id);
    QThreadPool::globalInstance()->start(
        [staging = *staging, original = manifest.finalDst, rm = PlatformTools::path(Tool::Rm)] {
            MoveBackStaging::discard(staging, original, rm);
        });
}

void LocalFolderMover::releaseClaimOnceIdle(const QUuid &jobID)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if ((index && !isTerminal(m_jobs[*index].manifest.phase)) || m_processes.contains(jobID)
        || m_cleanupTasks.contains(jobID))
        return;
    m_claims.release(jobID);
}

void LocalFolderMover::removeRsyncTemporaries(const MoveManifest &manifest)
{
    if (manifest.rsyncTempInode)
        QThreadPool::globalInstance()->start([manifest] { RsyncTempFolder::remove(manifest); });
}

void LocalFolderMover::setStatusMessage(const QUuid &jobID, const QString &message, bool force)
{
    if (!force) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto last = m_lastStatusEmitAt.find(jobID);
        if (last != m_lastStatusEmitAt.end() && last->second.msecsTo(now) < kStatusThrottleSeconds * 1000)
            return;
        m_lastStatusEmitAt[jobID] = now;
    }
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return;
    m_jobs[*index].manifest.statusMessage = message;
    publish();
}

void LocalFolderMover::recordMoveSuccess(const QUuid &jobID)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found || found->manifest.triggerSource == MoveTriggerSource::AutoSync)
        return;
    // A move back starts on the drive; its record says where the folder went.
    const bool fromDrive = isUnder(found->manifest.src, drivePath());
    BackgroundJobsStore::shared().recordRun(JobKind::FileMoves,
        JobOutcome::Ok,
        u"Moved “"_s + lastComponent(found->manifest.src)
            + (fromDrive ? u"” back to this Mac."_s : u"” to your fast drive."_s),
        1,
        found->manifest.srcSizeKB * 1024);
}

void LocalFolderMover::forgetJob(const QUuid &id)
{
    const std::optional<MoveJob> found = job(id);
    if (found && !isTerminal(found->manifest.phase))
        return;
    ManifestStore::shared().remove(id);
    if (found) {
        std::erase_if(m_jobs, [&](const MoveJob &job) { return job.id() == id; });
        publish();
    }
}

void LocalFolderMover::cancel(const QUuid &jobID)
{
    // Its exit is still handled: it clears the entry and finds the job no longer copying.
    if (const auto process = m_processes.find(jobID); process != m_processes.end() && process->second->isRunning())
        process->second->terminate();
    // A running overwrite wipe is left to finish; it then starts no rsync for this job.
    for (auto *tasks : { &m_hashingTasks, &m_verifyTasks }) {
        if (const auto task = tasks->find(jobID); task != tasks->end()) {
            task->second->store(true);
            tasks->erase(task);
        }
    }
    // A cleanup goes on to its end (a move back's exchange is one step, the removal of the copy
    // cannot be taken back): its entry stays until then, so nothing else touches what it holds.
    if (const auto task = m_cleanupTasks.find(jobID); task != m_cleanupTasks.end())
        task->second->store(true);
    const std::optional<MoveJob> found = job(jobID);
    if (found && !isTerminal(found->manifest.phase))
        transition(jobID, MovePhase::Cancelled, u"Cancelled by user."_s);
    scheduleWork();
}

bool LocalFolderMover::hasActiveJobs() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const MoveJob &job) { return isActive(job.manifest.phase); });
}

std::optional<RsyncProgressInfo> LocalFolderMover::rsyncStats(const QUuid &jobID) const
{
    const auto found = m_rsyncStats.find(jobID);
    if (found == m_rsyncStats.end())
        return std::nullopt;
    return found->second;
}

std::optional<QString> LocalFolderMover::rsyncCurrentFile(const QUuid &jobID) const
{
    const auto found = m_rsyncCurrentFile.find(jobID);
    if (found == m_rsyncCurrentFile.end())
        return std::nullopt;
    return found->second;
}

bool LocalFolderMover::isSymlink(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<QString> LocalFolderMover::symlinkDestination(const QString &path)
{
    // readlink fails on anything but a link: no separate test needed, which matters to walks
    // over many links.
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, PATH_MAX);
    if (length <= 0)
        return std::nullopt;
    const QString target = QFile::decodeName(QByteArray(buffer, length));
    if (target.startsWith(u'/'))
        return standardizedPath(target);
    return standardizedPath(QFileInfo(path).path() + u'/' + target);
}

bool LocalFolderMover::samePath(const QString &a, const QString &b)
{
    return standardizedPath(a) == standardizedPath(b);
}

void LocalFolderMover::fail(const QUuid &jobID, const QString &text)
{
    transition(jobID, MovePhase::Failed, text);
    scheduleWork();
}

void LocalFolderMover::wait(const QUuid &jobID, const QString &text)
{
    transition(jobID, MovePhase::WaitingForDrive, text);
    scheduleWork();
}

bool LocalFolderMover::journal(const QUuid &jobID)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found)
        return false;
    const Result<void, FileError> saved = ManifestStore::shared().save(found->manifest);
    if (saved)
        return true;
    log(Source::Phase, u"move manifest could not be saved: "_s + saved.error().description(), jobID);
    fail(jobID,
        MoverTexts::journalFailureMessage(
            found->manifest.src, ManifestStore::folder(), saved.error().code, saved.error().description()));
    return false;
}

std::optional<QString> LocalFolderMover::sourceProblem(const MoveManifest &manifest)
{
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(manifest.src).constData(), &facts) != 0)
        return std::nullopt;
    // A single file the cleanup itself replaced by its link into the copy is its own work.
    const bool ownLink = S_ISLNK(facts.st_mode) && manifest.cleanupStartedAt && manifest.replaceSourceWithSymlink
        && symlinkDestination(manifest.src) && samePath(*symlinkDestination(manifest.src), manifest.finalDst);
    if (ownLink)
        return std::nullopt;
    const bool link = S_ISLNK(facts.st_mode);
    // A source on the drive (a move back) may come back under another device number once the
    // drive is plugged in again; its inode still tells its folder apart.
    const bool sameDeviceExpected = !isUnder(manifest.src, drivePath());
    const bool replaced =
        (sameDeviceExpected && manifest.srcDevice && *manifest.srcDevice != static_cast<qint64>(facts.st_dev))
        || (manifest.srcInode && *manifest.srcInode != static_cast<qint64>(facts.st_ino));
    if (!link && !replaced)
        return std::nullopt;
    return u"The original at "_s + manifest.src + u" is no longer the folder this move started with ("_s
        + (link ? u"it is now a link"_s : u"another folder was put in its place"_s)
        + u"), so it was left alone. Any copy made so far is kept at "_s + manifest.finalDst + u"."_s;
}

bool LocalFolderMover::recopyAfterChange(const QUuid &jobID)
{
    if (m_reverify.erase(jobID) == 0)
        return false;
    log(Source::Phase, u"the original changed since it was copied: copying again"_s, jobID);
    transition(jobID, MovePhase::Copying, std::nullopt, kChangedSinceCopyStatus);
    return true;
}

void LocalFolderMover::handleAppTermination()
{
    // The manifests already hold each job's phase; the copies are stopped and run again
    // over what reached the drive at the next start, and hashing starts over.
    for (auto &[id, task] : m_hashingTasks)
        task->store(true);
    // Called from the destructor after the application is gone (it was destroyed without its
    // event loop's end), a copy's thread no longer hears its rsync end: waiting for it would
    // only run out the bounds. The copy's own destruction then kills rsync at once.
    const bool endsAreHeard = QCoreApplication::instance() != nullptr;
    for (auto &[id, process] : m_processes) {
        process->disconnect(this);
        process->terminate();
        if (endsAreHeard && !process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(1000);
        }
        log(Source::Info, u"rsync stopped at quit"_s, id);
    }
    m_processes.clear();
    m_stoppedCopies.clear();
}
