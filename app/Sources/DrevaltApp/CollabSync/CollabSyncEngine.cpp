/*
 * Turns file events in paired folders into push commands and mirrors each pair's status into
 * stores and signals. Watcher callbacks are queued to the main thread, and handleLocalChanges then
 * drops echoes and files that keep failing, has the rest checked on a small thread pool and pushes
 * what is ready. Files written too recently wait in m_settling until one shared timer sends them
 * along the same way again. The pool job works on copies, so the maps need no lock.
 */
#include "CollabSync/CollabSyncEngine.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>

#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncCommands.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/SyncPushChecks.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/FolderWatcher.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

// An echo of the daemon's own write is recognised this long after its report.
constexpr qint64 kEchoWindowSeconds = 30;
// Longer than the echo window, so an entry is never pruned while it could still match.
constexpr qint64 kAppliedKeepSeconds = 60;

// Looks at a symbolic link itself, not at its target, in whole seconds. A missing file gives no
// value, which equals no recorded time, so a deletion is not mistaken for an echo.
std::optional<qint64> modificationTimeUnix(const QString &path)
{
    struct stat item {};
    if (::lstat(QFile::encodeName(path).constData(), &item) != 0)
        return std::nullopt;
    return qint64(item.st_mtime);
}

// With the slash in place, "/data/a" as a prefix does not also match "/data/ab/file".
QString withSlash(const QString &root)
{
    return root.endsWith(u'/') ? root : root + u'/';
}

} // namespace

CollabSyncEngine &CollabSyncEngine::shared()
{
    // Never destroyed: its watchers run for the whole process.
    static CollabSyncEngine *instance = new CollabSyncEngine(Options {
        &SyncPairStore::shared(),
        &SyncCommands::shared(),
        &ConflictLogStore::shared(),
        &LockManager::shared(),
        &BackgroundJobsStore::shared(),
        [](const QString &title, const QString &body, const QString &threadID, const QString &severity) {
            NotificationPayload payload;
            payload.thread = threadID;
            payload.severity = severity;
            NotificationDrain::shared().deliver(title, body, payload);
        },
        [] { return QDateTime::currentDateTimeUtc(); },
    });
    return *instance;
}

CollabSyncEngine::CollabSyncEngine(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_checks.setObjectName(u"collab.pushchecks"_s);
    // A check can block for seconds, so the engine has its own pool of two threads and doesn't
    // hold up the global one.
    m_checks.setMaxThreadCount(2);
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, &CollabSyncEngine::lookAgainAtSettled);
}

CollabSyncEngine::~CollabSyncEngine()
{
    stopAllWatchers();
    // Blocks until the checks already running have finished; the watchers are stopped first so
    // that they report nothing more.
    m_checks.waitForDone();
}

const QHash<QString, CollabSyncEngine::PairState> &CollabSyncEngine::states() const
{
    return m_states;
}

const QList<CollabSyncEngine::Conflict> &CollabSyncEngine::conflicts() const
{
    return m_conflicts;
}

// Returns a copy of the ids, which lets callers drop watchers while they loop over it.
QStringList CollabSyncEngine::watchedPairs() const
{
    QStringList ids;
    for (const auto &[id, watcher] : m_watchers)
        ids << id;
    return ids;
}

QFuture<void> CollabSyncEngine::watcherReady(const QString &pairID) const
{
    // A pair without a watcher gets a finished future, so nobody waits for a start that won't
    // come.
    return m_watchReady.value(pairID, QtFuture::makeReadyFuture());
}

// Brings the watchers in line with the store and may be called repeatedly: running watchers stay
// as they are, with the root and excludes they were made with.
void CollabSyncEngine::reconcileWatchers()
{
    if (!m_options.featureEnabled()) {
        stopAllWatchers();
        return;
    }
    QSet<QString> active;
    for (const SyncPair &pair : m_options.store->pairs()) {
        if (!pair.isActive())
            continue;
        active.insert(pair.id);
        // Sent for each active pair, including those that only receive and get no watcher, and
        // before any watcher of the pair could cause a push.
        m_options.commands->syncPairAdd(pair);
        startWatcher(pair);
    }
    // The second pass removes the watchers of pairs that have been deleted or are no longer
    // active.
    for (const QString &id : watchedPairs()) {
        if (!active.contains(id))
            dropWatcher(id);
    }
}

void CollabSyncEngine::stopAllWatchers()
{
    for (const QString &id : watchedPairs())
        dropWatcher(id);
}

void CollabSyncEngine::startWatcher(const SyncPair &pair)
{
    if (pair.localFlow() == SyncPair::Flow::Receives || m_watchers.count(pair.id))
        return;
    makeWatcher(pair);
}

void CollabSyncEngine::makeWatcher(const SyncPair &pair)
{
    // The engine may be gone when a queued call runs, so the pointer is tested there, on the main
    // thread. For the same reason the calls are posted to the application object, not to the
    // engine.
    QPointer<CollabSyncEngine> guard(this);
    const QString id = pair.id;
    const QString root = pair.localRoot;
    const QStringList excludes = pair.excludes;
    auto watcher = std::make_unique<FolderWatcher>(
        root, kDebounceSeconds * TestHooks::timeScale(), [guard, id, root, excludes](const QStringList &paths) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, id, root, excludes, paths] {
                    if (guard)
                        guard->scheduleLocalChanges(id, root, excludes, paths);
                },
                Qt::QueuedConnection);
        });
    // Lost events: let the daemon compare the whole tree.
    watcher->setOnOverflow([guard, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, id] {
                if (guard)
                    guard->reconcile(id);
            },
            Qt::QueuedConnection);
    });
    // The watcher has to be started before the next line moves it into the map and leaves this
    // pointer null.
    m_watchReady.insert(id, watcher->start());
    m_watchers[id] = std::move(watcher);
}

void CollabSyncEngine::dropWatcher(const QString &pairID)
{
    const auto found = m_watchers.find(pairID);
    if (found == m_watchers.end())
        return;
    found->second->stop();
    m_watchers.erase(found);
    m_watchReady.remove(pairID);
    // Files still waiting to settle are forgotten too, so a paused or removed pair pushes nothing
    // later. If the timer still fires for them, it finds nothing.
    m_settling.remove(pairID);
}

// The paused flag is stored first, then local events stop, then the command goes out. The time of
// the last sync survives in the new state, while the pending count returns to 0.
void CollabSyncEngine::pause(const QString &pairID)
{
    m_options.store->setPaused(pairID, true);
    dropWatcher(pairID);
    m_options.commands->syncPairPause(pairID);
    m_states.insert(pairID, PairState { u"Paused"_s, m_states.value(pairID).lastSyncedUnix, 0, false });
    emit statesChanged();
}

void CollabSyncEngine::resume(const QString &pairID)
{
    m_options.store->setPaused(pairID, false);
    // Read after the flag has changed, so the copy used below is no longer marked as paused. An
    // unknown id ends here without a command.
    const std::optional<SyncPair> pair = m_options.store->pair(pairID);
    if (!pair)
        return;
    m_options.commands->syncPairResume(pairID);
    startWatcher(*pair);
}

void CollabSyncEngine::remove(const QString &pairID)
{
    dropWatcher(pairID);
    m_options.commands->syncPairRemove(pairID);
    // Edits a copy of the list and stores it whole, then saves. An unknown id leaves the list as
    // it was and sends no signal.
    QList<SyncPair> kept = m_options.store->pairs();
    kept.removeIf([&](const SyncPair &pair) { return pair.id == pairID; });
    m_options.store->setPairs(kept);
    m_options.store->save();
    if (m_states.remove(pairID))
        emit statesChanged();
}

void CollabSyncEngine::reconcile(const QString &pairID)
{
    if (m_options.featureEnabled())
        m_options.commands->syncReconcile(pairID);
}

void CollabSyncEngine::reconcileAll()
{
    if (!m_options.featureEnabled())
        return;
    for (const SyncPair &pair : m_options.store->pairs()) {
        if (pair.isActive())
            m_options.commands->syncReconcile(pair.id);
    }
}

void CollabSyncEngine::updateStatus(
    const QString &pairID, const QString &state, qint64 lastSyncedUnix, qint64 pendingCount)
{
    // Matches the word anywhere and in any case, so "Needs attention" counts.
    const bool needsAttention = state.contains(u"attention"_s, Qt::CaseInsensitive);
    const QString text = displayText(state, pairID);
    m_states.insert(pairID, PairState { text, lastSyncedUnix, pendingCount, needsAttention });
    emit statesChanged();
    // Zero means that no sync time was reported and must not replace the stored one.
    if (lastSyncedUnix > 0)
        m_options.store->setLastSynced(pairID, lastSyncedUnix);
    // Only the exact text "In sync" is recorded as a run. Other states are merely noted, and one
    // that needs attention is neither, so it never appears as a good outcome.
    if (state == u"In sync"_s)
        m_options.jobs->recordRun(JobKind::CollabSync, JobOutcome::Ok, u"Folders are in sync."_s, 0, 0);
    else if (!needsAttention)
        m_options.jobs->noteStatus(JobKind::CollabSync, JobOutcome::Ok, text);
}

QString CollabSyncEngine::displayText(const QString &state, const QString &pairID) const
{
    // For a partner named "Studio" this gives "Waiting for Studio"; if the pair is unknown, the
    // plain state is shown.
    if (state == u"Waiting"_s) {
        if (const std::optional<SyncPair> pair = m_options.store->pair(pairID))
            return u"Waiting for "_s + pair->partnerName;
    }
    return state;
}

// Returns at once; the work runs later from the event loop of the engine's thread, on copies of
// the arguments.
void CollabSyncEngine::scheduleLocalChanges(
    const QString &pairID, const QString &localRoot, const QStringList &excludes, const QStringList &paths)
{
    QMetaObject::invokeMethod(
        this, [=, this] { handleLocalChanges(pairID, localRoot, excludes, paths); }, Qt::QueuedConnection);
}

void CollabSyncEngine::handleLocalChanges(
    const QString &pairID, const QString &localRoot, const QStringList &excludes, const QStringList &paths)
{
    const QString prefix = withSlash(localRoot);
    const QDateTime at = now();
    // Both lists grow together, so one index names the full path and the relative path of the same
    // file.
    QStringList candidates;
    QStringList rels;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (!path.startsWith(prefix) || seen.contains(path))
            continue;
        seen.insert(path);
        // Under the root "/data/shared", the path "/data/shared/a/b.txt" becomes "a/b.txt".
        const QString rel = path.mid(prefix.size());
        const auto applied = m_recentlyApplied.constFind(path);
        // An echo must be recent and still carry the recorded modification time. A user's edit ten
        // seconds after the daemon's write has a new time and passes.
        if (applied != m_recentlyApplied.cend() && applied->at.secsTo(at) < kEchoWindowSeconds
            && modificationTimeUnix(path) == applied->mtime)
            continue;
        // The key has to be put together exactly as in noteFailure. A file that has reached the
        // cap is passed over until the backoff window since its last failure is over.
        const auto failed = m_failures.constFind(pairID + u'|' + rel);
        if (failed != m_failures.cend() && failed->count >= retryCap && failed->at.secsTo(at) < backoffWindow)
            continue;
        candidates << path;
        rels << rel;
    }
    pruneRecentlyApplied();
    // Gets the unfiltered paths, and runs even when no candidate is left.
    m_options.locks->scanLockFiles(pairID, paths);
    if (candidates.isEmpty()) {
        emit localChangesHandled(pairID);
        return;
    }
    // One job for the whole batch: the in-use probe may take seconds per file. A file not
    // ready yet because it was written a moment ago tells how long until it has settled.
    using Readiness = QList<std::pair<bool, qint64>>;
    QFuture<Readiness> checked = QtConcurrent::run(&m_checks, [candidates, localRoot, excludes] {
        Readiness ready;
        for (const QString &path : candidates) {
            const bool pushable = isReadyToPush(path, localRoot, excludes, 0);
            ready << std::pair(pushable, pushable ? 0 : msUntilSettled(path));
        }
        return ready;
    });
    thenWhileAlive(checked, this, [this, pairID, rels, candidates](const Readiness &ready) {
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        QHash<QString, qint64> settling;
        for (qsizetype i = 0; i < rels.size(); ++i) {
            // value returns false and 0 for an index beyond the results, so such a file is neither
            // pushed nor queued.
            const auto [pushable, settlesInMs] = ready.value(i);
            if (pushable) {
                m_options.commands->syncPush(pairID, rels[i]);
                if (const auto pending = m_settling.find(pairID); pending != m_settling.end())
                    pending->remove(candidates[i]);
            } else if (settlesInMs > 0) {
                // Stored as a point in time: a file that settles in 1500 ms is due at now plus
                // 1500 plus the margin.
                settling.insert(candidates[i], at + settlesInMs + kSettleMarginMs);
            }
        }
        noteSettling(pairID, settling);
        emit localChangesHandled(pairID);
    });
}

void CollabSyncEngine::noteSettling(const QString &pairID, const QHash<QString, qint64> &dueMs)
{
    // The pair may have lost its watcher while the check was running; its files must not be queued
    // again then.
    if (dueMs.isEmpty() || !m_watchers.count(pairID))
        return;
    QHash<QString, qint64> &pending = m_settling[pairID];
    for (auto due = dueMs.cbegin(); due != dueMs.cend(); ++due)
        pending.insert(due.key(), due.value());
    armSettleTimer();
}

// One timer serves all pairs and is set to the earliest due time. At 1000, with files due at 3000
// and 5000, it waits 2000 ms; a time already past gives 0 and fires at once.
void CollabSyncEngine::armSettleTimer()
{
    std::optional<qint64> first;
    for (const QHash<QString, qint64> &pending : std::as_const(m_settling)) {
        for (const qint64 due : pending)
            first = first ? std::min(*first, due) : due;
    }
    if (!first) {
        m_settleTimer->stop();
        return;
    }
    m_settleTimer->start(int(std::clamp<qint64>(*first - QDateTime::currentMSecsSinceEpoch(), 0, INT_MAX)));
}

// Files written too recently when their change came in: looked at again as changes of their
// pair, which pushes those that have settled by now and waits again for any written since.
void CollabSyncEngine::lookAgainAtSettled()
{
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    // Due files are collected and removed first and handled afterwards, so nothing called below
    // can change the map during the walk.
    QHash<QString, QStringList> due;
    for (auto pair = m_settling.begin(); pair != m_settling.end();) {
        for (auto path = pair->begin(); path != pair->end();) {
            if (path.value() <= at) {
                due[pair.key()] << path.key();
                // erase returns the next entry, so the iterator moves on by itself only in the
                // other branch.
                path = pair->erase(path);
            } else {
                ++path;
            }
        }
        pair = pair->isEmpty() ? m_settling.erase(pair) : std::next(pair);
    }
    for (auto paths = due.cbegin(); paths != due.cend(); ++paths) {
        // The pair is read afresh, so its present root and excludes apply; a pair that is gone or
        // unwatched is left out.
        const std::optional<SyncPair> pair = m_options.store->pair(paths.key());
        if (pair && m_watchers.count(pair->id))
            handleLocalChanges(pair->id, pair->localRoot, pair->excludes, paths.value());
    }
    armSettleTimer();
}

void CollabSyncEngine::markRecentlyApplied(const QString &root, const QString &rel, qint64 mtimeUnix)
{
    // The key is the full path, in the form in which the watcher reports it, whether or not the
    // root ends with a slash.
    m_recentlyApplied.insert(withSlash(root) + rel, Applied { mtimeUnix, now() });
    pruneRecentlyApplied();
}

void CollabSyncEngine::pruneRecentlyApplied()
{
    const QDateTime cutOff = now().addSecs(-kAppliedKeepSeconds);
    m_recentlyApplied.removeIf([&](const auto &entry) { return entry.value().at <= cutOff; });
}

void CollabSyncEngine::noteFailure(const QString &pairID, const QString &rel)
{
    Counted &entry = m_failures[pairID + u'|' + rel];
    // The count stops at the cap while the time is renewed. After the backoff window a file
    // therefore gets another try, and one more failure shuts it out for a full window again.
    entry.count = std::min(entry.count + 1, retryCap);
    entry.at = now();
}

QDateTime CollabSyncEngine::now() const
{
    return m_options.clock();
}
