#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ManifestFetcherV2;
class StatusModel;

// The health of every background component as one list of rows: a light, a one-line status,
// an explanation and, where a repair exists, an action. It probes nothing itself: each row
// reads what another component already keeps (the status model, the self-heal audit, the
// sync manager, the relocated-apps watch, ...), plus the drive path's presence and the
// history file's modification time. Rows change only on refresh(). Main thread.
class ServiceHealth final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceHealth)

public:
    enum class ServiceID {
        BackgroundHelper,
        ExternalDrive,
        FreeUpSpace,
        Transfers,
        Tier,
        RelocatedAppsWatch,
        SoftwareUpdates,
        CloudAccounts,
        AppPermissions,
        DailyStorageSnapshots,
        ActivityReporting,
        SelfHealingMonitor,
    };

    enum class Light { Green, Yellow, Red };

    // Completes with true when the repair worked.
    using Action = std::function<void(std::function<void(bool)> done)>;

    struct Row {
        ServiceID id = ServiceID::BackgroundHelper;
        Light light = Light::Green;
        QString status;
        std::optional<QString> detail;
        std::optional<QString> actionLabel;
        Action action;
    };

    static constexpr qint64 kFreshStatusSeconds = 180;
    static constexpr qint64 kSnapshotStaleSeconds = 129600;

    static ServiceHealth &shared();

    // Every case, in row order.
    static QList<ServiceID> allIDs();
    static QString rawValue(ServiceID id);
    static std::optional<ServiceID> idFromRaw(const QString &raw);
    static QString title(ServiceID id);
    // The name of the row's drawing in the symbol set.
    static QString symbol(ServiceID id);

    // The application's status model, shared by every instance; empty once it is gone.
    static void setStatusModel(StatusModel *model);
    static StatusModel *statusModel();

    // The last free-space run as its row shows it: the finish time as the service script
    // wrote it, and what the run freed.
    struct FreeSpaceRun {
        QString finishedAt;
        qint64 freedBytes = 0;
    };
    // What the free-up-space and transfers rows read of the engines above the service, shared
    // by every instance; each engine offers its part at start-up. Unset: no run is going, none
    // has finished and no transfer is queued.
    static void setFreeSpaceReads(std::function<bool()> running, std::function<std::optional<FreeSpaceRun>()> last);
    static void setTransferStates(std::function<QStringList()> states);

    const QList<Row> &rows() const;
    const std::optional<QDateTime> &lastRefreshed() const;

    // Rebuilds every row from its sources now, then stamps lastRefreshed.
    void refresh();
    // The repair behind "Restart now": one self-heal audit run (joined when one is running),
    // a refresh, then true unless the audit's LaunchAgent result warned or is missing.
    void restartBackgroundService(std::function<void(bool)> done);

    // "just now", "5m ago", "3h ago", "yesterday", else "MMM d" in the user's locale.
    QString relativeTime(const QDateTime &time) const;
    static QString relativeTime(const QDateTime &time, const QDateTime &now);

    // Test builds only: the clock the rows read (the system clock when empty), and the
    // state before the first refresh.
    void setClockForTesting(std::function<QDateTime()> clock);
    // The signed-manifest fetcher the updates row reads instead of the shared one.
    void setManifestFetcherForTesting(const ManifestFetcherV2 *fetcher);
    void resetForTesting();

Q_SIGNALS:
    void rowsChanged();
    void lastRefreshedChanged();

private:
    ServiceHealth() = default;
    QDateTime now() const;

    Row backgroundHelperRow() const;
    Row externalDriveRow() const;
    Row freeUpSpaceRow() const;
    Row transfersRow() const;
    Row tierRow() const;
    Row relocatedAppsWatchRow() const;
    Row softwareUpdatesRow() const;
    Row cloudAccountsRow() const;
    Row appPermissionsRow() const;
    Row dailyStorageSnapshotsRow() const;
    Row activityReportingRow() const;
    Row selfHealingMonitorRow() const;

    QList<Row> m_rows;
    std::optional<QDateTime> m_lastRefreshed;
    std::function<QDateTime()> m_clock;
    const ManifestFetcherV2 *m_fetcher = nullptr;
};
