#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>

#include "CollabSync/CollabGates.h"

class BackgroundJobsStore;
class ConflictLogStore;
class FolderWatcher;
class LockManager;
class QTimer;
class SyncCommands;
class SyncPairStore;
struct SyncPair;

// The application's side of two-way folder sync with a partner Mac: registers the active pairs
// with the bridge daemon, watches the folders of the pairs that send and asks the daemon to
// push what settled, and applies what the daemon reports (status, issues, files it wrote,
// the partner's deletions, conflicts). The daemon moves the bytes. Lives on the main thread;
// nothing of it is kept across launches.
class CollabSyncEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollabSyncEngine)

public:
    struct PairState {
        QString text;
        qint64 lastSyncedUnix = 0;
        qint64 pendingCount = 0;
        bool needsAttention = false;

        bool operator==(const PairState &) const = default;
    };

    struct Conflict {
        QUuid id;
        QString pairID;
        QString rel;
        QString keptSide;
        QString conflictCopyPath;
        qint64 atUnix = 0;

        bool operator==(const Conflict &) const = default;
    };

    using Deliver = std::function<void(
        const QString &title, const QString &body, const QString &threadID, const QString &severity)>;

    struct Options {
        SyncPairStore *store = nullptr;
        SyncCommands *commands = nullptr;
        ConflictLogStore *conflictLog = nullptr;
        LockManager *locks = nullptr;
        BackgroundJobsStore *jobs = nullptr;
        // Posts one user notification.
        Deliver deliver;
        std::function<QDateTime()> clock;
        // Whether collaborative sync is on now.
        std::function<bool()> featureEnabled = [] { return collabSyncFeatureEnabled(); };
    };

    static constexpr int retryCap = 3;
    static constexpr qint64 backoffWindow = 21600;
    static constexpr int deleteThreshold = 20;
    static constexpr qsizetype kConflictCap = 200;
    // A watcher's quiet period before it delivers a batch.
    static constexpr double kDebounceSeconds = 2.0;
    // How long past its settling time a file changed too recently to push is looked at again.
    static constexpr qint64 kSettleMarginMs = 500;

    // Over the shared stores, lock manager, command channel and notification drain.
    static CollabSyncEngine &shared();

    explicit CollabSyncEngine(Options options, QObject *parent = nullptr);
    ~CollabSyncEngine() override;

    const QHash<QString, PairState> &states() const;
    // Since launch, newest first.
    const QList<Conflict> &conflicts() const;
    // The ids of the pairs watched now.
    QStringList watchedPairs() const;
    // Finishes once the pair's watcher watches its whole tree; finished when none runs.
    QFuture<void> watcherReady(const QString &pairID) const;

    // Registers every active pair with the daemon and keeps one watcher per active pair that
    // sends; with the feature off, stops every watcher instead.
    void reconcileWatchers();
    void stopAllWatchers();
    void startWatcher(const SyncPair &pair);
    void pause(const QString &pairID);
    void resume(const QString &pairID);
    void remove(const QString &pairID);
    void reconcile(const QString &pairID);
    void reconcileAll();

    // The daemon's events.
    void updateStatus(const QString &pairID, const QString &state, qint64 lastSyncedUnix, qint64 pendingCount);
    void noteIssue(const QString &pairID, const QString &message, const std::optional<QString> &pathHint);
    void markRecentlyApplied(const QString &root, const QString &rel, qint64 mtimeUnix);
    void applyRemoteDelete(const QString &root, const QString &rel);
    void recordConflict(
        const QString &pairID, const QString &rel, const QString &keptSide, const QString &conflictCopyPath);

    // A watcher's batch, from any thread: handled on the main thread while the engine lives.
    void scheduleLocalChanges(
        const QString &pairID, const QString &localRoot, const QStringList &excludes, const QStringList &paths);

signals:
    void statesChanged();
    void conflictsChanged();
    // A batch of local changes was handled: its pushes are sent.
    void localChangesHandled(const QString &pairID);

private:
    struct Applied {
        qint64 mtime = 0;
        QDateTime at;
    };
    struct Counted {
        int count = 0;
        QDateTime at;
    };

    void handleLocalChanges(
        const QString &pairID, const QString &localRoot, const QStringList &excludes, const QStringList &paths);
    // Paths of the pair to look at again once settled, each at its time (ms since the epoch).
    void noteSettling(const QString &pairID, const QHash<QString, qint64> &dueMs);
    void lookAgainAtSettled();
    void armSettleTimer();
    void makeWatcher(const SyncPair &pair);
    void dropWatcher(const QString &pairID);
    void noteFailure(const QString &pairID, const QString &rel);
    QString displayText(const QString &state, const QString &pairID) const;
    void pruneRecentlyApplied();
    QDateTime now() const;

    Options m_options;
    QHash<QString, PairState> m_states;
    QList<Conflict> m_conflicts;
    std::map<QString, std::unique_ptr<FolderWatcher>> m_watchers;
    QHash<QString, QFuture<void>> m_watchReady;
    QHash<QString, Applied> m_recentlyApplied;
    QHash<QString, Counted> m_failures;
    QHash<QString, Counted> m_deleteBurst;
    // Changed files that were written too recently to push, by pair and path, with the time
    // they are looked at again: nothing else would push them while the connection holds.
    QHash<QString, QHash<QString, qint64>> m_settling;
    QTimer *m_settleTimer = nullptr;
    // The push readiness checks, which may wait on lsof.
    QThreadPool m_checks;
};
