/*
 * Holds the list of relocated folders in memory, sends a folder's copy back through the mover and
 * clears away broken entries. refresh reads the manifests and scans on a pool thread; publish then
 * swaps the result in on the main thread and tells listeners. moveBack ends by noting which job
 * belongs to which item, and handleJobs settles that note as the mover's job list changes.
 * Manifests are removed before a rescan, because a scan starts from what is on disk.
 */
#include "Relocation/RelocatedItemsStore.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/VolumeMeasurement.h"
#include "Platform/AppBus.h"
#include "Platform/Formatters.h"
#include "Platform/PlatformTools.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverJobsFollower.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverShared.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;

const QString RelocatedItemsStore::kStateChangedNotification = u"Velmora.relocationStateChanged"_s;

namespace
{

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// True only when something exists at the end of the path: stat follows links, so a link whose
// target is gone, such as one into an unmounted drive, counts as absent.
bool resolves(const QString &path)
{
    struct stat info {
    };
    return ::stat(encoded(path).constData(), &info) == 0;
}

bool isLinkAt(const QString &path)
{
    struct stat info {
    };
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an
// empty string, which moveBack treats as a missing parent.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? (slash == 0 ? u"/"_s : QString()) : path.left(slash);
}

// The path with every link resolved; none when some part of it is not there.
std::optional<QString> resolvedPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(encoded(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

// The copy may go only when it is a tree this computer's folder on the drive really holds:
// the guard judges the path as written, and a link among its folders (planted, or left by a
// user) could make that text name a tree anywhere else.
bool mayRemoveCopy(const QString &finalDst)
{
    if (!isInPerMacFolder(finalDst) || !isSafeRemovalTarget(finalDst, true))
        return false;
    const std::optional<QString> folder = resolvedPath(currentPerMacFolder());
    // The parent is resolved rather than the copy, so a link standing at finalDst is judged by
    // where it lies and not by its target.
    const std::optional<QString> parent = resolvedPath(parentOf(standardizedPath(finalDst)));
    // The added slash keeps a sibling out: with the folder /Volumes/D/mac, the parent
    // /Volumes/D/mac2 shares the prefix but is not inside. If either path cannot be resolved, the
    // answer is no.
    return folder && parent && (*parent == *folder || parent->startsWith(*folder + u'/'));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString RelocatedItemsStore::MoveBackError::message() const
{
    const ByteCountFormatter &bytes = Formatters::sharedByteCountFormatter();
    switch (kind) {
    case Kind::InsufficientSpace:
        return u"Not enough space on the internal disk to move this back. Need "_s + bytes.string(need) + u", have "_s
            + bytes.string(have) + u"."_s;
    case Kind::ParentMissing:
        return u"The original parent folder doesn't exist anymore: "_s + path
            + u". The Move Files window can place the data anywhere you'd like — open it instead."_s;
    case Kind::SymlinkRemovalFailed:
        return u"Couldn't remove the existing symlink at "_s + path + u"."_s;
    case Kind::DriveCopyInaccessible:
        return u"The NVMe copy at "_s + path + u" isn't accessible. Make sure the drive is mounted."_s;
    case Kind::RsyncUnavailable:
        return u"GNU rsync 3.x isn't available. Reinstall Velmora (the rsync binary ships inside the app bundle)."_s;
    }
    return {};
}

QString RelocatedItemsStore::DeleteError::message() const
{
    switch (kind) {
    case Kind::StepsFailed:
        return u"Some cleanup steps failed: "_s + failures;
    case Kind::NotBroken:
        return u"Delete is only available for broken relocations (orphaned, missing, or empty)."_s;
    }
    return {};
}

// Built on first use with the application object as parent, which then deletes it; the application
// must exist before the first call, and no call may follow its end.
RelocatedItemsStore &RelocatedItemsStore::shared()
{
    static RelocatedItemsStore *store = new RelocatedItemsStore(
        &LocalFolderMover::shared(), AutoSyncManager::shared(), QCoreApplication::instance());
    return *store;
}

RelocatedItemsStore::RelocatedItemsStore(LocalFolderMover *mover, AutoSyncManager &autoSync, QObject *parent)
    : QObject(parent)
    , m_mover(mover)
    , m_autoSync(autoSync)
{
    if (mover) {
        m_jobsObserver = new MoverJobsFollower(*mover, this);
        connect(m_jobsObserver, &MoverJobsFollower::delivered, this, &RelocatedItemsStore::handleJobs);
        // What was there before: a job finished then is no news.
        for (const MoveJob &job : mover->jobs())
            m_jobPhases.emplace(job.id(), job.manifest.phase);
    }
}

RelocatedItemsStore::~RelocatedItemsStore() = default;

const std::vector<RelocatedItem> &RelocatedItemsStore::items() const
{
    return m_items;
}

const std::set<QUuid> &RelocatedItemsStore::moveBackInProgress() const
{
    return m_moveBackInProgress;
}

const ScanDiagnostic &RelocatedItemsStore::lastScanDiagnostic() const
{
    return m_lastScanDiagnostic;
}

bool RelocatedItemsStore::isRefreshing() const
{
    return m_isRefreshing;
}

void RelocatedItemsStore::refresh()
{
    if (m_isRefreshing)
        return;
    m_isRefreshing = true;
    Q_EMIT refreshingChanged(true);
    const QString folder = QDir::homePath() + u"/.velmora/state/folder-moves"_s;
    QPointer<RelocatedItemsStore> self(this);
    QThreadPool::globalInstance()->start([self, folder] {
        if (!self)
            return;
        std::vector<MoveManifest> candidates;
        // Unfinished moves, moves that left no link in place of the source and moves triggered by
        // something other than the user are not candidates.
        for (MoveManifest &m : ManifestStore::loadAll(folder)) {
            if (m.phase == MovePhase::Done && m.replaceSourceWithSymlink
                && m.triggerSource == MoveTriggerSource::UserMove)
                candidates.push_back(std::move(m));
        }
        ScanResult result = scan(candidates);
        // Queued to the application object rather than to the store, so the call runs on the main
        // thread even if the store has gone meanwhile; self is tested there again.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result)]() mutable {
                if (self)
                    self->publish(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void RelocatedItemsStore::publish(ScanResult result)
{
    m_items = std::move(result.items);
    m_lastScanDiagnostic = result.diagnostic;
    m_isRefreshing = false;
    Q_EMIT itemsChanged();
    Q_EMIT refreshingChanged(false);
    if (std::exchange(m_rescanWhenPublished, false))
        refresh();
}

// insert reports whether the id was new and erase how many went, so marking twice or clearing an
// id that is not there emits no signal.
void RelocatedItemsStore::setInProgress(const QUuid &id, bool running)
{
    const bool changed = running ? m_moveBackInProgress.insert(id).second : m_moveBackInProgress.erase(id) > 0;
    if (changed)
        Q_EMIT moveBackInProgressChanged();
}

// The checks change nothing on disk, so a failure before the unlink leaves the item as it was. A
// returned id means only that the mover took the job; the outcome arrives through handleJobs.
Result<QUuid, RelocatedItemsStore::MoveBackError> RelocatedItemsStore::moveBack(
    const RelocatedItem &item, bool force, std::optional<qint64> availableBytes)
{
    using Kind = MoveBackError::Kind;
    using Failure = Result<QUuid, MoveBackError>;
    const MoveManifest &m = item.manifest;
    if (item.integrity == Integrity::Missing)
        return Failure::failure({ Kind::DriveCopyInaccessible, 0, 0, m.finalDst });
    if (item.integrity == Integrity::Empty)
        return Failure::failure({ Kind::DriveCopyInaccessible, 0, 0, m.finalDst + u" (empty)"_s });
    if (!RsyncSupport::current())
        return Failure::failure({ Kind::RsyncUnavailable });
    // The verdict dates from an earlier scan and the drive may have been unmounted since, so the
    // copy is looked up again.
    if (!resolves(m.finalDst))
        return Failure::failure({ Kind::DriveCopyInaccessible, 0, 0, m.finalDst });
    const QString parent = parentOf(m.src);
    if (parent.isEmpty() || !resolves(parent))
        return Failure::failure({ Kind::ParentMissing, 0, 0, parent });

    // A figure from the caller replaces the measurement. If neither gives one, the space check is
    // skipped and the move goes ahead.
    std::optional<qint64> free = availableBytes;
    if (!free) {
        if (const std::optional<VolumeMeasurement> measured = VolumeMeasurement::measure(parent))
            free = measured->freeBytes;
    }
    const qint64 size = m.srcSizeKB * 1024;
    // A tenth is added as headroom: srcSizeKB 1000 is 1,024,000 bytes, so 1,126,400 must be free,
    // and exactly that much is enough.
    const qint64 need = size + size / 10;
    if (free && *free < need)
        return Failure::failure({ Kind::InsufficientSpace, need, *free, {} });

    // The link goes before the mover is asked and stays gone if a later step fails: the copy
    // back lands where it was.
    if (isLinkAt(m.src) && ::unlink(encoded(m.src).constData()) != 0)
        return Failure::failure({ Kind::SymlinkRemovalFailed, 0, 0, m.src });

    setInProgress(item.id(), true);
    // force picks Merge over MergeKeepNewer. The copy on the drive is the source here and the old
    // parent the destination, the reverse of the first move.
    const std::optional<QUuid> job = m_mover ? m_mover->enqueue(m.finalDst,
                                         parent,
                                         force ? MoveConflictPolicy::Merge : MoveConflictPolicy::MergeKeepNewer,
                                         false,
                                         MoveTriggerSource::UserMove)
                                             : std::nullopt;
    if (!job) {
        setInProgress(item.id(), false);
        return Failure::failure({ Kind::DriveCopyInaccessible, 0, 0, m.finalDst });
    }
    m_reverseJobMap[*job] = item.id();
    return *job;
}

// Works in two passes: the first compares phases with the last delivery to spot newly finished
// jobs, the second settles the move backs started here.
void RelocatedItemsStore::handleJobs(const std::vector<MoveJob> &jobs)
{
    // A move that finished while watched changed the inventory whoever started it (a move back
    // of a restore point's rollback, a move to the drive): the list follows at once.
    // Deliveries are throttled, so a short move may be first seen done.
    bool finished = false;
    std::map<QUuid, MovePhase> phases;
    for (const MoveJob &job : jobs) {
        const auto before = m_jobPhases.find(job.id());
        // A job last seen in another phase, or never seen, that is now Done counts once; on the
        // next delivery its stored phase is Done already and it is passed over.
        const bool newlyDone = before == m_jobPhases.end() || before->second != MovePhase::Done;
        // Move backs started here are left to the second pass, which rescans for them after their
        // manifests are removed.
        if (job.manifest.phase == MovePhase::Done && newlyDone && !m_reverseJobMap.count(job.id()))
            finished = true;
        phases.emplace(job.id(), job.manifest.phase);
    }
    m_jobPhases = std::move(phases);
    if (finished) {
        // A scan under way may have read the disk before the move ended: one more after it.
        m_rescanWhenPublished = m_isRefreshing;
        refresh();
    }
    if (m_reverseJobMap.empty())
        return;
    // Unfinished entries are collected in a new map, since erasing the current entry inside the
    // loop would invalidate its iterator.
    std::map<QUuid, QUuid> running;
    for (const auto &[jobID, itemID] : m_reverseJobMap) {
        const auto found =
            std::find_if(jobs.begin(), jobs.end(), [&, id = jobID](const MoveJob &job) { return job.id() == id; });
        // A job that is no longer listed has no known outcome: the mark goes, but manifests and
        // list are left alone.
        if (found == jobs.end()) {
            setInProgress(itemID, false);
            continue;
        }
        switch (found->manifest.phase) {
        case MovePhase::Done:
            // A walk item has no manifest file: its removal fails quietly.
            ManifestStore::shared().remove(itemID);
            // Both manifests go before the rescan: the item's could otherwise make it a candidate
            // again although its data has been moved back.
            ManifestStore::shared().remove(jobID);
            refresh();
            AppBus::shared().post(kStateChangedNotification);
            setInProgress(itemID, false);
            break;
        case MovePhase::Cancelled:
        case MovePhase::Failed:
            setInProgress(itemID, false);
            break;
        default:
            running.emplace(jobID, itemID);
            break;
        }
    }
    m_reverseJobMap = std::move(running);
}

// Later steps run even if an earlier one failed, and the failures are collected as text, so one
// stubborn path does not keep the rest from being cleaned up.
Result<void, RelocatedItemsStore::DeleteError> RelocatedItemsStore::deleteBroken(const RelocatedItem &item)
{
    if (!item.isBroken())
        return Result<void, DeleteError>::failure({ DeleteError::Kind::NotBroken, {} });
    const MoveManifest &m = item.manifest;
    QStringList failures;

    if (resolves(m.finalDst)) {
        if (!mayRemoveCopy(m.finalDst)) {
            MoverLog::shared().append(MoverLogLine::Source::Cleanup,
                u"deleteBroken: REFUSED to remove "_s + m.finalDst + u" — not under the managed root"_s);
            failures.append(u"NVMe path ("_s + m.finalDst + u"): refused — not under the managed root"_s);
        } else if (isLinkAt(m.finalDst)) {
            // A link there goes alone; what it points at is not this copy.
            if (::unlink(encoded(m.finalDst).constData()) != 0)
                failures.append(u"NVMe path ("_s + m.finalDst + u"): "_s + errnoText(errno));
        } else {
            const int status =
                LocalFolderMover::runToolAndWait(PlatformTools::path(Tool::Rm), { u"-rf"_s, u"--"_s, m.finalDst });
            // The path must be gone as well: a zero status with something still there counts as a
            // failure.
            if (status != 0 || MoverShared::existsAt(m.finalDst))
                failures.append(
                    u"NVMe path ("_s + m.finalDst + u"): rm exited with status "_s + QString::number(status));
        }
    }

    struct stat info {
    };
    // Only a link is removed at the source. A real folder there holds data and stays, and an empty
    // spot is no failure.
    if (::lstat(encoded(m.src).constData(), &info) == 0 && S_ISLNK(info.st_mode)
        && ::unlink(encoded(m.src).constData()) != 0)
        failures.append(u"Source symlink ("_s + m.src + u"): "_s + errnoText(errno));

    ManifestStore::shared().remove(item.id());
    if (const std::optional<AutoSyncPolicy> policy = m_autoSync.policy(m.src)) {
        m_autoSync.removePolicies(policy->id);
        m_autoSync.deleteStoredPolicy(policy->id);
    }
    refresh();
    AppBus::shared().post(kStateChangedNotification);
    if (!failures.isEmpty())
        return Result<void, DeleteError>::failure({ DeleteError::Kind::StepsFailed, failures.join(u"; "_s) });
    return {};
}
