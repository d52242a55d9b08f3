#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Assistant/CareRecords.h"
#include "Assistant/HomeTexts.h"
#include "Cloud/CloudRoots.h"

class CareClock;
class DaemonRelocationImporter;
class FreeSpaceResult;
class FreeSpaceRunner;
class HeartbeatManager;
class HistoryStore;
class ICloudOptimiser;
class SnapshotManager;
class SnapshotWriter;
class TimeMachineManager;
class UserDefaults;

// The one-tap care routine ("Run Quillo"): asks the service script which clutter is worth
// clearing, adds those categories to the plan, pauses for a review, then runs the steps one
// after another (clutter clearing, the free-up run, snapshot thinning, cloud files), measures
// the free space gained, stores the run's record and leaves a summary.
//
// The run is one sequence on the main thread: every wait goes through the clock, the script
// commands are awaited child processes and the two volume measurements run on the pool, so
// nothing blocks. No step can fail the run; every run ends in `done` with its summary.
class SmartCareRunner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SmartCareRunner)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepIndexChanged)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY stepLabelChanged)
    Q_PROPERTY(qint64 freedBytes READ freedBytes NOTIFY freedBytesChanged)
    Q_PROPERTY(qint64 reclaimedBackupBytes READ reclaimedBackupBytes NOTIFY reclaimedBackupBytesChanged)
    Q_PROPERTY(qint64 movedBytes READ movedBytes NOTIFY movedBytesChanged)
    Q_PROPERTY(qint64 deferredReclaimBytes READ deferredReclaimBytes NOTIFY deferredReclaimBytesChanged)
    Q_PROPERTY(QString careSummary READ careSummary NOTIFY careSummaryChanged)

public:
    enum class Stage {
        Idle, // no run since launch
        Reviewing, // the reclaim scan and the review pause
        Running, // the steps, the final measurement, the record and the summary
        Done,
    };
    Q_ENUM(Stage)

    // What the scan says one category would free, and whether deleting is switched off for it.
    struct ReclaimScan {
        qint64 bytes = 0;
        bool deleteDisabled = false;
        friend bool operator==(const ReclaimScan &, const ReclaimScan &) = default;
    };
    using ScanResult = std::map<ReclaimCategory, ReclaimScan>;

    // What a run reaches. Null members are the shared instances; an empty script path is
    // ~/.velmora/velmora.sh under the home of the moment.
    struct Services {
        CareClock *clock = nullptr;
        QString scriptPath;
        // The available bytes to compare before and after a run, 0 when the measurement
        // fails; called on the pool. Empty: the volume of "/" and, when the home is on
        // another volume (where the caches and the Trash the script clears live), its too.
        std::function<qint64()> measureAvailable;
        FreeSpaceRunner *freeRunner = nullptr;
        FreeSpaceResult *freeResult = nullptr;
        SnapshotManager *snapshots = nullptr;
        ICloudOptimiser *icloud = nullptr;
        CloudRoots *cloudRoots = nullptr;
        TimeMachineManager *restorePoints = nullptr;
        DaemonRelocationImporter *importer = nullptr;
        HeartbeatManager *heartbeat = nullptr;
        SnapshotWriter *snapshotWriter = nullptr;
        HistoryStore *history = nullptr;
        UserDefaults *defaults = nullptr;
    };

    static constexpr qint64 kReclaimThresholdBytes = 50'000'000;
    static constexpr double kScanTimeoutSeconds = 90;
    static constexpr double kReclaimTimeoutSeconds = 240;
    static constexpr qint64 kThinBytes = 100'000'000'000;
    static constexpr int kThinUrgency = 4;

    static constexpr auto kLastSummaryKey = u"SmartCareLastSummary";
    static constexpr auto kLastRunAtKey = HomeTexts::CareRunRecord::kAtKey;
    static constexpr auto kLastRunCoverageKey = HomeTexts::CareRunRecord::kCoverageKey;
    static constexpr auto kLastRunFreedBytesKey = HomeTexts::CareRunRecord::kFreedBytesKey;
    static constexpr auto kLastRunBackupsBytesKey = u"SmartCareLastRunBackupsBytes";

    // The one runner of the process, over the shared services.
    static SmartCareRunner &shared();

    // Over the shared services.
    SmartCareRunner();
    explicit SmartCareRunner(Services services, QObject *parent = nullptr);
    ~SmartCareRunner() override;

    Stage stage() const;
    // A run is in progress: reviewing or running.
    bool isBusy() const;
    // The plan being run; it grows by the reclaim steps after the scan.
    const std::vector<CareStep> &steps() const;
    // The step being run; the number of steps once all are done.
    int stepIndex() const;
    QString stepLabel() const;
    qint64 freedBytes() const;
    qint64 reclaimedBackupBytes() const;
    qint64 movedBytes() const;
    // Held by categories the scan found blocked because deleting is switched off.
    qint64 deferredReclaimBytes() const;
    // What the reclaim commands of this run report as deleted.
    qint64 creditableFreedBytes() const;
    QString careSummary() const;

    // Starts a run of these plan steps; nothing while a run is in progress.
    void start(const std::vector<CareStep> &planSteps);

    // The script's answers. `done` runs on the main thread, not at all once the runner is gone.
    void scanReclaimables(std::function<void(ScanResult)> done);
    void reclaim(ReclaimCategory category, std::function<void(qint64)> done);

    // Readers of the script's one-line JSON answers (one object a line): the `freed_bytes` of
    // the category's first line that has one, 0 when none does or its value is not a plain
    // 64-bit count; whether the category's first line carries the skip marker.
    static qint64 reclaimedBytes(const QString &output, const QString &category);
    static bool isDeleteDisabled(const QString &output, const QString &category);

    // The plan after the scan: the categories worth clearing, largest first, after the first
    // step; and the bytes left alone because deleting is off.
    static std::vector<CareStep> extendedPlan(const std::vector<CareStep> &steps, const ScanResult &scan);
    static qint64 deferredBytes(const ScanResult &scan);

    // The summary's sentences (pure).
    static QString headline(qint64 moved, qint64 freed);
    static QString coverageSentence(const std::vector<CareStep> &steps);
    static std::optional<QString> backupsSentence(qint64 bytes);
    static QString trashTip(qint64 bytes);
    // The facts for the summary writer and the text used when it is not, for a run's figures.
    struct SummaryTexts {
        QString facts;
        QString fallback;
    };
    static SummaryTexts summaryTexts(qint64 moved,
        qint64 freed,
        qint64 backups,
        qint64 deferred,
        const std::vector<CareStep> &steps,
        qint64 allTimeBytes);
    // The coverage sentence of the last run; none before one has finished.
    static std::optional<QString> lastRunCoverage();
    static std::optional<QString> lastRunCoverage(const UserDefaults &defaults);

    // The label a step shows while it runs; none for steps the runner passes over.
    static std::optional<QString> stepLabelFor(const CareStep &step);
    static const QString &reviewingLabel();

    // Test builds only: what the before-and-after measurement reads, for a runner made over
    // the shared services (an end-to-end run beside other tests that fill the same disk).
    void setMeasureAvailableForTesting(std::function<qint64()> measure);

Q_SIGNALS:
    void stageChanged();
    void stepsChanged();
    void stepIndexChanged();
    void stepLabelChanged();
    void freedBytesChanged();
    void reclaimedBackupBytesChanged();
    void movedBytesChanged();
    void deferredReclaimBytesChanged();
    void careSummaryChanged();

private:
    CareClock &clock() const;
    QString scriptPath() const;
    UserDefaults &defaults() const;

    void setStage(Stage stage);
    void setStepIndex(int index);
    void setStepLabel(const QString &label);
    void setMovedBytes(qint64 bytes);
    void setReclaimedBackupBytes(qint64 bytes);

    void afterScan(const ScanResult &scan);
    void beginSteps();
    void runStep(std::size_t index);
    void runFreeUp(std::function<void()> next);
    void waitForFreeUp(std::function<void()> next);
    void thinSnapshots(std::function<void()> next);
    void optimiseCloud(std::size_t root, std::function<void()> next);
    void waitForCloud(std::function<void()> next);
    void finishSteps();
    void afterFinalMeasurement(qint64 available);
    void composeSummary(std::function<void()> next);
    void measure(std::function<void(qint64)> done);

    Services m_services;
    Stage m_stage = Stage::Idle;
    std::vector<CareStep> m_steps;
    int m_stepIndex = 0;
    QString m_stepLabel;
    qint64 m_freedBytes = 0;
    qint64 m_reclaimedBackupBytes = 0;
    qint64 m_runStartAvailableBytes = 0;
    qint64 m_movedBytes = 0;
    qint64 m_creditableFreedBytes = 0;
    qint64 m_deferredReclaimBytes = 0;
    QString m_careSummary;
    QUuid m_batch;
    QDateTime m_freeUpStartedAt;
    // The free-up run of the current step was started by this care run.
    bool m_startedFreeUp = false;
    qint64 m_backupsBefore = 0;
    // The run's steps as read when they began, and the cloud roots as the cloud step found them.
    std::vector<CareStep> m_running;
    std::vector<CloudRoot> m_cloudRoots;
};
