#pragma once

#include <functional>
#include <limits>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class FreeSpaceRunner;
class ICloudOptimiser;

// The summary of one free-space run, as state/last-free-space.txt gives it. A key that is
// missing or unusable leaves its field at the default.
struct FreeSpaceSummary {
    QString startedAt; // started_at, verbatim
    QString finishedAt; // finished_at, verbatim
    qint64 beforeFreeGB = 0;
    qint64 afterFreeGB = 0;
    qint64 deltaGB = 0;
    qint64 beforeFreeBytes = 0;
    qint64 afterFreeBytes = 0;
    qint64 deltaBytes = 0;
    qint64 filesMoved = 0;
    qint64 cachesCleaned = 0;
    qint64 bytesMoved = 0;
    qint64 bytesCleaned = 0;
    qint64 cloudBytesFreed = 0;
    qint64 appsGB = 0;
    qint64 documentsGB = 0;
    qint64 desktopGB = 0;
    qint64 apfsSnapshotCount = 0;
    bool userHasCacheRule = false;

    // The file's text read by its rules: key=value lines, values used as they stand, the GB
    // fallbacks for files older than the byte keys.
    static FreeSpaceSummary parse(QStringView text);

    // Moved + cleaned + cloud-freed bytes, held at the 64-bit limits.
    qint64 totalFreedBytes() const
    {
        const __int128 sum = static_cast<__int128>(bytesMoved) + bytesCleaned + cloudBytesFreed;
        if (sum > std::numeric_limits<qint64>::max())
            return std::numeric_limits<qint64>::max();
        if (sum < std::numeric_limits<qint64>::min())
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(sum);
    }
    // The one-line result: "Freed …", "Cleaned …" or "Already optimized — nothing to clean up".
    QString headline() const;

    friend bool operator==(const FreeSpaceSummary &, const FreeSpaceSummary &) = default;
};

// The result of the last free-space run: the summary file re-read whenever its modification
// time changes (every 30 s and on request), whether the user dismissed its banner, the live
// size of the applications folder, and the heartbeat credit of each new summary. One instance
// for the process; main thread.
class FreeSpaceResult final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeSpaceResult)

public:
    using Summary = FreeSpaceSummary;
    // A file modification time, nanoseconds since the epoch.
    using FileTime = qint64;

    static constexpr int kRefreshIntervalMs = 30'000;
    static constexpr int kFootprintDelayMs = 1'200;
    // A summary file larger than this is not a summary.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    static inline const QString kHeartbeatDefaultsKey = QStringLiteral("FreeSpaceResult.lastRecordedHeartbeatMtime");

    explicit FreeSpaceResult(QObject *parent = nullptr);
    ~FreeSpaceResult() override;

    // The one instance of the process: the shell's, the care routine's and the home screen's.
    static FreeSpaceResult &shared();
    // Makes the shared result and the shared runner what the service health's free-up-space
    // row reads.
    static void reportToServiceHealth();
    // ~/.velmora/state/last-free-space.txt
    static QString summaryPath();

    // Re-reads the file when its modification time changed.
    void reload();
    std::optional<Summary> latest() const
    {
        return m_latest;
    }
    std::optional<FileTime> fileModTime() const
    {
        return m_fileModTime;
    }
    std::optional<QDateTime> acknowledgedAt() const
    {
        return m_acknowledgedAt;
    }
    void setAcknowledgedAt(const std::optional<QDateTime> &when);
    std::optional<qint64> liveAppsGB() const
    {
        return m_liveAppsGB;
    }
    // A summary is present and was written after the banner was last dismissed.
    bool hasUnacknowledgedResult() const;
    // Measures the applications folder 1.2 s after the last request, dropping earlier ones.
    void refreshAppsFootprint();
    // A measurement is waiting out its delay.
    bool footprintPending() const
    {
        return m_footprintDelay.isActive();
    }
    // du -sk of `folder` in whole gibibytes; 0 when it cannot be measured. Blocks.
    static qint64 measureFootprintGB(const QString &folder);

    // Test builds: forgets what was read, as a fresh instance knows nothing.
    void resetForTesting();

    // The runners the shell reads through the result: isRunning of each, their start.
    bool freeSpaceRunning() const;
    bool cloudOptimiserRunning() const;
    // `changed` runs on the main thread whenever either runner starts or ends.
    void observeRunning(std::function<void()> changed);
    void runFreeSpace();
    // The runners these read; the shared ones unless set.
    void setRunners(FreeSpaceRunner *freeSpace, ICloudOptimiser *cloud);
    FreeSpaceRunner &freeSpaceRunner() const;
    ICloudOptimiser &cloudOptimiser() const;

signals:
    void changed();
    // refreshAppsFootprint() was called.
    void footprintRequested();
    // A footprint measurement began (after the delay).
    void footprintMeasurementStarted();

private:
    void creditHeartbeat(FileTime modified, const Summary &summary);

    QTimer m_refreshTimer;
    QTimer m_footprintDelay;
    quint64 m_footprintGeneration = 0;
    std::optional<Summary> m_latest;
    std::optional<FileTime> m_fileModTime;
    std::optional<QDateTime> m_acknowledgedAt;
    std::optional<qint64> m_liveAppsGB;
    FreeSpaceRunner *m_freeSpaceRunner = nullptr;
    ICloudOptimiser *m_cloudOptimiser = nullptr;
};
