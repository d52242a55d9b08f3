#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include "CleanupRules/CleanupSource.h"

class BackgroundJobsStore;
class GeneratedRulesStore;
class QTimer;
class RulesArray;

// Automatic discovery of cleanup rules: when a run happens (start-up, hourly, on demand, on
// un-pausing) and the run itself: the one-time removal of hand-written developer-cache rules,
// discovery, synthesis, the merge into the generated-rule store and the rewrite of the
// configuration's auto-rules region; then a summary sentence and a record of the run. Lives
// on the main thread; discovery runs on a pool and never holds it.
class CleanupCoordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupCoordinator)

public:
    using Clock = std::function<QDateTime()>;
    using Discover = std::function<QFuture<QList<CleanupSource>>()>;

    static constexpr auto kScanPausedKey = u"CleanupScanPaused";
    static constexpr auto kLastScanAtKey = u"CleanupLastScanAt";
    static constexpr auto kProposeOnlyKey = u"CleanupProposeOnly";
    static constexpr auto kMigratedKey = u"CleanupHardcodedMigratedV1";
    static constexpr double kRunInterval = 21600;
    static constexpr std::chrono::seconds kTickInterval { 3600 };

    struct Options {
        // Now; none: the system clock.
        Clock clock;
        // None: the shared stores.
        GeneratedRulesStore *store = nullptr;
        BackgroundJobsStore *jobs = nullptr;
        // None: CleanupDiscovery::discoverSources() for the home of that moment.
        Discover discover;
        // Whether new rules only wait for review, asked once per source; none: the user
        // default "CleanupProposeOnly".
        std::function<bool()> proposeOnly;
    };

    static CleanupCoordinator &shared();

    // The system clock, the shared stores, the real discovery.
    CleanupCoordinator();
    explicit CleanupCoordinator(Options options, QObject *parent = nullptr);
    ~CleanupCoordinator() override;

    bool isRunning() const;
    QString reviewSummary() const;
    // The end of the last completed run, kept across launches.
    std::optional<QDateTime> lastScanDate() const;
    // The end of the last run in this process.
    std::optional<QDateTime> lastRun() const;
    bool isPaused() const;
    // Stored at once; un-pausing then starts a run when one is due.
    void setPaused(bool paused);
    GeneratedRulesStore &store() const;

    // A run, unless `force` is false and this process's last run ended less than
    // `minimumInterval` seconds ago. Paused or not; a run in progress is never doubled.
    void runIfDue(bool force, double minimumInterval);
    // One full run; nothing when a run is in progress.
    void run();
    // The auto-rules region rewritten from the store's active rules; false, with the issue
    // recorded, when the file could not be written. Callers use it after changing a rule.
    bool writeRulesFile();
    // What the hourly timer does: a run when due, unless paused or a job that moves files
    // or transfers is running.
    void timerTick();

    // The configuration file of the current home.
    static QString configPath();

signals:
    void isRunningChanged(bool running);
    void reviewSummaryChanged(const QString &summary);
    void lastScanDateChanged();
    void isPausedChanged(bool paused);
    // After a run's last step, with the sources it reviewed.
    void runFinished(const QList<CleanupSource> &sources);

private:
    void migrateLegacyRulesOnce();
    void continueRun(const QList<CleanupSource> &sources);
    bool writeRules(RulesArray &array);
    void updateSummary(qsizetype autoCount);
    void finishRun(const QList<CleanupSource> &sources);
    void setRunning(bool running);
    QDateTime now() const;
    bool proposeOnly() const;
    BackgroundJobsStore &jobs() const;

    Options m_options;
    bool m_isRunning = false;
    QString m_reviewSummary;
    std::optional<QDateTime> m_lastScanDate;
    bool m_isPaused = false;
    GeneratedRulesStore *m_store = nullptr;
    std::optional<QDateTime> m_lastRun;
    QTimer *m_timer = nullptr;
};
