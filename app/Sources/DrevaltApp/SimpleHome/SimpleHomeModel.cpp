/*
 * Gathers the Home tab's storage figures, turns them into a plan and a recommendation, and signals
 * each result as it lands. The first refresh publishes rule-based results before the slower stores
 * are read. A refresh that goes ahead then updates snapshots, cloud roots and the app figures, in
 * that order, before storageSnapshot reads them for the final asks. m_refreshing admits one
 * refresh at a time, and m_recAsks numbers the recommendation asks so that an older answer cannot
 * replace a newer one. A status arriving by itself goes through statusChanged.
 */
#include "SimpleHome/SimpleHomeModel.h"

#include <algorithm>
#include <memory>

#include <QPointer>

#include "AppCatalogue/AppDiscovery.h"
#include "Assistant/HeuristicProvider.h"
#include "Assistant/HomeFacts.h"
#include "Assistant/IntelligenceSelection.h"
#include "Cloud/CloudRoots.h"
#include "Platform/PlatformPaths.h"
#include "Foundation/SnapshotManager.h"
#include "Foundation/ThenWhileAlive.h"
#include "Service/ServiceStatus.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/SmartCareRunner.h"
#include "SimpleHome/StatusHeadline.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kGigabyte = 1'000'000'000;

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

// Runs `then` with the value of `future` on the model's thread, keeping the provider that
// made it alive until then.
template <typename T>
void whenReady(std::shared_ptr<IntelligenceProvider> provider,
    QFuture<T> future,
    QObject *context,
    std::function<void(const T &)> then)
{
    thenWhileAlive(future, context, [provider, then = std::move(then)](const T &value) { then(value); });
}

} // namespace

// Created on first use and never deleted, so it is not torn down with the other statics at exit.
SimpleHomeModel &SimpleHomeModel::shared()
{
    static SimpleHomeModel *model = new SimpleHomeModel;
    return *model;
}

namespace
{

// The assistant's view of the Home tab: the shared model and care runner, read at each ask.
class SharedHomeFacts final : public HomeFacts
{
public:
    AssistantServices::BigApps bigApps() const override
    {
        const SimpleHomeModel &home = SimpleHomeModel::shared();
        return { home.bigAppCount(), home.bigAppGB() };
    }

    qint64 careRunFreedBytes() const override { return SmartCareRunner::shared().freedBytes(); }
};

} // namespace

HomeFacts &HomeFacts::shared()
{
    static SharedHomeFacts facts;
    return facts;
}

SimpleHomeModel::SimpleHomeModel()
    : SimpleHomeModel(Services {})
{
}

SimpleHomeModel::SimpleHomeModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // Looks up m_observer at each signal, so an observer may be set or replaced at any time after
    // construction.
    connect(this, &SimpleHomeModel::changed, this, [this] {
        if (m_observer)
            m_observer();
    });
}

SimpleHomeModel::~SimpleHomeModel() = default;

CareClock &SimpleHomeModel::clock() const
{
    return m_services.clock ? *m_services.clock : CareClock::system();
}

SnapshotManager &SimpleHomeModel::snapshots() const
{
    return m_services.snapshots ? *m_services.snapshots : SnapshotManager::shared();
}

CloudRoots &SimpleHomeModel::cloudRoots() const
{
    return m_services.cloudRoots ? *m_services.cloudRoots : CloudRoots::shared();
}

FreeSpaceResult &SimpleHomeModel::freeResult() const
{
    return m_services.freeResult ? *m_services.freeResult : FreeSpaceResult::shared();
}

const std::optional<Recommendation> &SimpleHomeModel::rec() const
{
    return m_rec;
}

const std::optional<SmartPlan> &SimpleHomeModel::plan() const
{
    return m_plan;
}

int SimpleHomeModel::bigAppCount() const
{
    return m_bigAppCount;
}

int SimpleHomeModel::bigAppGB() const
{
    return m_bigAppGB;
}

bool SimpleHomeModel::loaded() const
{
    return m_loaded;
}

bool SimpleHomeModel::isRefreshing() const
{
    return m_refreshing;
}

const std::optional<QDateTime> &SimpleHomeModel::lastAt() const
{
    return m_lastAt;
}

// Holds a single observer: a second call replaces the first, and an empty function ends the
// observing.
void SimpleHomeModel::observeChanges(std::function<void()> changed)
{
    m_observer = std::move(changed);
}

// Reads the figures held now and refreshes nothing, so callers must update the stores first.
// Without a status, the provisional thresholds apply and the drive and space fields keep their
// defaults.
HomeSignals SimpleHomeModel::storageSnapshot(const std::optional<ServiceStatus> &status) const
{
    HomeSignals home;
    if (status) {
        home.internalFreeGB = status->internalFreeGb;
        home.internalTotalGB = status->internalTotalGb;
        // A mounted volume is not enough; the marker must be in order too.
        home.driveConnected = status->mounted && status->markerOk;
        home.paused = status->paused;
        const StatusHeadline::SpaceThresholds judged = StatusHeadline::spaceThresholds(*status);
        home.lowFreeGB = judged.lowGB;
        home.criticalFreeGB = judged.criticalGB;
    } else {
        home.lowFreeGB = kProvisionalWarnGB;
        home.criticalFreeGB = kProvisionalCriticalGB;
    }
    home.bigAppCount = m_bigAppCount;
    home.bigAppGB = m_bigAppGB;
    const std::vector<LocalSnapshot> &list = snapshots().snapshots();
    // Snapshots belonging to system updates are left out of the count.
    home.snapshotCount = std::count_if(list.begin(), list.end(), [](const LocalSnapshot &s) { return !s.isSystemUpdate; });
    home.cloudAccountCount = static_cast<std::int64_t>(cloudRoots().roots().size());
    if (const std::optional<FreeSpaceSummary> latest = freeResult().latest())
        home.lastFreedGB = (latest->bytesMoved + latest->bytesCleaned + latest->cloudBytesFreed) / kGigabyte;
    return home;
}

void SimpleHomeModel::setPlan(SmartPlan plan)
{
    m_plan = std::move(plan);
    Q_EMIT planChanged();
    Q_EMIT changed();
}

void SimpleHomeModel::setRec(Recommendation rec)
{
    m_rec = std::move(rec);
    Q_EMIT recChanged();
    Q_EMIT changed();
}

// Numbers the ask and remembers its signals before the answer comes, so statusChanged can compare
// against an ask still under way.
void SimpleHomeModel::askRecommendation(const HomeSignals &home, std::function<void()> then)
{
    const quint64 ask = ++m_recAsks;
    m_recSignals = home;
    std::shared_ptr<IntelligenceProvider> active = makeIntelligenceProvider();
    whenReady<Recommendation>(
        active, active->recommendation(home), this, [this, ask, then = std::move(then)](const Recommendation &rec) {
            if (ask == m_recAsks)
                setRec(rec);
            // Runs even when the answer was outdated and dropped, because withApps continues its
            // refresh from here.
            then();
        });
}

void SimpleHomeModel::statusChanged(std::optional<ServiceStatus> status)
{
    m_status = std::move(status);
    // The first refresh reads it; one under way asks again with this status when it gets there.
    if (!m_loaded || m_refreshing)
        return;
    const HomeSignals home = storageSnapshot(m_status);
    // Equal signals would put the same question again, so a status that alters none of them costs
    // no ask.
    if (m_recSignals && *m_recSignals == home)
        return;
    askRecommendation(home, [] {});
}

// `force` passes the throttle but not a refresh already under way. In both early returns `done`
// runs at once, so its call does not prove that anything was reloaded.
void SimpleHomeModel::refresh(std::optional<ServiceStatus> status, bool force, std::function<void()> done)
{
    if (!done)
        done = [] {};
    if (!force && m_loaded && m_lastAt && secondsBetween(*m_lastAt, clock().now()) < kThrottleSeconds) {
        done();
        return;
    }
    // Tested and set with nothing in between, so two refreshes never interleave.
    if (m_refreshing) {
        done();
        return;
    }
    m_refreshing = true;
    m_status = std::move(status);
    // Later refreshes keep the content on show until withApps replaces it, without going back to
    // provisional results.
    if (m_loaded) {
        afterStores(std::move(done));
        return;
    }
    // The first time the screen gets the rule-based content before any slow step.
    auto rules = std::make_shared<HeuristicProvider>();
    const HomeSignals provisional = storageSnapshot(m_status);
    whenReady<SmartPlan>(rules, rules->smartPlan(provisional), this,
        [this, rules, provisional, done = std::move(done)](const SmartPlan &plan) {
            setPlan(plan);
            // Takes a number by hand because this ask uses the rules provider instead of going
            // through askRecommendation; the two paths must share one counter.
            const quint64 ask = ++m_recAsks;
            m_recSignals = provisional;
            whenReady<Recommendation>(
                rules, rules->recommendation(provisional), this, [this, ask, done](const Recommendation &rec) {
                    if (ask == m_recAsks)
                        setRec(rec);
                    // Set while m_refreshing is still true, so statusChanged goes on only storing
                    // the status until withApps ends the refresh.
                    m_loaded = true;
                    Q_EMIT loadedChanged();
                    Q_EMIT changed();
                    afterStores(done);
                });
        });
}

void SimpleHomeModel::afterStores(std::function<void()> done)
{
    // The model may be destroyed while the snapshots refresh; the guarded pointer then reads null
    // and the chain stops without calling `done`.
    QPointer<SimpleHomeModel> self(this);
    snapshots().refresh([self, done = std::move(done)] {
        if (!self)
            return;
        self->cloudRoots().refresh();
        const std::optional<QDateTime> cachedAt = AppDiscovery::cachedAt();
        // A recent enough app list is reused to spare a new discovery. If the time is known but
        // the list is missing, an empty list is counted.
        if (cachedAt && secondsBetween(*cachedAt, self->clock().now()) < kAppCacheSeconds) {
            self->withApps(AppDiscovery::cachedApps().value_or(std::vector<AppEntry> {}), done);
            return;
        }
        AppDiscovery::discoverApps(self, [self, done](const std::vector<AppEntry> &apps) {
            self->withApps(apps, done);
        });
    });
}

// Counts the large apps that could be moved, then makes the final asks and closes the refresh.
void SimpleHomeModel::withApps(const std::vector<AppEntry> &apps, std::function<void()> done)
{
    int count = 0;
    qint64 bytes = 0;
    const QString applicationsFolder = PlatformPaths::applicationsRoot();
    for (const AppEntry &app : apps) {
        // All three conditions must hold: strictly above the size limit, not running, and inside
        // the applications folder.
        if (app.sizeBytes > kBigAppBytes && !app.isRunning && PlatformPaths::isInFolder(app.path, applicationsFolder)) {
            ++count;
            bytes += app.sizeBytes;
        }
    }
    m_bigAppCount = count;
    Q_EMIT bigAppsChanged();
    Q_EMIT changed();
    // The bytes are summed before dividing, so two apps of 2.6 GB give 5 and not 4. The count was
    // signalled just before, so a reader at that moment still gets the previous gigabytes.
    m_bigAppGB = static_cast<int>(bytes / kGigabyte);
    Q_EMIT bigAppsChanged();
    Q_EMIT changed();

    // One set of signals serves all the asks below, so the plans and the recommendation judge the
    // same figures.
    const HomeSignals home = storageSnapshot(m_status);
    auto rules = std::make_shared<HeuristicProvider>();
    // The rule-based plan is shown first, followed by the recommendation; the plan from the
    // selected provider then replaces the first one.
    whenReady<SmartPlan>(rules, rules->smartPlan(home), this, [this, home, done](const SmartPlan &plan) {
        setPlan(plan);
        askRecommendation(home, [this, home, done] {
            std::shared_ptr<IntelligenceProvider> again = makeIntelligenceProvider();
            whenReady<SmartPlan>(again, again->smartPlan(home), this, [this, done](const SmartPlan &plan) {
                setPlan(plan);
                // Stamped at the end, so the throttle counts from the finish of a refresh and not
                // from its start.
                m_lastAt = clock().now();
                // Must be cleared before statusChanged, which returns early while a refresh is
                // under way.
                m_refreshing = false;
                // A status that came during the refresh, after it read one.
                statusChanged(m_status);
                done();
            });
        });
    });
}
