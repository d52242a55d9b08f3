/*
 * Keeps the manager's restore points in step with the drive and the move records, and builds
 * manual restore points. A reload is a chain in which each step starts from the completion of the
 * one before: load, heal on a worker, rewrite what changed, publish, read configs, prune, measure
 * the drive, refresh the figures. createRestorePoint waits for the inventory, persists a point,
 * captures its config and ends in that same reload. The epoch taken at the start is compared in
 * the continuations, so work begun under an older one stops without publishing or calling back.
 * m_running is raised while a reload or a creation is under way.
 */
#include <algorithm>
#include <map>
#include <utility>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/VolumeMeasurement.h"
#include "Relocation/ManifestStore.h"
#include "RestorePoints/RestorePointPruning.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kMaxManifestBytes = 16LL * 1024 * 1024;
constexpr int kInventoryPollMs = 100;

// stat follows links, so a link whose target is gone counts as absent, as does an empty path.
bool existsFollowingLinks(const QString &path)
{
    struct stat facts {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &facts) == 0;
}

// The repair changed what the file should say: its state, its items or whether they can
// still be undone.
bool needsRewrite(const RestorePoint &loaded, const RestorePoint &healed)
{
    if (loaded.status != healed.status || loaded.items.size() != healed.items.size())
        return true;
    // Pairing by index holds because healPoints edits items in place and neither adds, removes nor
    // reorders them.
    for (std::size_t i = 0; i < loaded.items.size(); ++i) {
        if (loaded.items[i].reversible != healed.items[i].reversible
            || loaded.items[i].reason != healed.items[i].reason)
            return true;
    }
    return false;
}

// A missing, oversized or undecodable record all give none, and callers read that differently:
// movedBackHome takes it as settled, healPoints draws no conclusion from it, and saveCheckpoint
// marks the item as not reversible.
std::optional<MoveManifest> readManifest(const QUuid &id)
{
    const Result<QByteArray, FileError> bytes = StoreFileReader::read(ManifestStore::url(id), kMaxManifestBytes);
    if (!bytes)
        return std::nullopt;
    return MoveManifest::decode(bytes.value());
}

// A move back removes the drive copy itself: once the folder is home and its record has
// settled (the inspector deletes it then), or the app's bundle is in its place again,
// nothing is missing.
bool movedBackHome(const RestorePointItem &item)
{
    // The drive copy has to be gone and the original has to be there. With the drive merely
    // unplugged, a link left at the original path dangles and fails the second test.
    if (item.op != RestoreOp::MoveBack || existsFollowingLinks(item.relocatedPath)
        || !existsFollowingLinks(item.originalPath))
        return false;
    // An app's record is the app engine's own; its bundle, no link, says it is home.
    if (item.kind == RestoreItemKind::App)
        return !QFileInfo(item.originalPath).isSymLink();
    // With no record to ask, the two paths alone decide.
    if (!item.moveManifestID)
        return true;
    const std::optional<MoveManifest> move = readManifest(*item.moveManifestID);
    return !move || move->phase == MovePhase::Done;
}

} // namespace

// Works in two passes, because a move back found in one point also settles items in other points:
// the first collects them all, the second repairs. It reads the disk and so belongs on a worker;
// writing the repairs is left to readAndPublish.
std::vector<RestorePoint> TimeMachineManager::healPoints(std::vector<RestorePoint> points, const QDateTime &now)
{
    // Each folder a settled move back brought home, by its two paths, with the newest such batch.
    std::map<std::pair<QString, QString>, QDateTime> movedBack;
    for (const RestorePoint &point : points) {
        for (const RestorePointItem &item : point.items) {
            if (!movedBackHome(item))
                continue;
            // Indexing creates an invalid date for a new key, which is how the first batch is told
            // from later ones. Batches at 10:00 and 12:00 leave 12:00.
            QDateTime &latest = movedBack[{ item.originalPath, item.relocatedPath }];
            latest = latest.isValid() ? std::max(latest, point.createdAt) : point.createdAt;
        }
    }
    for (RestorePoint &point : points) {
        if (point.status == RestorePointStatus::Creating
            && double(point.createdAt.secsTo(now)) > kAbandonedCreatingSeconds)
            point.status = RestorePointStatus::Quarantined;
        // A point without items has nothing to roll back, so it is quarantined whatever its
        // status, unless it was already rolled back.
        if (point.items.empty() && point.status != RestorePointStatus::RolledBack)
            point.status = RestorePointStatus::Quarantined;
        for (RestorePointItem &item : point.items) {
            // Offload items keep what was recorded; the tests below ask about a moved copy.
            if (item.op == RestoreOp::Offload)
                continue;
            // The move back's own item, or a move of the same folder it undid.
            const auto cameHome = movedBack.find({ item.originalPath, item.relocatedPath });
            // The time test keeps an older move back from settling a newer move. If a folder came
            // home at 12:00 and is queued to move again at 14:00, the item from 10:00 is marked as
            // moved back, while the one from 14:00 is not, though its copy isn't there yet. Items
            // already marked as gone are included so that they get the more exact reason.
            if ((item.reversible || item.reason == kMovedCopyGoneReason) && cameHome != movedBack.end()
                && cameHome->second >= point.createdAt && !existsFollowingLinks(item.relocatedPath)) {
                item.reversible = false;
                item.reason = kMovedBackReason;
                continue;
            }
            // A folder move that ended cancelled or failed (a move back whose drive went during
            // the copy) moved nothing: there is nothing to undo, and no rollback waits for it.
            if (item.reversible && item.kind == RestoreItemKind::Folder && item.moveManifestID) {
                // Asked before the presence test, which would otherwise give such an item the
                // reason for a vanished copy.
                const std::optional<MoveManifest> move = readManifest(*item.moveManifestID);
                if (move && (move->phase == MovePhase::Cancelled || move->phase == MovePhase::Failed)) {
                    item.reversible = false;
                    item.reason = kNeverFinishedReason;
                    continue;
                }
            }
            const bool present = existsFollowingLinks(item.relocatedPath);
            if (item.reversible && !present) {
                // A folder move is recorded when it is queued: until it has settled its copy
                // is still being made, not gone.
                if (item.kind == RestoreItemKind::Folder && item.moveManifestID) {
                    const std::optional<MoveManifest> move = readManifest(*item.moveManifestID);
                    // Left untouched for now; a later reload judges it again once the move has
                    // ended. A record that can't be read gives no such delay, and the item is
                    // marked as gone.
                    if (move && !isTerminal(move->phase))
                        continue;
                }
                item.reversible = false;
                item.reason = kMovedCopyGoneReason;
            } else if (!item.reversible && present && item.reason == kMovedCopyGoneReason) {
                // Found gone before its move ended (or while the drive was away): re-checked.
                item.reversible = true;
                // Only this one reason can be undone. An item marked as moved back or never
                // finished carries another reason, so it doesn't become reversible again just
                // because something appears at its path.
                item.reason.reset();
            }
        }
    }
    return points;
}

// The cap is 2% of the available bytes, held between the minimum and maximum and then to the
// drive's total size. With 100,000,000,000 bytes available the share is 2,000,000,000. Unknown
// space gives the default, and an unknown or negative drive size sets no upper bound.
qint64 TimeMachineManager::spaceCap(std::optional<qint64> availableBytes, std::optional<qint64> driveBytes)
{
    // No budget is larger than the drive it is kept on.
    const auto onTheDrive = [&](qint64 cap) { return driveBytes && *driveBytes >= 0 ? std::min(cap, *driveBytes) : cap; };
    if (!availableBytes)
        return onTheDrive(kCapDefaultBytes);
    const double share = double(*availableBytes) * 0.02;
    if (share <= double(kCapMinBytes))
        return onTheDrive(kCapMinBytes);
    if (share >= double(kCapMaxBytes))
        return onTheDrive(kCapMaxBytes);
    return onTheDrive(static_cast<qint64>(share));
}

void TimeMachineManager::setPoints(std::vector<RestorePoint> points)
{
    m_points = std::move(points);
    Q_EMIT pointsChanged();
}

void TimeMachineManager::forgetPoint(const QUuid &id)
{
    // erase_if returns how many were removed, so an unknown id sends no signal.
    const auto removed = std::erase_if(m_points, [&id](const RestorePoint &point) { return point.id == id; });
    if (removed > 0)
        Q_EMIT pointsChanged();
}

void TimeMachineManager::setInsights(const TimeMachineInsights &insights)
{
    // Figures are recomputed on each reload; this keeps unchanged ones from waking listeners.
    if (m_insights == insights)
        return;
    m_insights = insights;
    Q_EMIT insightsChanged();
}

// Without the drive the known points stay as they are, only the figures turn to disconnected, and
// done runs before this call returns.
void TimeMachineManager::reloadFromStore(std::function<void()> done)
{
    const quint64 epoch = m_epoch;
    const auto disconnected = [this] {
        // Starts from the current figures so that counts and sizes keep their last known values.
        TimeMachineInsights figures = m_insights;
        figures.driveConnected = false;
        ++m_insightsRequest; // a measurement still under way would say otherwise
        setInsights(figures);
    };
    if (!RestorePointStore::shared().isAvailable()) {
        disconnected();
        if (done)
            done();
        return;
    }
    ++m_running;
    // The count drops before done runs, so a callback that looks at it no longer finds this reload
    // in it.
    const auto finish = [this, epoch, done] {
        if (!current(epoch))
            return;
        --m_running;
        if (done)
            done();
    };
    readAndPublish(epoch, disconnected, finish);
}

void TimeMachineManager::readAndPublish(
    quint64 epoch, const std::function<void()> &disconnected, const std::function<void()> &finish)
{
    // Has to be read before loadAll starts; taken any later, it would miss a write made while the
    // points were being read.
    const quint64 changesSeen = RestorePointStore::shared().changeCount();
    RestorePointStore::shared().loadAll(this, [=, this](std::vector<RestorePoint> loaded) {
        if (!current(epoch))
            return;
        // A drive pulled while its folder was read lists nothing; that is no reason to forget
        // the points.
        if (!RestorePointStore::shared().isAvailable()) {
            disconnected();
            finish();
            return;
        }
        // The worker heals a copy, and loaded stays as it was read, because needsRewrite compares
        // the two afterwards.
        thenWhileAlive(QtConcurrent::run([loaded, stamp = now()] { return healPoints(loaded, stamp); }),
            this,
            [=, this](std::vector<RestorePoint> healed) {
                if (!current(epoch))
                    return;
                // A point written while this copy was read (a batch completing, another reload's
                // repair) is newer than the copy: publishing or rewriting the copy would put the
                // older state back, so it is read again.
                if (RestorePointStore::shared().changeCount() != changesSeen) {
                    // Reads again with the same epoch and finish, so m_running is still raised
                    // only once. The repairs written below come after this test and so can't send
                    // this pass round again.
                    readAndPublish(epoch, disconnected, finish);
                    return;
                }
                // Must come before the sort, since loaded and healed match by index only until
                // then. Unchanged points are not rewritten.
                for (std::size_t i = 0; i < healed.size() && i < loaded.size(); ++i) {
                    if (needsRewrite(loaded[i], healed[i]))
                        RestorePointStore::shared().persist(healed[i]);
                }
                // Newest first; points created at the same moment keep the order they were loaded
                // in.
                std::stable_sort(healed.begin(), healed.end(), [](const RestorePoint &a, const RestorePoint &b) {
                    return a.createdAt > b.createdAt;
                });
                setPoints(std::move(healed));
                loadConfigs([this, epoch, finish] {
                    if (!current(epoch))
                        return;
                    recordHealTime();
                    // Pruning comes before measuring, so its cap rests on the figures cached by an
                    // earlier measurement, or on the default when there are none.
                    prune([this, epoch, finish] {
                        if (!current(epoch))
                            return;
                        measureDrive([this, epoch, finish] {
                            if (!current(epoch))
                                return;
                            // Runs last so that the figures see the pruned points and the fresh
                            // drive size. Adding up the folder goes on after finish, which doesn't
                            // wait for it.
                            refreshInsights();
                            finish();
                        });
                    });
                });
            });
    });
}

void TimeMachineManager::loadConfigs(std::function<void()> done)
{
    // The ids are collected here so that the worker doesn't touch m_points, which can change while
    // it reads.
    std::vector<QUuid> ids;
    for (const RestorePoint &point : m_points)
        ids.push_back(point.id);
    const quint64 epoch = m_epoch;
    thenWhileAlive(QtConcurrent::run([ids] {
        std::map<QUuid, RestorePointConfig> found;
        for (const QUuid &id : ids) {
            std::optional<RestorePointConfig> config = RestorePointStore::shared().readConfigManifest(id);
            // A point with no manifest or an empty one gets no entry. The whole map is replaced
            // afterwards, so entries of removed points go with it.
            if (config && !config->isEmpty())
                found.emplace(id, std::move(*config));
        }
        return found;
    }),
        this,
        [this, epoch, done](std::map<QUuid, RestorePointConfig> found) {
            if (!current(epoch))
                return;
            m_configs = std::move(found);
            Q_EMIT configsChanged();
            if (done)
                done();
        });
}

void TimeMachineManager::recordHealTime()
{
    const RestorePointStore &store = RestorePointStore::shared();
    if (!store.isAvailable())
        return;
    // The stored values are read first and written back with one changed, so that others, such as
    // lastPruneAt, survive.
    RestorePointStore::Meta meta = store.readMeta();
    meta.lastHealAt = now();
    store.writeMeta(meta);
}

// Calls done whether or not something was removed, so the reload chain goes on either way.
void TimeMachineManager::prune(std::function<void()> done)
{
    if (!RestorePointStore::shared().isAvailable()) {
        if (done)
            done();
        return;
    }
    const RestorePointPruning::Input input {
        m_points, m_rollingBackPointIDs, now(), spaceCap(m_cachedDriveAvailableBytes, m_cachedDriveBytes)
    };
    const quint64 epoch = m_epoch;
    thenWhileAlive(QtConcurrent::run([input] { return RestorePointPruning::run(input); }),
        this,
        [this, epoch, done, stamp = input.now](RestorePointPruning::Outcome outcome) {
            if (!current(epoch))
                return;
            // When nothing was removed, m_points and the recorded prune time stay as they are. The
            // time written is the one the pruning was given as now, not the moment it ended.
            if (outcome.removedAny) {
                const RestorePointStore &store = RestorePointStore::shared();
                RestorePointStore::Meta meta = store.readMeta();
                meta.lastPruneAt = stamp;
                store.writeMeta(meta);
                setPoints(std::move(outcome.points));
                refreshInsights();
            }
            if (done)
                done();
        });
}

void TimeMachineManager::measureDrive(std::function<void()> then)
{
    // An unplugged drive would measure the internal disk under its empty mount point.
    if (!RestorePointStore::shared().isAvailable()) {
        // Cleared rather than kept, so spaceCap falls back to its default instead of relying on a
        // drive that is away.
        m_cachedDriveAvailableBytes.reset();
        m_cachedDriveBytes.reset();
        then();
        return;
    }
    const quint64 epoch = m_epoch;
    thenWhileAlive(
        QtConcurrent::run([path = RestorePointStore::drivePath()] { return VolumeMeasurement::measure(path); }),
        this,
        [this, epoch, then](std::optional<VolumeMeasurement> measured) {
            if (!current(epoch))
                return;
            // Cleared first, so a failed measurement leaves both values unknown instead of stale.
            m_cachedDriveAvailableBytes.reset();
            m_cachedDriveBytes.reset();
            if (measured) {
                // The larger of the two figures counts: 90 available and 100 free gives 100.
                m_cachedDriveAvailableBytes = std::max(measured->availableBytes, measured->freeBytes);
                m_cachedDriveBytes = measured->totalBytes;
            }
            then();
        });
}

// Counts come from m_points at once, but the size needs a walk on a worker, so nothing is
// published until that ends. Without a root there is nothing to walk and the figures go out
// immediately.
void TimeMachineManager::refreshInsights()
{
    TimeMachineInsights next;
    next.pointCount = static_cast<qint64>(m_points.size());
    std::set<QUuid> batches;
    for (const RestorePoint &point : m_points) {
        // Points can share a batch, and the set counts each batch once.
        batches.insert(point.batchID);
        const bool rolledBack =
            point.status == RestorePointStatus::RolledBack || point.status == RestorePointStatus::PartiallyRolledBack;
        // Keeps the latest completion among points rolled back fully or in part; a point without a
        // completion time is passed over.
        if (rolledBack && point.completedAt && (!next.lastRollbackAt || *point.completedAt > *next.lastRollbackAt))
            next.lastRollbackAt = point.completedAt;
    }
    next.batchCount = static_cast<qint64>(batches.size());
    next.capBytes = spaceCap(m_cachedDriveAvailableBytes, m_cachedDriveBytes);
    const std::optional<QString> root = RestorePointStore::shared().rootURL();
    next.driveConnected = root.has_value();
    // Numbers the request so that only the latest one publishes. With 4 and 5 both under way, the
    // result of 4 is dropped even if it arrives last. A disconnect raises the number too.
    const quint64 request = ++m_insightsRequest;
    if (!root) {
        setInsights(next);
        return;
    }
    const quint64 epoch = m_epoch;
    thenWhileAlive(QtConcurrent::run([path = *root] { return RestorePointStore::directorySize(path); }),
        this,
        [this, epoch, request, next](qint64 bytes) mutable {
            if (!current(epoch) || request != m_insightsRequest)
                return;
            next.bytesUsed = bytes;
            setInsights(next);
        });
}

// Answers with the number of items saved, or 0 without a drive or without anything relocated. done
// is called unchecked, so it must hold a function.
void TimeMachineManager::createRestorePoint(std::function<void(int)> done)
{
    if (!RestorePointStore::shared().isAvailable()) {
        done(0);
        return;
    }
    const quint64 epoch = m_epoch;
    ++m_running;
    awaitInventory([this, epoch, done] {
        if (!current(epoch))
            return;
        saveCheckpoint([this, epoch, done](int count) {
            if (!current(epoch))
                return;
            --m_running;
            done(count);
        });
    });
}

// Starts a refresh only if none is running, then polls until it ends. After kInventoryWaitSeconds
// it goes on regardless, with whatever the inventory holds by then, so a stuck refresh can't block
// a restore point for good.
void TimeMachineManager::awaitInventory(std::function<void()> then)
{
    if (!m_inventory.isRefreshing())
        m_inventory.refresh();
    auto *poll = new QTimer(this);
    poll->setInterval(kInventoryPollMs);
    // Shared because connect stores its own copy of check, which outlives this function.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    const quint64 epoch = m_epoch;
    const auto check = [this, poll, waited, epoch, then] {
        if (!current(epoch)) {
            // The timer has to go here too, or it would keep firing for an epoch that has ended.
            poll->deleteLater();
            return;
        }
        if (m_inventory.isRefreshing() && waited->elapsed() < qint64(kInventoryWaitSeconds * 1000))
            return;
        poll->stop();
        poll->deleteLater();
        then();
    };
    connect(poll, &QTimer::timeout, this, check);
    poll->start();
}

void TimeMachineManager::saveCheckpoint(std::function<void(int)> done)
{
    const auto itemOf = [](RestoreItemKind kind, const QString &original, const QString &relocated, qint64 sizeKB) {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = original;
        item.relocatedPath = relocated;
        item.kind = kind;
        item.op = RestoreOp::Move;
        item.sizeKB = sizeKB;
        // A moved folder is recorded as leaving a link at its old place, an app as leaving none.
        item.symlinkAtOriginal = kind == RestoreItemKind::Folder;
        return item;
    };
    std::vector<RestorePointItem> items;
    for (const MoveManifest &carried : m_inventory.folders()) {
        RestorePointItem item = itemOf(RestoreItemKind::Folder, carried.src, carried.finalDst, carried.srcSizeKB);
        // The record is read from disk again instead of relying on the inventory. If that fails,
        // the item is still listed, so the point shows the folder, but it can't be undone.
        if (const std::optional<MoveManifest> manifest = readManifest(carried.id)) {
            item.moveManifestID = manifest->id;
        } else {
            item.reversible = false;
            item.reason = kUnreadableManifestReason;
        }
        items.push_back(std::move(item));
    }
    for (const RelocatedAppRecord &app : m_inventory.apps()) {
        RestorePointItem item = itemOf(RestoreItemKind::App, app.originalPath, app.drivePath, app.sizeKB);
        // No record is read for an app here, and healPoints looks up move records only for
        // folders.
        item.moveManifestID = app.id;
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        done(0);
        return;
    }
    RestorePoint point;
    point.id = QUuid::createUuid();
    point.batchID = QUuid::createUuid();
    point.createdAt = now();
    // A manual point describes moves that are already done, so it is complete the moment it is
    // created.
    point.completedAt = point.createdAt;
    point.status = RestorePointStatus::Complete;
    point.trigger = RestoreTrigger::Manual;
    point.items = std::move(items);
    point.summary = batchSummary(point);
    point.driveUUID = currentDriveUUID();
    // Persisted before the config is captured, so the point stands even when the capture ends with
    // nothing.
    RestorePointStore::shared().persist(point);
    const int count = static_cast<int>(point.items.size());
    const quint64 epoch = m_epoch;
    captureConfig(point, [this, epoch, point, count, done] {
        if (!current(epoch))
            return;
        recordCompletedRun(point);
        // done waits for the reload, so the caller gets its count only after the points have been
        // read again.
        reloadFromStore([done, count] { done(count); });
    });
}
