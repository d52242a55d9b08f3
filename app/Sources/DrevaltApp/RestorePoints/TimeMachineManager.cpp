/*
 * Gathers recorded moves into a single open batch and turns that batch into a stored restore
 * point. recordItem fills m_openBatch, writes it to the drive and restarts a timer; the timer's
 * handler checks the folder manifests and then calls completeActivePoint, which saves the point,
 * takes a configuration snapshot and reloads. An explicit batch leaves the timer alone and is
 * closed by endExplicitBatch. Deferred steps carry the value m_epoch had when they began and drop
 * out if it has changed since, so nothing from before a reset touches the new state.
 */
#include "RestorePoints/TimeMachineManager.h"

#include <QCoreApplication>
#include <QPointer>

#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RelocatedItemsStore.h"
#include "RestorePoints/RestorePointStore.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kEnabledKey = u"TimeMachineEnabled"_s;
constexpr qint64 kMaxManifestBytes = 16LL * 1024 * 1024;

// The folder inventory of the relocated-items store and the apps the registry lists.
RelocatedInventory standardInventory()
{
    // The four functions capture nothing and ask the shared stores at the moment they are called,
    // so a checkpoint sees what is relocated then, not what was relocated when the manager was
    // built.
    RelocatedInventory inventory;
    inventory.isRefreshing = [] {
        return RelocatedItemsStore::shared().isRefreshing();
    };
    inventory.refresh = [] {
        RelocatedItemsStore::shared().refresh();
    };
    inventory.folders = [] {
        std::vector<MoveManifest> folders;
        for (const RelocatedItem &item : RelocatedItemsStore::shared().items())
            folders.push_back(item.manifest);
        return folders;
    };
    inventory.apps = [] {
        std::vector<RelocatedAppRecord> apps;
        for (const RelocatedAppEntry &entry : RelocatedAppRegistry::shared().entries())
            apps.push_back({ entry.id, entry.originalPath, entry.nvmePath, entry.sizeKB });
        return apps;
    };
    return inventory;
}

// The item count with the narrowest noun that fits: three apps give "3 apps", two apps and a
// folder give "3 items". Without items the first test matches, as both counts are 0, and the
// result is "0 apps".
QString nounPhrase(const RestorePoint &point)
{
    const qsizetype count = static_cast<qsizetype>(point.items.size());
    const QString number = QString::number(count);
    const qsizetype apps = std::count_if(point.items.begin(), point.items.end(), [](const RestorePointItem &item) {
        return item.kind == RestoreItemKind::App;
    });
    if (apps == count)
        return count == 1 ? u"1 app"_s : number + u" apps"_s;
    if (apps == 0)
        return count == 1 ? u"1 folder"_s : number + u" folders"_s;
    return count == 1 ? u"1 item"_s : number + u" items"_s;
}

} // namespace

const QString TimeMachineManager::kMovedCopyGoneReason = u"The moved copy is no longer on your fast drive."_s;
const QString TimeMachineManager::kMovedBackReason = u"Moved back"_s;
const QString TimeMachineManager::kNeverFinishedReason = u"This move didn’t finish, so there’s nothing to undo."_s;
const QString TimeMachineManager::kUnreadableManifestReason = u"Use the Storage Inspector to move this back."_s;

TimeMachineManager &TimeMachineManager::shared()
{
    // Held by pointer and never deleted, so no destructor of the manager, its timer or its
    // connections runs during static teardown, when the application object may already be gone.
    static TimeMachineManager *instance = new TimeMachineManager;
    return *instance;
}

RestorePointRecorder &RestorePointRecorder::shared()
{
    return TimeMachineManager::shared();
}

bool TimeMachineManager::recording() const
{
    return enabled() && RestorePointStore::shared().isAvailable();
}

void TimeMachineManager::connectAppMoveBack(AppRelocatorEngine &engine)
{
    // The manager outlives the engine, so the engine is held weakly. Once it has been destroyed,
    // the callback still gets an answer, an error sentence, and a rollback waiting on it is not
    // left hanging.
    shared().setAppMoveBack(
        [engine = QPointer(&engine)](
            const QUuid &manifestID, bool refuseExistingApp, std::function<void(std::optional<QString>)> done) {
            if (!engine) {
                done(u"The app relocation engine has stopped."_s);
                return;
            }
            engine->moveBackWithLock(manifestID, refuseExistingApp, std::move(done));
        });
    shared().setAppCopyToRemove(&AppRelocatorEngine::hasCopyToRemove);
}

TimeMachineManager::TimeMachineManager()
    : m_inventory(standardInventory())
{
    const QVariant stored = UserDefaults::shared().value(kEnabledKey);
    // A missing value, or one of a type other than Bool, counts as enabled.
    m_enabled = stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, &TimeMachineManager::autoCompleteIfSettled);
    // The first reload waits for the event loop, so construction ends before it starts. A reset in
    // between changes the epoch and cancels it.
    QTimer::singleShot(0, this, [this, epoch = m_epoch] {
        if (current(epoch))
            reloadFromStore();
    });
}

QDateTime TimeMachineManager::now() const
{
    const QDateTime time = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    // Points keep whole seconds, as their files do.
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

// Callers capture m_epoch when they queue work and compare it here on return. Work queued at epoch
// 0 is refused once a reset has made it 1.
bool TimeMachineManager::current(quint64 epoch) const
{
    return epoch == m_epoch;
}

bool TimeMachineManager::enabled() const
{
    return m_enabled;
}

void TimeMachineManager::setEnabled(bool enabled)
{
    // Stored before the comparison, so choosing the value already in effect still writes it. With
    // no stored value, setEnabled(true) creates the key but emits no signal.
    UserDefaults::shared().setValue(kEnabledKey, enabled);
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

const std::vector<RestorePoint> &TimeMachineManager::points() const
{
    return m_points;
}

const TimeMachineInsights &TimeMachineManager::insights() const
{
    return m_insights;
}

bool TimeMachineManager::isRollingBack() const
{
    return m_isRollingBack;
}

const std::map<QUuid, RestorePointConfig> &TimeMachineManager::configs() const
{
    return m_configs;
}

const std::optional<RestorePoint> &TimeMachineManager::openBatch() const
{
    return m_openBatch;
}

bool TimeMachineManager::explicitBatchActive() const
{
    return m_explicitBatchActive;
}

std::optional<qint64> TimeMachineManager::cachedDriveAvailableBytes() const
{
    return m_cachedDriveAvailableBytes;
}

const std::set<QUuid> &TimeMachineManager::rollingBackPointIDs() const
{
    return m_rollingBackPointIDs;
}

bool TimeMachineManager::isSettling() const
{
    return m_running > 0;
}

void TimeMachineManager::setRelocatedInventory(RelocatedInventory inventory)
{
    m_inventory = std::move(inventory);
}

// The point gets two separate ids: `id` names its files in the store, while `batchID` is what
// beginExplicitBatch hands out and endExplicitBatch compares. Nothing is written here; the first
// recorded item does that.
RestorePoint TimeMachineManager::newBatch(RestoreTrigger trigger, const QString &summary) const
{
    RestorePoint batch;
    batch.id = QUuid::createUuid();
    batch.version = 1;
    batch.batchID = QUuid::createUuid();
    batch.createdAt = now();
    batch.status = RestorePointStatus::Creating;
    batch.trigger = trigger;
    batch.summary = summary;
    batch.driveUUID = currentDriveUUID();
    return batch;
}

void TimeMachineManager::recordItem(const RestorePointItem &item, RestoreTrigger trigger)
{
    const RestorePointStore &store = RestorePointStore::shared();
    if (!m_enabled || !store.isAvailable())
        return;
    // An automatic batch holds one trigger, because its summary is worded from it. An Offload item
    // arriving while a Tier batch is open closes that batch at once and starts its own. An
    // explicit batch takes both.
    if (m_openBatch && !m_explicitBatchActive && m_openBatch->trigger != trigger)
        completeActivePoint();
    if (!m_openBatch)
        m_openBatch = newBatch(trigger, QString());
    m_openBatch->items.push_back(item);
    m_openBatch->summary = batchSummary(*m_openBatch);
    // Written after each item, so if the app ends before completion the drive still holds a
    // Creating point with the items recorded so far.
    store.persist(*m_openBatch);
    // Each item restarts the quiet time: items at 0 s and 4 s make the timer fire at about 10 s,
    // not 6 s. An explicit batch waits for its caller instead.
    if (!m_explicitBatchActive)
        scheduleAutoComplete();
    refreshInsights();
}

void TimeMachineManager::recordMeasuredSize(const QUuid &moveManifestID, qint64 sizeKB)
{
    const RestorePointStore &store = RestorePointStore::shared();
    if (sizeKB <= 0 || !store.isAvailable())
        return;
    // A size of 0 means not yet measured, so a size already recorded is never overwritten and a
    // second measurement for the same move changes nothing. Returns whether something was filled,
    // which tells the caller whether to write the point.
    const auto fill = [&](RestorePoint &point) {
        bool filled = false;
        for (RestorePointItem &item : point.items) {
            if (item.moveManifestID == moveManifestID && item.sizeKB == 0) {
                item.sizeKB = sizeKB;
                filled = true;
            }
        }
        return filled;
    };
    // The open batch is looked at first, since a move's size usually arrives while its batch is
    // still open. It is not part of m_points, so pointsChanged is emitted only for the recorded
    // points below.
    if (m_openBatch && fill(*m_openBatch)) {
        store.persist(*m_openBatch);
        refreshInsights();
        return;
    }
    for (RestorePoint &point : m_points) {
        if (fill(point)) {
            store.persist(point);
            Q_EMIT pointsChanged();
            refreshInsights();
            return;
        }
    }
}

QUuid TimeMachineManager::beginExplicitBatch(RestoreTrigger trigger, const QString &summary)
{
    // Items gathered automatically so far become a point of their own and do not leak into the
    // explicit batch.
    if (m_openBatch)
        completeActivePoint();
    m_explicitBatchActive = true;
    m_openBatch = newBatch(trigger, summary);
    return m_openBatch->batchID;
}

void TimeMachineManager::endExplicitBatch(const QUuid &batchID)
{
    if (!m_explicitBatchActive)
        return;
    m_explicitBatchActive = false;
    if (!m_openBatch || m_openBatch->batchID != batchID)
        return;
    // An empty batch has never been persisted, so dropping it leaves no file behind.
    if (m_openBatch->items.empty())
        m_openBatch.reset();
    else
        completeActivePoint();
}

void TimeMachineManager::completeActivePoint()
{
    m_debounce.stop();
    if (!m_openBatch)
        return;
    RestorePoint point = std::move(*m_openBatch);
    // Moving out of an optional leaves it engaged with an emptied value. Without the reset, the
    // next item would join that leftover instead of opening a new batch.
    m_openBatch.reset();
    point.status = RestorePointStatus::Active;
    point.completedAt = now();
    point.summary = batchSummary(point);
    RestorePointStore::shared().persist(point);
    recordCompletedRun(point);
    // Counted before the deferred work is queued, so isSettling() is already true when this method
    // returns. The matching decrement comes after the snapshot and the reload have both finished.
    ++m_running;
    // The snapshot starts from the event loop, not inside the caller's stack. The lambda owns its
    // copy of the point, so a new batch can open meanwhile without disturbing it.
    QTimer::singleShot(0, this, [this, point = std::move(point), epoch = m_epoch] {
        if (!current(epoch))
            return;
        // The reload follows the snapshot, so the published list is read after the snapshot's
        // files have been written.
        captureConfig(point, [this, epoch] {
            if (!current(epoch))
                return;
            reloadFromStore([this, epoch] {
                if (current(epoch))
                    --m_running;
            });
        });
    });
}

// Unlike completeActivePoint, this records no run, takes no snapshot and leaves m_running alone.
void TimeMachineManager::abandonOpenBatch(const QString &reason)
{
    m_debounce.stop();
    if (!m_openBatch)
        return;
    RestorePoint point = std::move(*m_openBatch);
    m_openBatch.reset();
    m_explicitBatchActive = false;
    // Quarantined, it is never rolled back: a rollback would race the move it holds.
    point.status = RestorePointStatus::Quarantined;
    point.completedAt = now();
    for (RestorePointItem &item : point.items) {
        // An item that was already irreversible keeps its own, more specific reason.
        if (!item.reversible)
            continue;
        item.reversible = false;
        item.reason = reason;
    }
    // Written at once and nothing waited for: the caller ends without running its event loop
    // again, which would carry the move it stopped on. The list is read again at the next reload.
    RestorePointStore::shared().persist(point);
    SystemLog::write(u"TimeMachineManager: gave up restore point "_s + point.id.toString(QUuid::WithoutBraces)
        + u": "_s + reason);
}

void TimeMachineManager::recordCompletedRun(const RestorePoint &point)
{
    qint64 bytes = 0;
    // Sizes are in units of 1024 bytes: items of 1500 and 500 KB make 2,048,000 bytes. An item not
    // measured yet adds 0, and a size that arrives later does not change the run recorded here.
    for (const RestorePointItem &item : point.items)
        bytes += item.sizeKB * 1024;
    BackgroundJobsStore::shared().recordRun(
        JobKind::TimeMachine, JobOutcome::Ok, point.summary, static_cast<qint64>(point.items.size()), bytes);
}

void TimeMachineManager::scheduleAutoComplete()
{
    // 6 seconds become 6000 ms, passed through the test hook's scaling. Starting a running QTimer
    // restarts it, so there is never more than one pending timeout.
    m_debounce.start(TestHooks::scaled(std::chrono::milliseconds(static_cast<int>(kDebounceSeconds * 1000))));
}

void TimeMachineManager::autoCompleteIfSettled()
{
    // The batch may have been closed or become explicit by the time the timeout is handled.
    if (!m_openBatch || m_explicitBatchActive)
        return;
    if (batchMovesSettled(*m_openBatch))
        completeActivePoint();
    else
        scheduleAutoComplete();
}

// Reads the manifest files on the calling thread and stops at the first unsettled move. App items
// are not waited for.
bool TimeMachineManager::batchMovesSettled(const RestorePoint &point)
{
    for (const RestorePointItem &item : point.items) {
        if (item.kind != RestoreItemKind::Folder || !item.moveManifestID)
            continue;
        const Result<QByteArray, FileError> bytes =
            StoreFileReader::read(ManifestStore::url(*item.moveManifestID), kMaxManifestBytes);
        // A manifest that can't be read or decoded counts as settled; otherwise one lost file
        // would keep the batch open forever.
        if (!bytes)
            continue;
        const std::optional<MoveManifest> manifest = MoveManifest::decode(bytes.value());
        if (manifest && !isTerminal(manifest->phase))
            return false;
    }
    return true;
}

// Worded from the items as they stand, so it is computed again after each recorded item and at
// completion. A Tier batch of two folders reads "Moved 2 folders to your fast drive".
QString TimeMachineManager::batchSummary(const RestorePoint &point)
{
    const QString noun = nounPhrase(point);
    switch (point.trigger) {
    case RestoreTrigger::Tier:
    case RestoreTrigger::AppMove:
        return u"Moved "_s + noun + u" to your fast drive"_s;
    case RestoreTrigger::Offload:
        return u"Offloaded "_s + noun;
    case RestoreTrigger::MoveBack:
        return u"Moved "_s + noun + u" back to this Mac"_s;
    case RestoreTrigger::SmartCare:
        return u"Quillo moved "_s + noun;
    case RestoreTrigger::AutoSync:
        return u"Auto-sync moved "_s + noun;
    case RestoreTrigger::FreeUpSpace:
        return u"Free Up Space moved "_s + noun + u" to your fast drive"_s;
    case RestoreTrigger::Manual:
        return u"Checkpoint of "_s + noun + u" on your fast drive"_s;
    }
    // Reached only for a value outside the enumeration. With no default case, compilers can warn
    // when a new trigger is left out of the switch.
    return QString();
}

#ifdef VELMORA_TEST_BUILD
void TimeMachineManager::resetForTesting()
{
    // Raised before the state is cleared, so callbacks still on their way fail the epoch check and
    // can't write into the fresh state.
    ++m_epoch;
    m_debounce.stop();
    const QVariant stored = UserDefaults::shared().value(kEnabledKey);
    m_enabled = stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
    m_points.clear();
    m_insights = TimeMachineInsights {};
    m_isRollingBack = false;
    m_configs.clear();
    m_cachedDriveAvailableBytes.reset();
    m_cachedDriveBytes.reset();
    m_openBatch.reset();
    m_explicitBatchActive = false;
    m_rollingBackPointIDs.clear();
    m_clock = {};
    m_inventory = standardInventory();
    m_appMoveBack = {};
    m_appCopyToRemove = {};
    m_folderMover = nullptr;
    // Dropped callbacks return without decrementing, so the count has to be zeroed here or
    // isSettling() would stay true.
    m_running = 0;
    Q_EMIT pointsChanged();
    Q_EMIT insightsChanged();
    Q_EMIT configsChanged();
}

void TimeMachineManager::setClockForTesting(Clock clock)
{
    m_clock = std::move(clock);
}

void TimeMachineManager::setFolderMoverForTesting(LocalFolderMover *mover)
{
    m_folderMover = mover;
}
#endif
