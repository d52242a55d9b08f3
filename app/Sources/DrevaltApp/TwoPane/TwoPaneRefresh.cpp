// What makes the panes list again by themselves (the mover's jobs, the sync jobs, a remote's
// new bucket), and the cloud transfers that the window queues itself.

#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "Cloud/RcloneClient.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Relocation/LocalFolderMover.h"
#include "Cloud/SyncJob.h"
#include "Transfers/SyncManager.h"
#include "TwoPane/TwoPaneWindowModel.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace
{

// Turns job changes into pane reloads, and queues one cloud move per selected item. Jobs queued
// here are watched in one map and all other sync jobs in a second, so the two kinds get different
// handling. Each watcher ends by erasing its map entry, and deliveries still in the event queue
// check that entry before they act. Reload requests meet in a single delayed slot, which merges
// them into one reload per pane.
constexpr std::chrono::milliseconds kAfterMoverChange { 800 };
constexpr std::chrono::milliseconds kAfterSyncJob { 400 };
// Counted in QString's UTF-16 units, not in characters as seen.
constexpr qsizetype kFailureTextLength = 180;

// Calls `deliver` with the job's state now and at every change, each on the main loop, while
// the returned connection lives.
QMetaObject::Connection twoPaneWatchState(
    const std::shared_ptr<SyncJob> &job, QObject *context, std::function<void(const SyncJob &)> deliver)
{
    // The connection belongs to the job, so a shared pointer captured in its handler would make
    // the job keep itself alive for good. The weak pointer lets it go, and a delivery that comes
    // too late finds nothing.
    const std::weak_ptr<SyncJob> weak = job;
    QMetaObject::Connection connection =
        QObject::connect(job.get(), &SyncJob::stateChanged, context, [weak, deliver] {
            if (const std::shared_ptr<SyncJob> alive = weak.lock())
                deliver(*alive);
        }, Qt::QueuedConnection);
    // The first report is queued rather than called directly, because callers store the returned
    // connection in their map only after this function returns, and their handlers ignore jobs
    // that aren't in the map. Disconnecting doesn't recall this call, which is a second reason for
    // that check.
    QMetaObject::invokeMethod(context, [weak, deliver] {
        if (const std::shared_ptr<SyncJob> alive = weak.lock())
            deliver(*alive);
    }, Qt::QueuedConnection);
    return connection;
}

} // namespace

// Done counts as active, so the end of a move still brings a reload that shows its result. Phases
// not named here cause none.
void TwoPaneWindowModel::moverJobsChanged(const std::vector<MoveJob> &jobs)
{
    pruneFinishedMoves(jobs);
    const bool active = std::any_of(jobs.begin(), jobs.end(), [](const MoveJob &job) {
        switch (job.manifest.phase) {
        case MovePhase::Copying:
        case MovePhase::Hashing:
        case MovePhase::Verifying:
        case MovePhase::CleaningUp:
        case MovePhase::Done:
            return true;
        default:
            return false;
        }
    });
    if (active)
        reloadBothPanesAfter(kAfterMoverChange);
}

void TwoPaneWindowModel::pruneFinishedMoves(const std::vector<MoveJob> &jobs)
{
    for (const MoveJob &job : jobs) {
        if (job.manifest.phase != MovePhase::Done)
            continue;
        const QFileInfo source(job.manifest.src);
        const QString name = source.fileName();
        // Cuts the name and the slash before it: "/a/b/c.txt" has 10 characters and "c.txt" 5, so
        // the first 4 remain, "/a/b". The pane paths are compared with this text exactly.
        const QString parent = job.manifest.src.left(job.manifest.src.size() - name.size() - 1);
        if (parent == m_leftPath)
            setSelected(false, name, Side::Left);
        else if (parent == m_rightPath)
            setSelected(false, name, Side::Right);
    }
}

// Brings the watchers in line with the job list: new jobs gain one, and jobs no longer listed lose
// theirs. Jobs in cloudJobWatchers are passed over, as they have their own handler.
void TwoPaneWindowModel::syncJobsChanged(const QList<std::shared_ptr<SyncJob>> &jobs)
{
    QSet<QUuid> listed;
    for (const std::shared_ptr<SyncJob> &job : jobs) {
        listed.insert(job->id);
        if (!cloudJobWatchers.contains(job->id) && !syncJobWatchers.contains(job->id))
            watchSyncJob(job);
    }
    for (auto it = syncJobWatchers.begin(); it != syncJobWatchers.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        disconnect(it.value());
        // erase() returns the following entry, so the iterator is advanced only for entries that
        // are kept.
        it = syncJobWatchers.erase(it);
    }
}

void TwoPaneWindowModel::watchSyncJob(const std::shared_ptr<SyncJob> &job)
{
    const QUuid id = job->id;
    syncJobWatchers.insert(id, twoPaneWatchState(job, this, [this, id](const SyncJob &watched) {
        // A delivery queued before the watch ended is dropped.
        if (syncJobWatchers.contains(id))
            syncJobStateChanged(watched.state(), watched);
    }));
}

// A job cancelled after 3 files has changed folders and counts; one cancelled at 0 doesn't. A
// failed job doesn't count, whatever it had transferred.
bool TwoPaneWindowModel::jobChangedFiles(JobState state, const SyncJob &job)
{
    return state == JobState::Completed || (state == JobState::Canceled && job.progress().filesTransferred > 0);
}

void TwoPaneWindowModel::syncJobStateChanged(JobState state, const SyncJob &job)
{
    // The id is copied, and the entry is looked up again at the time of the call, so ending a
    // watch that is already gone does no harm.
    const auto endWatch = [this, id = job.id] {
        if (auto found = syncJobWatchers.find(id); found != syncJobWatchers.end()) {
            disconnect(found.value());
            syncJobWatchers.erase(found);
        }
    };
    if (jobChangedFiles(state, job)) {
        const bool left = paneShows(Side::Left, job.source) || paneShows(Side::Left, job.destination);
        // Either end of the job can make a pane stale, since a move empties one folder and fills
        // another. The destination is tested for the right pane only if the source didn't already
        // settle it.
        if (paneShows(Side::Right, job.source)) {
            scheduleReload(left, true);
        } else {
            const bool right = paneShows(Side::Right, job.destination);
            if (left || right)
                scheduleReload(left, right);
        }
        endWatch();
    } else if (state == JobState::Failed || state == JobState::Canceled) {
        endWatch();
    }
}

// True for the pane's own folder and for items directly in it. A pane at "/a/b" shows "/a/b" and
// "/a/b/c" but not "/a/b/c/d". The comparison is exact text, and an empty path matches nothing.
bool TwoPaneWindowModel::paneShows(Side side, const QString &path) const
{
    const QString &folder = paneFolder(side);
    if (folder.isEmpty() || path.isEmpty())
        return false;
    if (path == folder)
        return true;
    const std::optional<QString> parent = parentPath(path);
    return parent && *parent == folder;
}

// Cloud paths keep their remote: "r:a/b/c" gives "r:a/b", "r:a" gives "r:", and "r:" has no
// parent. Locally "/a/b/" gives "/a", "/a" gives "/", and neither "/" nor a bare name has one.
std::optional<QString> TwoPaneWindowModel::parentPath(const QString &path)
{
    if (isCloudPath(path)) {
        const qsizetype colon = path.indexOf(u':');
        const QString remote = path.left(colon);
        const QStringList parts = path.mid(colon + 1).split(u'/', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return std::nullopt;
        if (parts.size() == 1)
            return remote + u':';
        return remote + u':' + parts.mid(0, parts.size() - 1).join(u'/');
    }
    QString local = path;
    if (local == u"/"_s)
        return std::nullopt;
    if (local.endsWith(u'/'))
        local.chop(1);
    const qsizetype slash = local.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    if (slash == 0)
        return u"/"_s;
    return local.left(slash);
}

void TwoPaneWindowModel::scheduleReload(bool left, bool right)
{
    queueReload(left, right, kAfterSyncJob);
}

// Each request restarts the wait with its own delay. A left-only request at 0 ms with 400 ms,
// followed at 100 ms by one for both panes with 800 ms, ends in one reload of both at 900 ms.
void TwoPaneWindowModel::queueReload(bool left, bool right, std::chrono::milliseconds delay)
{
    // One slot for every pending reload: a later request widens it rather than replacing
    // it, so a job that touched only one pane never drops another's reload of both.
    if (m_reloadWorkItem)
        m_reloadWorkItem();
    m_reloadLeftPending = m_reloadLeftPending || left;
    m_reloadRightPending = m_reloadRightPending || right;
    m_reloadWorkItem = schedule(delay, [this] {
        // The slot and both flags are cleared before any reload starts, so a request made during
        // the reload opens a new round instead of being lost.
        m_reloadWorkItem = {};
        const bool reloadLeft = std::exchange(m_reloadLeftPending, false);
        const bool reloadRight = std::exchange(m_reloadRightPending, false);
        if (reloadLeft)
            reloadLeftPane();
        if (reloadRight)
            reloadRightPane();
    });
}

// Acts only when the right pane is on the remote named in the notification. A value that isn't a
// string, or a local pane path without a colon, ends it quietly.
void TwoPaneWindowModel::remoteBucketChanged(const BusNotification &notification)
{
    const QVariant value = notification.userInfo.value(u"remoteName"_s);
    if (value.typeId() != QMetaType::QString)
        return;
    const QString name = value.toString();
    const qsizetype colon = m_rightPath.indexOf(u':');
    if (colon < 0 || m_rightPath.left(colon) != name)
        return;
    const AccountDestination destination = accountDestination(name);
    // The pane moves only once the rclone run has ended, so the folder isn't listed while it is
    // still being made.
    thenWhileAlive(RcloneClient::makeRemoteFolder(destination.path, destination.isBucketBacked),
        this,
        [this, name, path = destination.path](const RcloneRunResult &) {
            setSelection(Side::Right, {});
            setPaneFolder(Side::Right, path);
            reloadRightPane();
            showToast(u"Right pane refreshed for "_s + name + u" — bucket prefix applied."_s, ToastColor::Accent);
        });
}

// A remote's top folder already ends in its colon, so "r:" and "a" give "r:a"; an added slash
// would give "r:/a".
QString TwoPaneWindowModel::childPath(const QString &folder, const QString &name)
{
    if (isCloudPath(folder) && folder.endsWith(u':'))
        return folder + name;
    return folder + u'/' + name;
}

void TwoPaneWindowModel::queueCloudTransfers(
    const QString &sourceFolder, const QString &destinationFolder, const QStringList &names, MoveConflictPolicy policy)
{
    if (names.isEmpty())
        return;
    if (!RcloneClient::locateRclone()) {
        showToast(u"rclone isn't installed — cloud transfers need it. Run: brew install rclone"_s, ToastColor::Red);
        return;
    }
    // A file sent to D/name would land at D/name/name: files go one by one, named whole.
    QSet<QString> files;
    // Files can be told from folders only through a pane's entries, so the source folder has to be
    // open in one of the panes. The left pane is asked first if both show it.
    if (m_leftPath == sourceFolder)
        files = fileItemNames(Side::Left, names);
    else if (m_rightPath == sourceFolder)
        files = fileItemNames(Side::Right, names);
    for (const QString &name : names) {
        auto job = std::make_shared<SyncJob>(
            JobMode::Move, childPath(sourceFolder, name), childPath(destinationFolder, name));
        job->transfers = 8;
        job->isFileItem = files.contains(name);
        job->removesEmptiedSourceFolders = true;
        // The job's settings are complete before this call, since the manager may start it from
        // here on.
        SyncManager::shared().enqueue(job);
        watchCloudJob(job, name);
    }
    const int count = int(names.size());
    QString shown = destinationFolder;
    if (isCloudPath(destinationFolder))
        shown = displayPath(destinationFolder);
    else if (destinationFolder.startsWith(QDir::homePath()))
        shown = u'~' + destinationFolder.mid(QDir::homePath().size());
    showToast(u"Queued "_s + QString::number(count) + u" cloud "_s
            + (policy == MoveConflictPolicy::Override ? u"move"_s : u"merge"_s)
            + (count == 1 ? u" transfer"_s : u" transfers"_s) + u" to "_s + shown
            + u" — uploading in parallel. Source disappears from the left pane as each file lands."_s,
        ToastColor::Accent);
}

void TwoPaneWindowModel::watchCloudJob(const std::shared_ptr<SyncJob> &job, const QString &name)
{
    const QUuid id = job->id;
    // insert() would replace only the map's entry and leave the earlier connection delivering, so
    // that one is cut first.
    if (auto found = cloudJobWatchers.find(id); found != cloudJobWatchers.end())
        disconnect(found.value());
    cloudJobWatchers.insert(id, twoPaneWatchState(job, this, [this, id, name](const SyncJob &watched) {
        if (cloudJobWatchers.contains(id))
            cloudJobStateChanged(watched.state(), watched, name);
    }));
}

void TwoPaneWindowModel::cloudJobStateChanged(JobState state, const SyncJob &job, const QString &name)
{
    const auto endWatch = [this, id = job.id] {
        if (auto found = cloudJobWatchers.find(id); found != cloudJobWatchers.end()) {
            disconnect(found.value());
            cloudJobWatchers.erase(found);
        }
    };
    switch (state) {
    case JobState::Completed:
        scheduleReloadBothPanes();
        setSelected(false, name, Side::Left);
        setSelected(false, name, Side::Right);
        endWatch();
        break;
    case JobState::Failed: {
        // A job without a message gets a general text. A long one is cut to 180 units and then
        // trimmed, so no space is left before the full stop that follows.
        const QString error = job.errorMessage.value_or(u"rclone exited unexpectedly"_s);
        const QString cut = error.left(kFailureTextLength).trimmed();
        showToast(u"Couldn't transfer "_s + name + u": "_s + cut
                + u". It's still in Transfers — fix the connection and click Retry there."_s,
            ToastColor::Red);
        scheduleReloadBothPanes();
        // The job is now in neither map, so the next syncJobsChanged that still lists it takes it
        // over as an ordinary sync job.
        endWatch();
        break;
    }
    case JobState::Canceled:
        endWatch();
        break;
    // Any other state means the job hasn't ended, so the watch goes on.
    default:
        break;
    }
}
