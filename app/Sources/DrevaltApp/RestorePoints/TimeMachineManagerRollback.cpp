/*
 * Undoes the moves recorded in a restore point and reports what could not be undone. rollBack
 * copies the point into a shared run, and rollbackNext walks its items from last to first,
 * starting one item and continuing from that item's callback. Each item is checked on a pool
 * thread by conflict, then handed to reverse, which clears the original place and waits in
 * awaitMoveBack for the mover's job to end. When no items are left, the edited copy is persisted,
 * the points are reloaded and the caller gets its result. Callbacks compare the epoch captured at
 * their start with m_epoch and drop out if it has changed, so done is then not called.
 */
#include <cerrno>
#include <climits>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveBackStaging.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kAlreadyRollingBack = u"This restore point is already being rolled back."_s;
const QString kOffloaded = u"This was an offloaded app — restore it from the Apps window’s Offloaded tab."_s;
const QString kAppMovedBack =
    u"This app was moved back to your Mac. Move it again from the Apps window if you want it on your fast drive."_s;
const QString kOtherDrive = u"This was moved to a different drive than the one connected now."_s;
const QString kSomethingThere =
    u"There’s something at the original location now, so rolling back would overwrite it."_s;
const QString kLinkUnreadable =
    u"The link at the original location couldn’t be read, so rolling back was skipped to be safe."_s;
const QString kLinkElsewhere =
    u"The link at the original location points somewhere else now, so rolling back was skipped to be safe."_s;
const QString kRecordMissing = u"The original move record is gone, so this can’t be rolled back automatically."_s;
const QString kNotSettled = u"That move hasn’t finished settling yet — try again in a moment."_s;
const QString kCannotPrepare = u"Couldn’t prepare the original location, so this was skipped to be safe."_s;
// Used when an irreversible item carries no reason of its own.
const QString kNoLongerReversible = u"This item can no longer be rolled back."_s;
// Also the fallback when a job can't be found, ends without an error text, or its mover is
// destroyed while being watched.
const QString kCannotStartMoveBack = u"The copy on your fast drive couldn’t be moved back, so its place was left as it was."_s;
const QString kDriveWentDuringMoveBack =
    u"Your fast drive went away while the copy was coming back, so its place was left as it was. Roll back again once it’s connected."_s;
const QString kNoAppEngine = u"Apps can’t be moved back on this system yet, so this app was left on your fast drive."_s;

// The returned bytes must outlive any pointer taken from them: encoded(path).constData() is good
// for one full expression, so code that needs the pointer longer keeps the QByteArray in a
// variable.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// stat follows links, so a link whose target is gone counts as missing. Callers that must tell
// such a link from an empty place use lstat as well.
bool existsFollowingLinks(const QString &path)
{
    struct stat facts {
    };
    return !path.isEmpty() && ::stat(encoded(path).constData(), &facts) == 0;
}

// Returns the link's target exactly as stored, relative or not, so it can be compared byte for
// byte or written back unchanged. Nothing is returned if the path is not a link or can't be read.
std::optional<QByteArray> readLinkBytes(const QString &path)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(encoded(path).constData(), buffer, PATH_MAX);
    if (length < 0)
        return std::nullopt;
    // readlink adds no terminating zero, so the length has to be passed along.
    return QByteArray(buffer, length);
}

// Lexical standardisation, with a leading /private dropped when the rest still names
// something (macOS keeps /tmp, /var and /etc below /private).
QString standardizedForCompare(const QString &path)
{
    QString standardized = standardizedPath(path);
    if (standardized.startsWith(u"/private/"_s)) {
        // "/private" is 8 characters, so the slash after it stays: "/private/tmp/x" becomes
        // "/tmp/x". If "/tmp/x" does not exist, the longer form is kept.
        const QString rest = standardized.mid(8);
        if (existsFollowingLinks(rest))
            standardized = rest;
    }
    return standardized;
}

// A folder the folder mover left behind: it replaces every file of a moved folder by a link to
// the file's copy, and keeps its folders and the folder's own links, which the copy holds too.
enum class LeftBehind { MoversTree, SomethingElse, LinkElsewhere };

// Walks the folder and stops at the first entry that does not fit. Folders are accepted, links are
// compared with the copy, and whatever else turns up, such as a regular file or an unreadable
// folder, makes it SomethingElse, because replacing the folder could then lose data.
LeftBehind examineTree(const QString &folder, const QString &copy)
{
    QByteArray path = encoded(folder);
    char *roots[] = { path.data(), nullptr };
    // FTS_PHYSICAL reports links themselves instead of following them into the copy. FTS_NOCHDIR
    // leaves the working directory alone, which the whole process shares and which a walk on a
    // pool thread must not change.
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return LeftBehind::SomethingElse;
    LeftBehind found = LeftBehind::MoversTree;
    bool linkedToCopy = false; // an empty folder is the user's, not the mover's
    while (found == LeftBehind::MoversTree) {
        FTSENT *entry = ::fts_read(walk);
        if (!entry)
            break;
        switch (entry->fts_info) {
        case FTS_D:
        case FTS_DP:
            break;
        case FTS_SL:
        case FTS_SLNONE: {
            const QString at = QFile::decodeName(QByteArray(entry->fts_path, entry->fts_pathlen));
            // Swaps the folder's prefix for the copy's: with folder "/a/Docs" and copy "/v/Docs",
            // the entry "/a/Docs/sub/x" has the counterpart "/v/Docs/sub/x".
            const QString counterpart = copy + at.mid(folder.size());
            const std::optional<QByteArray> raw = readLinkBytes(at);
            if (!raw) {
                found = LeftBehind::SomethingElse;
                break;
            }
            QString target = QFile::decodeName(*raw);
            // A relative target counts from the folder that holds the link, so it is made absolute
            // before the comparison.
            if (!target.startsWith(u'/'))
                target = QFileInfo(at).path() + u'/' + target;
            const bool toItsCopy = standardizedPath(target) == standardizedPath(counterpart);
            linkedToCopy = linkedToCopy || toItsCopy;
            // A link that does not lead to its counterpart is still fine if the copy holds a link
            // with the same bytes at that spot: it was the folder's own link. It does not set
            // linkedToCopy, though, so a tree made up of such links alone is not taken for the
            // mover's.
            if (!toItsCopy && readLinkBytes(counterpart) != raw)
                found = LeftBehind::LinkElsewhere;
            break;
        }
        default:
            found = LeftBehind::SomethingElse;
            break;
        }
    }
    ::fts_close(walk);
    // A walk without objections still needs at least one link into the copy. An empty folder, or
    // one holding nothing but empty folders, ends up as SomethingElse.
    return found == LeftBehind::MoversTree && !linkedToCopy ? LeftBehind::SomethingElse : found;
}

RollbackConflict conflictOf(const RestorePointItem &item, const QString &message)
{
    return RollbackConflict { QUuid::createUuid(), item.originalPath, message };
}

QString itemText(int count)
{
    return count == 1 ? u"1 item"_s : QString::number(count) + u" items"_s;
}

} // namespace

const QString TimeMachineManager::kRolledBackReason = u"Rolled back"_s;

// A rollback in progress: the working copy of its point and where it has got to.
struct TimeMachineManager::RollbackRun {
    // A working copy: results are written here while m_points stays as it is, until the point has
    // been persisted and reloaded.
    RestorePoint point;
    std::size_t next = 0; // items below this index are still to visit, from the last down
    int rolledBack = 0;
    std::vector<RollbackConflict> conflicts;
    std::function<void(const RollbackResult &)> done;
};

// Until this is set, reverse fails app items with kNoAppEngine.
void TimeMachineManager::setAppMoveBack(AppMoveBack moveBack)
{
    m_appMoveBack = std::move(moveBack);
}

// The function is copied into the pool tasks and called there, so it must be callable off the
// manager's thread. Without one, an app whose moved copy is gone is reported as a conflict.
void TimeMachineManager::setAppCopyToRemove(AppCopyToRemove copyToRemove)
{
    m_appCopyToRemove = std::move(copyToRemove);
}

void TimeMachineManager::setRollingBack(bool rollingBack)
{
    if (m_isRollingBack == rollingBack)
        return;
    m_isRollingBack = rollingBack;
    Q_EMIT isRollingBackChanged(rollingBack);
}

// Finds the first point holding an item with the same id. An empty answer means either that no
// point holds it or that its point has no drive recorded; conflict skips the drive comparison in
// both cases.
std::optional<QString> TimeMachineManager::driveUUID(const RestorePointItem &ofPointContaining) const
{
    for (const RestorePoint &point : m_points) {
        for (const RestorePointItem &item : point.items) {
            if (item.id == ofPointContaining.id)
                return point.driveUUID;
        }
    }
    return std::nullopt;
}

// Gives the reason an item can't be rolled back, or nothing if it can. Both rollbackConflicts and
// rollbackNext call it inside pool tasks that don't capture the manager, so the manager's state it
// needs comes in as arguments. The order matters: checks on the record come first, then the copy
// and the drive, and the original place last, so the first obstacle met is the one reported.
std::optional<RollbackConflict> TimeMachineManager::conflict(
    const RestorePointItem &item, const std::optional<QString> &pointDriveUUID, const AppCopyToRemove &copyToRemove)
{
    if (item.op == RestoreOp::Offload)
        return conflictOf(item, kOffloaded);
    if (item.op == RestoreOp::MoveBack && item.kind == RestoreItemKind::App)
        return conflictOf(item, kAppMovedBack);
    if (item.op == RestoreOp::Move && item.kind == RestoreItemKind::Folder && !item.moveManifestID)
        return conflictOf(item, kUnreadableManifestReason);
    // The app is back already, from an earlier rollback whose drive went before its copy
    // could go: the engine checks the app at its place and removes that copy.
    const bool onlyCopyLeft = item.kind == RestoreItemKind::App && item.op == RestoreOp::Move && item.moveManifestID
        && copyToRemove && copyToRemove(*item.moveManifestID);
    if (!onlyCopyLeft && !existsFollowingLinks(item.relocatedPath))
        return conflictOf(item, kMovedCopyGoneReason);
    if (pointDriveUUID) {
        const std::optional<QString> current = currentDriveUUID();
        // A conflict needs two known drives that differ. If the current drive can't be determined,
        // the check passes.
        if (current && *current != *pointDriveUUID)
            return conflictOf(item, kOtherDrive);
    }
    // The app itself already sits at its original place, so the checks below would wrongly report
    // it as something in the way.
    if (onlyCopyLeft)
        return std::nullopt;
    struct stat facts {
    };
    // lstat looks at the link itself and stat at its target, so the two together tell three cases
    // apart: nothing there (no conflict), a dangling link (judged by its target below), and
    // something real.
    const bool known = ::lstat(encoded(item.originalPath).constData(), &facts) == 0;
    const bool isLink = known && S_ISLNK(facts.st_mode);
    const bool exists = existsFollowingLinks(item.originalPath);
    if (!exists && !isLink)
        return std::nullopt;
    // A real folder at the original place is acceptable if it is the mover's tree of links and the
    // copy lies in the per-Mac folder. Otherwise it falls through to kSomethingThere.
    if (known && S_ISDIR(facts.st_mode) && isInPerMacFolder(standardizedForCompare(item.relocatedPath))) {
        switch (examineTree(item.originalPath, item.relocatedPath)) {
        case LeftBehind::MoversTree:
            return std::nullopt;
        case LeftBehind::LinkElsewhere:
            return conflictOf(item, kLinkElsewhere);
        case LeftBehind::SomethingElse:
            return conflictOf(item, kSomethingThere);
        }
    }
    if (!isLink)
        return conflictOf(item, kSomethingThere);
    const std::optional<QByteArray> raw = readLinkBytes(item.originalPath);
    if (!raw)
        return conflictOf(item, kLinkUnreadable);
    QString target = QFile::decodeName(*raw);
    if (!target.startsWith(u'/'))
        target = QFileInfo(item.originalPath).path() + u'/' + target;
    const QString standardTarget = standardizedForCompare(target);
    // The link must lead to exactly this item's copy and that copy must lie in the per-Mac folder.
    // Both sides are standardised the same way, so "/private/var/x" and "/var/x" match when
    // "/var/x" exists.
    if (standardTarget != standardizedForCompare(item.relocatedPath) || !isInPerMacFolder(standardTarget))
        return conflictOf(item, kLinkElsewhere);
    return std::nullopt;
}

// For example, 3 rolled back with 1 conflict gives "Rolled back 3 items; 1 couldn't be undone
// because of a conflict.", while 0 and 0 gives "There was nothing to roll back."
QString TimeMachineManager::rollbackSummary(int rolledBack, const std::vector<RollbackConflict> &conflicts)
{
    const int c = static_cast<int>(conflicts.size());
    if (rolledBack == 0 && c == 0)
        return u"There was nothing to roll back."_s;
    if (c > 0 && rolledBack > 0)
        return u"Rolled back "_s + itemText(rolledBack) + u"; "_s + QString::number(c)
            + u" couldn’t be undone because of a conflict."_s;
    if (c > 0)
        return u"Couldn’t roll anything back — "_s + QString::number(c) + u" item(s) had a conflict."_s;
    return u"Rolled back "_s + itemText(rolledBack) + u". They’re on their way back to this Mac."_s;
}

// Failed brings its own sentence; the other kinds map to fixed ones.
QString TimeMachineManager::reverseErrorMessage(const ReverseError &error)
{
    switch (error.kind) {
    case ReverseError::Kind::Failed:
        return error.sentence;
    case ReverseError::Kind::MoveRecordMissing:
        return kRecordMissing;
    case ReverseError::Kind::NotSettled:
        return kNotSettled;
    }
    return error.sentence;
}

// A dry run: it reports what would stand in the way and changes nothing. An unknown point gives an
// empty list.
void TimeMachineManager::rollbackConflicts(
    const QUuid &pointID, std::function<void(std::vector<RollbackConflict>)> done)
{
    // The items with the drive of the point that holds each, for the checks on the pool.
    std::vector<std::pair<RestorePointItem, std::optional<QString>>> items;
    const auto found =
        std::find_if(m_points.begin(), m_points.end(), [&](const RestorePoint &p) { return p.id == pointID; });
    if (found != m_points.end()) {
        // Items and their drives are copied here because m_points must not be read from the pool
        // task.
        for (const RestorePointItem &item : found->items)
            items.emplace_back(item, driveUUID(item));
    }
    const quint64 epoch = m_epoch;
    thenWhileAlive(QtConcurrent::run([items, copyToRemove = m_appCopyToRemove] {
        std::vector<RollbackConflict> conflicts;
        for (const auto &[item, pointDrive] : items) {
            if (!item.reversible)
                continue;
            if (std::optional<RollbackConflict> met = conflict(item, pointDrive, copyToRemove))
                conflicts.push_back(std::move(*met));
        }
        // Items that can't be reversed at all come after the conflicts met on disk, with their
        // stored reason if there is one. rollbackNext, by contrast, skips such items silently.
        for (const auto &[item, pointDrive] : items) {
            if (!item.reversible)
                conflicts.push_back(conflictOf(item, item.reason.value_or(kNoLongerReversible)));
        }
        return conflicts;
    }),
        this,
        [this, epoch, done = std::move(done)](std::vector<RollbackConflict> conflicts) {
            if (current(epoch) && done)
                done(std::move(conflicts));
        });
}

// Takes the first point in m_points order that is not fully rolled back and still has a reversible
// item, so "latest" relies on how that list is sorted. A partially rolled back point qualifies
// again for its remaining items.
void TimeMachineManager::rollBackLatest(std::function<void(const RollbackResult &)> done)
{
    for (const RestorePoint &point : m_points) {
        if (point.status == RestorePointStatus::RolledBack)
            continue;
        if (std::any_of(
                point.items.begin(), point.items.end(), [](const RestorePointItem &item) { return item.reversible; })) {
            rollBack(point.id, std::move(done));
            return;
        }
    }
    // The zero timer delivers the answer after this call has returned, as with the other early
    // answers, so callers don't see done run inside their own call.
    QTimer::singleShot(0, this, [done = std::move(done)] {
        if (done)
            done(RollbackResult::nothingToRollBack());
    });
}

void TimeMachineManager::rollBack(const QUuid &pointID, std::function<void(const RollbackResult &)> done)
{
    // Moves done out through the reference, so it can be used once; each use below is followed by
    // a return.
    const auto deliverLater = [this, &done](const RollbackResult &result) {
        QTimer::singleShot(0, this, [done = std::move(done), result] {
            if (done)
                done(result);
        });
    };
    const auto found =
        std::find_if(m_points.begin(), m_points.end(), [&](const RestorePoint &p) { return p.id == pointID; });
    if (found == m_points.end()) {
        deliverLater(RollbackResult::nothingToRollBack());
        return;
    }
    if (m_rollingBackPointIDs.contains(pointID)) {
        deliverLater(RollbackResult { false, 0, {}, kAlreadyRollingBack });
        return;
    }
    // The id is entered before any work starts, which is what turns away a second rollback of the
    // same point. finishRollback takes it out again.
    m_rollingBackPointIDs.insert(pointID);
    setRollingBack(true);
    BackgroundJobsStore::shared().insertRunningKind(JobKind::TimeMachine);
    auto run = std::make_shared<RollbackRun>();
    run->point = *found;
    run->next = run->point.items.size();
    run->done = std::move(done);
    rollbackNext(std::move(run));
}

// Starts at most one item per call and returns; that item's callback calls this again. The loop
// itself only passes over items that are not reversible. Once the index reaches 0, the code after
// the loop closes the run.
void TimeMachineManager::rollbackNext(std::shared_ptr<RollbackRun> run)
{
    const quint64 epoch = m_epoch;
    while (run->next > 0) {
        // With 3 items, next starts at 3 and the indices visited are 2, 1 and 0, so later moves
        // are undone before earlier ones.
        const std::size_t index = --run->next;
        const RestorePointItem item = run->point.items[index];
        if (!item.reversible)
            continue;
        // The checks and the record read touch the disk: on the pool, one item at a time.
        thenWhileAlive(QtConcurrent::run([item, pointDrive = driveUUID(item), copyToRemove = m_appCopyToRemove] {
            ItemCheck check;
            check.conflict = conflict(item, pointDrive, copyToRemove);
            if (!check.conflict && item.kind == RestoreItemKind::Folder && item.moveManifestID) {
                check.manifest = ManifestStore::load(*item.moveManifestID);
                // isDir follows links, so a link to a folder is ruled out separately; reverse
                // handles that case by itself. The tree is examined here because walking it may
                // take long and reverse does not run on the pool.
                check.sourceIsMoversTree = check.manifest && QFileInfo(check.manifest->src).isDir()
                    && !QFileInfo(check.manifest->src).isSymLink()
                    && examineTree(check.manifest->src, check.manifest->finalDst) == LeftBehind::MoversTree;
            }
            return check;
        }),
            this,
            [this, epoch, run, index](ItemCheck check) {
                if (!current(epoch))
                    return;
                RestorePointItem &item = run->point.items[index];
                // A conflict does not end the run: it is noted and the next item gets its turn.
                if (check.conflict) {
                    run->conflicts.push_back(std::move(*check.conflict));
                    rollbackNext(run);
                    return;
                }
                reverse(item, check, [this, epoch, run, index](std::optional<ReverseError> error) {
                    if (!current(epoch))
                        return;
                    RestorePointItem &reversed = run->point.items[index];
                    if (!error) {
                        // Marks the item as done in the copy, so a later rollback of the same
                        // point skips it.
                        reversed.reversible = false;
                        reversed.reason = kRolledBackReason;
                        ++run->rolledBack;
                    } else {
                        const QString sentence = reverseErrorMessage(*error);
                        run->conflicts.push_back(conflictOf(reversed, sentence));
                        const QString name = QFileInfo(reversed.originalPath).fileName();
                        BackgroundJobsStore::shared().recordIssue(
                            JobKind::TimeMachine, u"Couldn't roll back “"_s + name + u"”: "_s + sentence, name);
                    }
                    rollbackNext(run);
                });
            });
        return;
    }

    RestorePoint &point = run->point;
    // Any conflict makes the point partial, even if nothing was rolled back. If there was neither
    // a conflict nor a success, the status stays as it was.
    if (!run->conflicts.empty())
        point.status = RestorePointStatus::PartiallyRolledBack;
    else if (run->rolledBack > 0)
        point.status = RestorePointStatus::RolledBack;
    point.completedAt = now();
    RestorePointStore::shared().persist(point);
    const QString message = rollbackSummary(run->rolledBack, run->conflicts);
    BackgroundJobsStore::shared().recordRun(JobKind::TimeMachine,
        run->conflicts.empty() ? JobOutcome::Ok : JobOutcome::Partial,
        message,
        run->rolledBack,
        0);
    reloadFromStore([this, epoch, run, message] {
        if (!current(epoch))
            return;
        // Releasing the point comes before done, so the callback may start another rollback of it
        // without being told that one is still running.
        finishRollback(run->point.id);
        if (run->done)
            run->done(RollbackResult { run->rolledBack > 0, run->rolledBack, run->conflicts, message });
    });
}

// Brings one item back and calls done with nothing on success or with the reason for failure. It
// expects that conflict has passed for the item, and for folders that the check carries the
// manifest read on the pool. done may run before this returns, as in the early refusals.
void TimeMachineManager::reverse(
    const RestorePointItem &item, const ItemCheck &check, std::function<void(std::optional<ReverseError>)> done)
{
    const std::optional<MoveManifest> &manifest = check.manifest;
    using Kind = ReverseError::Kind;
    if (!item.moveManifestID) {
        done(ReverseError { Kind::MoveRecordMissing, {} });
        return;
    }
    // Apps are handled before the manifest is looked at, because the check loads one for folders
    // only.
    if (item.kind == RestoreItemKind::App) {
        if (!m_appMoveBack) {
            done(ReverseError { Kind::Failed, kNoAppEngine });
            return;
        }
        m_appMoveBack(*item.moveManifestID, true, [done](std::optional<QString> error) {
            if (error)
                done(ReverseError { Kind::Failed, *error });
            else
                done(std::nullopt);
        });
        return;
    }
    if (!manifest) {
        done(ReverseError { Kind::MoveRecordMissing, {} });
        return;
    }
    if (manifest->phase != MovePhase::Done) {
        done(ReverseError { Kind::NotSettled, {} });
        return;
    }
    const QByteArray src = encoded(manifest->src);
    // Starts zeroed, so when nothing is at the place neither branch below applies and the move
    // back starts straight away.
    struct stat facts {
    };
    std::optional<QByteArray> formerTarget;
    std::optional<QByteArray> setAside;
    if (::lstat(src.constData(), &facts) == 0 && S_ISLNK(facts.st_mode)) {
        formerTarget = readLinkBytes(manifest->src);
        // The target is read before the link is removed; if it can't be read, the unlink is not
        // tried, since the link could not be recreated.
        if (!formerTarget || ::unlink(src.constData()) != 0) {
            done(ReverseError { Kind::Failed, kCannotPrepare });
            return;
        }
    } else if (S_ISDIR(facts.st_mode)) {
        // The mover's tree of links gives way for the copy coming back; it is set aside
        // rather than removed, so a refusal can put it back as it was.
        const QByteArray aside = encoded(MoveBackStaging::rollbackSetAsidePath(manifest->src));
        if (!check.sourceIsMoversTree || ::rename(src.constData(), aside.constData()) != 0) {
            done(ReverseError { Kind::Failed, kCannotPrepare });
            return;
        }
        setAside = aside;
    }
    // A move back that is refused or fails must not leave the folder's place without its
    // link or its tree of links; what a failed copy left there goes aside, never away.
    const auto putBack = [src, formerTarget, setAside] {
        struct stat there {
        };
        if (::lstat(src.constData(), &there) == 0) {
            const QFileInfo place(QFile::decodeName(src));
            // The partial copy is renamed within the same folder, so this is a plain rename with
            // no copying. The fresh UUID keeps it from landing on an earlier partial.
            const QByteArray partial = encoded(place.path() + u"/."_s + place.fileName() + u".vl-partial-"_s
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            // If the place can't be cleared, the link or tree is not put back over what is there.
            if (::rename(src.constData(), partial.constData()) != 0)
                return;
        }
        // The raw bytes are written back, so a relative link stays relative.
        if (formerTarget)
            (void)::symlink(formerTarget->constData(), src.constData());
        if (setAside)
            (void)::rename(setAside->constData(), src.constData());
    };
    LocalFolderMover &mover = m_folderMover ? *m_folderMover : LocalFolderMover::shared();
    std::optional<QUuid> queued;
    if (const std::optional<QString> refusal = mover.moveBack(*manifest, &queued)) {
        putBack();
        done(ReverseError { Kind::Failed, *refusal });
        return;
    }
    awaitMoveBack(mover, queued, [putBack, setAside, done](std::optional<QString> failure) {
        if (failure) {
            putBack();
            done(ReverseError { Kind::Failed, *failure });
            return;
        }
        // The old tree of links goes only after the copy is confirmed back; until then it is what
        // putBack would restore.
        if (setAside)
            (void)QtConcurrent::run([aside = QFile::decodeName(*setAside)] { MoveBackStaging::removeLinkTree(aside); });
        done(std::nullopt);
    });
}

// Calls done once, when the job has ended one way or the other. Without a job id it fails at once.
void TimeMachineManager::awaitMoveBack(
    LocalFolderMover &mover, const std::optional<QUuid> &jobID, std::function<void(std::optional<QString>)> done)
{
    if (!jobID) {
        done(kCannotStartMoveBack);
        return;
    }
    const QUuid id = *jobID;
    // The job's end decides: the copy back, verified, or why it did not come back.
    const auto outcome = [&mover, id]() -> std::optional<std::optional<QString>> {
        const std::optional<MoveJob> job = mover.job(id);
        if (!job)
            return std::optional<QString>(kCannotStartMoveBack);
        switch (job->manifest.phase) {
        case MovePhase::Done:
            return std::optional<QString>();
        case MovePhase::Failed:
        case MovePhase::Cancelled:
            return std::optional<QString>(job->manifest.lastError.value_or(kCannotStartMoveBack));
        // Waiting for the drive counts as an end, so the rollback does not hang until the drive
        // returns.
        case MovePhase::WaitingForDrive:
            return std::optional<QString>(kDriveWentDuringMoveBack);
        default:
            return std::nullopt;
        }
    };
    // Context object for the connections below. Deleting it disconnects them all, and as a child
    // of the manager it goes when the manager does.
    auto *watch = new QObject(this);
    // Shared by the copies of the callbacks. It is set before cancel is called, so signals from
    // that cancel, or any arriving before deleteLater takes effect, can't deliver a second answer.
    auto answered = std::make_shared<bool>(false);
    const auto finish = [&mover, id, watch, answered, done](const std::optional<QString> &failure) {
        if (*answered)
            return;
        *answered = true;
        // A move back that waits for the drive is stopped, so that it cannot write into the
        // place later, once its links are back.
        if (const std::optional<MoveJob> job = mover.job(id); job && job->manifest.phase == MovePhase::WaitingForDrive)
            mover.cancel(id);
        watch->deleteLater();
        done(failure);
    };
    const auto settle = [outcome, finish] {
        if (const auto ended = outcome())
            finish(*ended);
    };
    connect(&mover, &LocalFolderMover::jobTransitioned, watch, [settle, id](const QUuid &changed) {
        if (changed == id)
            settle();
    });
    connect(&mover, &LocalFolderMover::jobsChanged, watch, settle);
    // Answers directly instead of through finish, which would ask the mover for its job while it
    // is being destroyed.
    connect(&mover, &QObject::destroyed, watch, [answered, watch, done] {
        if (*answered)
            return;
        *answered = true;
        watch->deleteLater();
        done(kCannotStartMoveBack);
    });
    // The job may have ended before the connections were made, and no further signal need come, so
    // its state is checked once here.
    settle();
}

// Takes back the three marks rollBack set before starting the run.
void TimeMachineManager::finishRollback(const QUuid &pointID)
{
    m_rollingBackPointIDs.erase(pointID);
    setRollingBack(false);
    BackgroundJobsStore::shared().removeRunningKind(JobKind::TimeMachine);
}
