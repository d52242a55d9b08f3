#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>

#include "Assistant/CareRecords.h"
#include "Notifications/BigAppsSource.h"
#include "Service/ServiceStatus.h"

struct AppEntry;
class CareClock;
class CloudRoots;
class FreeSpaceResult;
class SnapshotManager;

// The Home tab's model: the care plan and the recommendation it shows and the care routine
// runs, and the large idle apps that could move to the drive. A refresh publishes a rule-based
// plan at once the first time, then reads the snapshot list, the cloud roots and the app list
// and asks the providers again. Main thread; every change is announced by its signal and by
// changed().
class SimpleHomeModel final : public QObject, public BigAppsSource
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleHomeModel)

public:
    // What a refresh reads; null members are the shared instances.
    struct Services {
        CareClock *clock = nullptr;
        SnapshotManager *snapshots = nullptr;
        CloudRoots *cloudRoots = nullptr;
        FreeSpaceResult *freeResult = nullptr;
    };

    static constexpr double kThrottleSeconds = 20;
    static constexpr double kAppCacheSeconds = 300;
    static constexpr qint64 kBigAppBytes = 2'000'000'000; // strictly more counts
    static constexpr std::int64_t kProvisionalWarnGB = 40;
    static constexpr std::int64_t kProvisionalCriticalGB = 15;

    static SimpleHomeModel &shared();

    // Over the shared services.
    SimpleHomeModel();
    explicit SimpleHomeModel(Services services, QObject *parent = nullptr);
    ~SimpleHomeModel() override;

    const std::optional<Recommendation> &rec() const;
    const std::optional<SmartPlan> &plan() const;
    int bigAppCount() const override;
    int bigAppGB() const override;
    // A first plan and recommendation have been published; never false again.
    bool loaded() const;
    bool isRefreshing() const;
    // When the last refresh completed.
    const std::optional<QDateTime> &lastAt() const;

    // Recomputes everything from `status` (taken once, as a value). Unforced, it does nothing
    // within 20 seconds of the last completed refresh; any call during a refresh is dropped.
    // `done` runs when this call is finished with, dropped or not.
    void refresh(std::optional<ServiceStatus> status, bool force, std::function<void()> done = {});

    // A new status: the recommendation is asked again at once when the facts it reads
    // changed (the disk filled, the drive left, a pause), and later refreshes read this status.
    void statusChanged(std::optional<ServiceStatus> status);

    // The facts handed to the providers, from the status and the stores as they are now.
    HomeSignals storageSnapshot(const std::optional<ServiceStatus> &status) const;

    // The notification centre's one observer, told of every change; an empty one ends it.
    void observeChanges(std::function<void()> changed) override;

Q_SIGNALS:
    void recChanged();
    void planChanged();
    void bigAppsChanged();
    void loadedChanged();
    void changed();

private:
    CareClock &clock() const;
    SnapshotManager &snapshots() const;
    CloudRoots &cloudRoots() const;
    FreeSpaceResult &freeResult() const;

    void setPlan(SmartPlan plan);
    void setRec(Recommendation rec);
    // Asks the active provider; an answer to an older ask than the last is dropped.
    void askRecommendation(const HomeSignals &home, std::function<void()> then);
    void afterStores(std::function<void()> done);
    void withApps(const std::vector<AppEntry> &apps, std::function<void()> done);

    Services m_services;
    std::optional<Recommendation> m_rec;
    std::optional<SmartPlan> m_plan;
    int m_bigAppCount = 0;
    int m_bigAppGB = 0;
    bool m_loaded = false;
    bool m_refreshing = false;
    std::optional<QDateTime> m_lastAt;
    std::function<void()> m_observer;
    // The latest status given, and the facts of the last recommendation asked for.
    std::optional<ServiceStatus> m_status;
    std::optional<HomeSignals> m_recSignals;
    quint64 m_recAsks = 0;
};
