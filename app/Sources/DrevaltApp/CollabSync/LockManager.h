#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;
class SyncCommands;
class SyncPairStore;

// Advisory edit locks between the two Macs of a pair: the lock files an editor leaves beside an
// open document in a pair's folder are announced to the partner ("sync-lock", acquire or
// release), held ones are re-announced every 30 seconds, and the partner's reported locks are
// kept per pair for the pair rows to show. Memory only; lives on the main thread.
//
// Partner lock paths are only ever shown: nothing opens or tests them, so an absolute or
// climbing one is harmless.
class LockManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LockManager)

public:
    struct LockInfo {
        // Relative to the pair's root, "/"-separated; identity for lists.
        QString relPath;
        QString byName;
        qint64 sinceUnix = 0;

        bool operator==(const LockInfo &) const = default;
    };

    struct Options {
        SyncPairStore *store = nullptr;
        SyncCommands *commands = nullptr;
        // The current time.
        std::function<QDateTime()> clock;
    };

    // A partner lock last confirmed longer ago than this is dropped.
    static constexpr qint64 leaseSec = 90;
    static constexpr std::chrono::seconds kRefreshInterval { 30 };

    // Over the shared pair store and command channel, with the system clock.
    static LockManager &shared();

    explicit LockManager(Options options, QObject *parent = nullptr);
    ~LockManager() override;

    // Pair id to the partner's locks, each list sorted by relPath.
    const QHash<QString, QList<LockInfo>> &partnerLocks() const;
    // Pair id to the documents whose lock files this Mac holds.
    const QHash<QString, QSet<QString>> &held() const;
    bool refreshTimerRunning() const;

    // One handled batch of a pair's changed paths (absolute, in batch order): a lock file that
    // appeared is acquired, one that went is released. Only for a known, granted, running pair.
    void scanLockFiles(const QString &pairID, const QStringList &paths);
    // The partner's full list for the pair, as an event brought it; stale entries dropped.
    void applyPartnerLocks(const QString &pairID, const QList<LockInfo> &locks);
    // Re-announces every held lock of every pair that still exists.
    void refreshHeldLocks();
    // The timer's step: empty sets go; the timer stops when nothing is held.
    void refreshTick();
    // The partner locks of every pair with this peer.
    QList<LockInfo> locks(const QString &peerID) const;

    // The document a lock-file path below `root` stands for, relative to the root; none when
    // the path is no recognised lock file below it.
    static std::optional<QString> lockedDocument(const QString &lockFilePath, const QString &root);

signals:
    void partnerLocksChanged();

private:
    void ensureRefreshTimer();
    void sendLock(const QString &peerID, const QString &pairID, const QString &relPath, bool acquire);

    Options m_options;
    QHash<QString, QList<LockInfo>> m_partnerLocks;
    QHash<QString, QSet<QString>> m_held;
    QTimer *m_refreshTimer = nullptr;
};

size_t qHash(const LockManager::LockInfo &lock, size_t seed = 0);
