#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/AppMoveManifest.h"
#include "AppRelocation/BundleVersionInfo.h"
#include "AppRelocation/EngineSubprocess.h"

// One requested move of an application to the drive. Its id is also the manifest's.
struct EngineJob {
    QUuid id;
    AppEntry entry;
    // The folder on the drive that receives the bundle (Apps in this Mac's folder).
    QString destDir;
    AppClassificationResult classification;
    bool overrideAccepted = false;
};

// Where an application's job stands in the engine.
struct EngineQueuePosition {
    enum class Kind { Running, Queued };
    Kind kind = Kind::Running;
    // Jobs before it in the queue (Queued): 0 means it runs next.
    int ahead = 0;

    friend bool operator==(const EngineQueuePosition &, const EngineQueuePosition &) = default;
};

// The single entry point for moving application bundles to the drive: a first-in first-out
// queue that runs one job at a time through the nine-step machine while this process holds
// the relocator lock, publishing the running job, the waiting ones, per-app failures and the
// batch counters, and recording every finished job in the background-job statistics. All
// state lives on the main thread; the wait for another process's lock runs on a worker, so
// the interface never blocks. Nothing is persisted.
class AppRelocatorEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppRelocatorEngine)

public:
    static inline const QString kDidCompleteMove = QStringLiteral("Velmora.AppRelocatorEngineDidCompleteMove");
    static inline const QString kDidCompleteRestore = QStringLiteral("Velmora.AppRelocatorEngineDidCompleteRestore");
    static constexpr double kLockTimeoutSeconds = 60;

    // Runs one job to its end on the main thread: `done` (exactly once, on the main thread)
    // gets none when the move committed, else the sentence of the error that ended it.
    using JobRunner = std::function<void(const EngineJob &job, std::function<void(std::optional<QString>)> done)>;
    // The nine-step machine, one per job.
    static JobRunner nineStepRunner();

    static AppRelocatorEngine &shared();
    explicit AppRelocatorEngine(JobRunner runner, QObject *parent = nullptr);
    ~AppRelocatorEngine() override;

    const std::optional<EngineJob> &currentJob() const;
    const std::vector<EngineJob> &queue() const;
    const std::optional<QString> &lastFailureMessage() const;
    const std::optional<QDateTime> &currentJobStartedAt() const;
    // By application id (composed, NFC): the reason of its last failed job.
    const std::map<QString, QString> &lastFailures() const;
    // The entry of `appID` however its text is composed.
    std::optional<QString> lastFailure(const QString &appID) const;
    int batchTotal() const;
    int batchDone() const;
    int batchFailed() const;

    bool isBusy() const;
    // Launch recovery is settling interrupted moves.
    bool isRecovering() const;
    std::optional<EngineQueuePosition> queuePosition(const QString &appID) const;

    // Asks for a move; returns the id of the job that will move, or already moves, the app.
    QUuid enqueue(const AppEntry &entry,
        const QString &destDir,
        const AppClassificationResult &classification,
        bool overrideAccepted);

    // The runner: takes the next job unless one runs. Started by enqueue and by itself.
    void processQueue();

    // The wait for the relocator lock (60 s; tests shorten it).
    void setLockTimeoutSeconds(double seconds);

    // Brings a committed move's app back from the drive under the relocator lock. `done` gets
    // none on success (restored, or the newer internal copy kept), else the error's sentence;
    // a refusal changes nothing. `forRollback`: a real app at the old place is refused.
    using MoveBackDone = std::function<void(std::optional<QString> error)>;
    void moveBackWithLock(const QUuid &manifestID, bool forRollback, MoveBackDone done);
    void runMoveBack(const QUuid &manifestID, bool forRollback, MoveBackDone done);
    // The record is a move back whose app is at its place again with its drive copy still to
    // remove; a move back of it removes that copy. Reads the records: any thread.
    static bool hasCopyToRemove(const QUuid &manifestID);
    static QFuture<Result<QString, SubprocessError>> runMoveBackSubprocess(
        const QString &executable, const QStringList &args, double timeoutSeconds, const QString &shortName);

    enum class Ordering { Ascending, Same, Descending };
    // Dot-separated components, numbers compared as numbers, other texts by their digit runs.
    static Ordering compareVersionStrings(const QString &a, const QString &b);
    // Short version, then build, then the executable's date; a side without one is skipped.
    static Ordering compareBundleVersions(const BundleVersionInfo &a, const BundleVersionInfo &b);

    // Puts back every app whose move a crash or a vanished drive interrupted and closes its
    // manifest as failed; starts the one-time reclaim of committed quarantines on a worker.
    // `done` gets how many manifests were handled.
    void recoverPendingManifests(std::function<void(int handled)> done);

    // Deletes one quarantined bundle; refuses anything outside the quarantine root.
    static void purgeQuarantineDir(const QString &url);
    // Once per account: deletes the quarantines of committed moves. Blocking; a worker's.
    static void reclaimCommittedQuarantines(const std::set<QString> &committedBundleIDs);
    static QString quarantineRoot();
    static QString reclaimMarkerPath();

Q_SIGNALS:
    void currentJobChanged();
    void queueChanged();
    void lastFailureMessageChanged();
    void currentJobStartedAtChanged();
    void lastFailuresChanged();
    void batchChanged();

private:
    void runJob(const EngineJob &job);
    void finishJob(const EngineJob &job, const std::optional<QString> &failure);
    void setCurrentJob(std::optional<EngineJob> job);
    void finishKeptInternal(const AppMoveManifest &manifest,
        const BundleVersionInfo &internal,
        const BundleVersionInfo &drive,
        MoveBackDone done);
    void finishRestored(const AppMoveManifest &manifest, bool forRollback, MoveBackDone done);
    void closeRestored(const AppMoveManifest &manifest, bool forRollback, MoveBackDone done);
    void finishLeftCopy(const AppMoveManifest &manifest, std::vector<AppMoveManifest> records, MoveBackDone done);

    JobRunner m_runner;
    double m_lockTimeout = kLockTimeoutSeconds;

    std::optional<EngineJob> m_currentJob;
    std::vector<EngineJob> m_queue;
    std::optional<QString> m_lastFailureMessage;
    std::optional<QDateTime> m_currentJobStartedAt;
    std::map<QString, QString> m_lastFailures;
    int m_batchTotal = 0;
    int m_batchDone = 0;
    int m_batchFailed = 0;
    int m_recoveries = 0;
};
