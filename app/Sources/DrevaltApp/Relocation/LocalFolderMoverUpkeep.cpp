// The mover's upkeep: the manifest folder's migrations and retention, a waiting job's return,
// earlier failures turned into issues, and the move back of a finished move.
#include "Relocation/LocalFolderMover.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"
#include "Relocation/ManifestAcceptance.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveBackStaging.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverShared.h"
#include "Foundation/SnapshotManager.h"
#include "Relocation/MoverTexts.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

using namespace MoverShared;

namespace
{

// Something is at the path with links followed: a link whose target is gone is nothing.
bool resolvesAt(const QString &path)
{
    struct stat info {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// The path without its last component ("/" for a top-level path, empty for a bare name).
QString parentOf(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? u"/"_s : path.left(slash);
}

// A migration marker: an empty file whose existence alone counts. Failures are ignored.
void writeMarker(const QString &marker)
{
    QDir().mkpath(QFileInfo(marker).path());
    QFile file(marker);
    (void)file.open(QIODevice::WriteOnly);
}

QString backfillMarker()
{
    return stateURL(u".migrations/jobinsights-backfill-v1.done"_s);
}

} // namespace

void LocalFolderMover::migratePruneAutoSyncFailures()
{
    const QString marker = stateURL(u".migrations/prune-autosync-failures-v1.done"_s);
    if (existsAt(marker))
        return;
    const QString folder = stateURL(u"folder-moves"_s);
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        writeMarker(marker);
        return;
    }
    const QString backup = stateURL(u"folder-moves-backup-"_s + QString::number(QDateTime::currentSecsSinceEpoch()));
    int count = 0;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s))
            continue;
        if (count >= 50000)
            break;
        const Result<QByteArray, FileError> bytes = StoreFileReader::read(folder + u'/' + name);
        if (!bytes)
            continue;
        const std::optional<MoveManifest> manifest = MoveManifest::decode(bytes.value());
        if (!manifest || manifest->phase != MovePhase::Failed || manifest->triggerSource != MoveTriggerSource::AutoSync)
            continue;
        if (count == 0)
            QDir().mkpath(backup);
        QFile::rename(folder + u'/' + name, backup + u'/' + name);
        ++count;
    }
    writeMarker(marker);
    if (count >= 1) {
        log(Source::Info,
            u"Cleared "_s + QString::number(count) + u" stale auto-sync failure record"_s
                + (count == 1 ? u""_s : u"s"_s) + u" (backed up to "_s + backup + u")."_s);
    }
}

bool LocalFolderMover::canResume(const QUuid &jobID)
{
    const std::optional<MoveJob> found = job(jobID);
    if (!found || found->manifest.phase != MovePhase::WaitingForDrive)
        return false;
    const MoveManifest &manifest = found->manifest;
    // A bare mount point stays behind as a folder, so a parent on the drive is there only
    // while the drive is mounted; the copy's preparation creates the parent itself.
    const QString drive = drivePath();
    const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive);
    if (onDrive ? !Platform::isDrivePresent(drive) : !existsAt(manifest.dstParent))
        return false;
    // A move back copies from the drive: it waits for the drive as well.
    if (isUnder(manifest.src, drive) && !Platform::isDrivePresent(drive))
        return false;
    // Once the cleanup has begun the copy may be the only whole one: without it, it waits.
    if (manifest.cleanupStartedAt && !existsAt(manifest.finalDst) && !existsAt(MoveBackStaging::copyTarget(manifest)))
        return false;
    if (!manifest.driveUUID)
        return true;
    const std::optional<QString> current = currentDriveUUID();
    if (current && *current == *manifest.driveUUID)
        return true;
    if (!current && driveMarkerFailsToRead())
        return false;
    transition(jobID,
        MovePhase::Failed,
        u"Destination drive's volume UUID doesn't match the manifest (started against "_s + *manifest.driveUUID
            + u", currently mounted "_s + current.value_or(u"unknown"_s) + u"). Refusing to resume."_s);
    return false;
}

bool LocalFolderMover::copyGoneFromPresentDrive(const MoveManifest &manifest)
{
    if (manifest.cleanupStartedAt || existsAt(manifest.finalDst) || existsAt(MoveBackStaging::copyTarget(manifest)))
        return false;
    const QString drive = drivePath();
    const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive) || isUnder(manifest.src, drive);
    return onDrive ? Platform::isDrivePresent(drive) : existsAt(manifest.dstParent);
}

void LocalFolderMover::noteFailureMet(const QUuid &jobID)
{
    m_failuresMet.insert(jobID);
    // Once this start has looked for earlier failures, every failed record from here on is
    // one a mover met as it happened: none is left for the backfill, at a later load or start.
    const QString marker = backfillMarker();
    if (m_backfillChecked && !existsAt(marker))
        writeMarker(marker);
}

void LocalFolderMover::backfillJobInsights(const std::vector<MoveManifest> &manifests)
{
    const QString marker = backfillMarker();
    if (m_backfillRunning || existsAt(marker))
        return;
    m_backfillChecked = true;
    // A failure this process met was recorded (or, for auto-sync, deliberately not) when it
    // happened; taken again here it would count twice.
    std::vector<MoveManifest> failed;
    std::copy_if(manifests.begin(), manifests.end(), std::back_inserter(failed), [this](const MoveManifest &manifest) {
        return manifest.phase == MovePhase::Failed && !m_failuresMet.contains(manifest.id);
    });
    // Without an earlier failed move nothing is marked and the check repeats at the next load,
    // unless this process has met one of its own: every failed record is then one a mover met.
    if (failed.empty()) {
        if (!m_failuresMet.empty())
            writeMarker(marker);
        return;
    }
    m_backfillRunning = true;
    QPointer<LocalFolderMover> self(this);
    const auto record = [self, failed = std::move(failed), marker] {
        BackgroundJobsStore &store = BackgroundJobsStore::shared();
        std::vector<JobKind> kinds;
        for (const MoveManifest &manifest : failed) {
            const JobKind kind =
                manifest.triggerSource == MoveTriggerSource::AutoSync ? JobKind::AutoSync : JobKind::FileMoves;
            store.recordIssue(kind, MoverTexts::shownFailureMessage(manifest.src, manifest.lastError), manifest.src);
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
                kinds.push_back(kind);
        }
        for (const JobKind kind : kinds) {
            store.recordRun(kind,
                JobOutcome::Failed,
                u"Some earlier moves didn't finish — open an item below for the details."_s,
                0,
                0);
        }
        writeMarker(marker);
        if (self) {
            self->m_backfillRunning = false;
            Q_EMIT self->jobInsightsBackfilled();
        }
    };
    // No issue is recorded before the store has read its files.
    BackgroundJobsStore &store = BackgroundJobsStore::shared();
    if (store.initialLoadComplete())
        QTimer::singleShot(0, &store, record);
    else
        thenWhileAlive(store.load(), &store, record);
}

void LocalFolderMover::pruneManifests()
{
    QPointer<LocalFolderMover> self(this);
    const QString folder = ManifestStore::folder();
    QThreadPool::globalInstance()->start([self, folder] {
        // Only terminal manifests go, so the main thread's saves of active jobs are safe.
        const int removed = ManifestStore::prune(folder, kKeepTerminalManifests);
        if (removed > 0)
            SystemLog::write(
                u"Velmora: pruned "_s + QString::number(removed) + u" old terminal move manifests (retention)"_s);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, removed] {
                if (self)
                    Q_EMIT self->manifestsPruned(removed);
            },
            Qt::QueuedConnection);
    });
}

std::optional<QString> LocalFolderMover::moveBack(const MoveManifest &manifest, std::optional<QUuid> *queued)
{
    if (manifest.phase != MovePhase::Done)
        return u"Only completed moves can be reverted (phase is "_s + rawValue(manifest.phase) + u")."_s;
    if (resolvesAt(manifest.src))
        return u"Something already exists at the original source path "_s + manifest.src
            + u". Move or delete it before reverting."_s;
    if (!resolvesAt(manifest.finalDst))
        return u"The destination "_s + manifest.finalDst + u" is gone — nothing to revert from."_s;
    if (manifest.driveUUID) {
        // An unreadable current UUID does not refuse.
        const std::optional<QString> current = currentDriveUUID();
        if (current && *current != *manifest.driveUUID)
            return u"Destination drive UUID has changed ("_s + *manifest.driveUUID + u" vs "_s + *current
                + u"). Refusing to revert across a drive swap."_s;
    }
    const QString parent = parentOf(manifest.src);
    if (parent.isEmpty() || !resolvesAt(parent))
        return u"The original parent directory "_s + parent + u" no longer exists. Recreate it or revert manually."_s;
    // The reverse move removes the copy once it is back: only a copy this computer's folder
    // on the drive holds, of a source the record names as a move would.
    if (const std::optional<QString> refusal = manifestRefusal(manifest))
        return refusal;
    const std::optional<QUuid> job =
        enqueue(manifest.finalDst, parent, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    if (queued)
        *queued = job;
    return std::nullopt;
}

void LocalFolderMover::postMoveSnapshotThin(qint64 bytes, const QUuid &jobID)
{
    // Only logged: the job is done whatever the thinning does.
    SnapshotManager::shared().thinLocalSnapshots(bytes, 4, this, [jobID](const SnapshotManager::ThinResult &result) {
        if (result)
            log(Source::Phase, u"Post-move snapshot thin OK: "_s + result.value().trimmed(), jobID);
        else
            log(Source::Phase, u"Post-move snapshot thin failed (non-fatal): "_s + result.error().message().trimmed(), jobID);
    });
}
