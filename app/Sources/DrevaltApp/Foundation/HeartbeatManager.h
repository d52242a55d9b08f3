#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "Platform/Result.h"

class NetworkPath;
class QTimer;

// The usage heartbeat: two pending byte counters (internal storage freed, data moved) that
// features add to, sent to the product service as one period record when the service says
// the next report is due, earlier when much piles up, and with a growing back-off after
// failures. Counters live in the user defaults from the moment they are recorded and are
// only reduced after a successful reply, so nothing counted is lost to a quit or a failure.
//
// The counters are loaded when the manager is made (and again at start), so amounts recorded
// before start() add to the stored ones instead of replacing them. Main thread. Timers are
// scaled by the test time hook.
class HeartbeatManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeartbeatManager)

public:
    // The reply body; every field optional, other keys ignored.
    struct Reply {
        std::optional<bool> ok;
        std::optional<QString> nextPingAfter;
        std::optional<qint64> lifetimeStorageSavedBytes;
        std::optional<qint64> lifetimeDataTransferredBytes;

        // Fails on text that is not a JSON object, an `ok` that is not a Boolean and totals
        // that are not 64-bit integers; a next_ping_after that is not text counts as absent.
        static Result<Reply, QString> decode(const QByteArray &body);
    };

    // What the time and chance come from; tests replace them.
    struct Seams {
        std::function<QDateTime()> now;
        // A whole number of seconds, uniformly in [low, high].
        std::function<int(int low, int high)> randomSeconds;
        NetworkPath *networkPath = nullptr;
        static Seams system();
    };

    enum class TimerKind { None, Regular, Retry };

    static constexpr const char *kEndpointPath = "/api/telemetry/usage-heartbeat";
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr qint64 kDefaultNextPingSeconds = 43200;
    static constexpr qint64 kEarlyWindowSeconds = 60;
    static constexpr qint64 kEarlyDelaySeconds = 5;
    static constexpr qint64 kLargePending = 1'000'000'000;
    static constexpr qint64 kNotablePending = 100'000'000;
    static constexpr qint64 kNotableAfterSeconds = 3600;
    static constexpr double kOfflineRetrySeconds = 60;

    static HeartbeatManager &shared();

    explicit HeartbeatManager(Seams seams = Seams::system(), QObject *parent = nullptr);
    ~HeartbeatManager() override;

    // Once; further calls do nothing.
    void start();
    // Amounts of zero or less are ignored; additions stop at the 64-bit limit.
    void recordStorageSaved(qint64 bytes);
    void recordDataTransferred(qint64 bytes);

    // The stored lifetime totals the service sent back; 0 when absent or not a number.
    qint64 lifetimeStorageSavedBytes() const;
    qint64 lifetimeDataTransferredBytes() const;
    std::optional<QDateTime> lastSuccessfulPingAt() const;

    bool didStart() const;
    bool isSending() const;
    qint64 pendingStorageSavedBytes() const;
    qint64 pendingDataTransferredBytes() const;
    QDateTime periodStartedAt() const;
    std::optional<QDateTime> nextPingDue() const;
    int consecutiveFailures() const;
    bool networkAvailable() const;
    std::optional<QDateTime> lastEarlyTriggerAt() const;
    TimerKind armedTimer() const;
    // The armed timer's interval before the time hook scales it; none while none is armed.
    std::optional<double> armedIntervalSeconds() const;

    // The back-off after the given number of failures in a row (1 and up).
    static double retryDelaySeconds(int failures);

    void loadPending();
    void persistPending();
    void considerEarlyPing();
    void scheduleNextPing();
    void armRetry(double seconds);
    void fire();
    void sendHeartbeat();
    void handlePathUpdate(bool satisfied);

    // Test builds only: the state of a fresh process (not started, no timer, no failures), with
    // the counters loaded again from the user defaults of the moment.
    void resetForTesting();

Q_SIGNALS:
    // A counter, the sending flag or a stored date changed.
    void changed();
    // A report ended (not emitted for an attempt that had nothing to send).
    void reportFinished(bool succeeded);

private:
    void record(qint64 &counter, qint64 bytes);
    void arm(double seconds, TimerKind kind);
    void finishSend(bool succeeded);
    QDateTime now() const;

    Seams m_seams;
    std::optional<QDateTime> m_lastEarlyTriggerAt;
    bool m_didStart = false;
    qint64 m_pendingStorageSavedBytes = 0;
    qint64 m_pendingDataTransferredBytes = 0;
    QDateTime m_periodStartedAt;
    std::optional<QDateTime> m_nextPingDue;
    int m_consecutiveFailures = 0;
    bool m_isSending = false;
    QTimer *m_fireTimer = nullptr;
    TimerKind m_timerKind = TimerKind::None;
    double m_armedSeconds = 0;
    bool m_networkAvailable = true;
    bool m_watchingPath = false;
};
