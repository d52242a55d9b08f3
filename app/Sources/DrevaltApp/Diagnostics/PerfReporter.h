#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

class ManifestFetcherV2;
class QTimer;
class SyncManager;
class TelemetryClient;

// Samples the application's memory, the root volume's use and the running sync jobs at the
// interval the signed manifest sets (an hour without one) and hands each sample to the
// telemetry client, which sends it only while the manifest's perf switch is on. Main thread.
class PerfReporter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PerfReporter)

public:
    // Where a sample's figures come from; tests replace them.
    struct Sources {
        // The process's resident memory in bytes.
        std::function<std::optional<qint64>()> residentBytes;
        // The folder whose volume is measured ("/").
        QString measuredPath;
        // A whole number of seconds, uniformly in [low, high].
        std::function<int(int low, int high)> randomSeconds;
        static Sources system();
    };

    // The collaborators must outlive the reporter; a null sync manager counts no jobs.
    PerfReporter(const ManifestFetcherV2 &fetcher, TelemetryClient &telemetry, const SyncManager *syncManager,
        Sources sources, QObject *parent = nullptr);
    ~PerfReporter() override;

    // Once: the first sample 30 to 120 s later; later calls do nothing.
    void start();
    // Re-arms the timer with the manifest's interval (at least 60 s).
    void scheduleNext();
    // One sample, sent; the future ends once the telemetry client is done with it.
    QFuture<void> sampleAndSend();

    // (total − available for important use) of the measured volume, in 10^9 bytes, at least 0.
    std::optional<qint64> diskUsedGB() const;
    int runningSyncJobCount() const;

    // The latest sample, finished once the telemetry client is done with it.
    QFuture<void> lastSample() const;

    // The armed timer's interval (scaled by the test time hook); nothing while none is armed.
    std::optional<std::chrono::milliseconds> armedInterval() const;

private:
    void arm(std::chrono::milliseconds interval);

    const ManifestFetcherV2 &m_fetcher;
    TelemetryClient &m_telemetry;
    const SyncManager *m_syncManager;
    Sources m_sources;
    bool m_didStart = false;
    QFuture<void> m_lastSample;
    QTimer *m_timer;
};
