#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Foundation/VolumeMeasurement.h"

class BackgroundJobsStore;
class NotificationDrain;
class QTimer;
class UserDefaults;

// Watches the free space of the startup disk every 30 seconds and warns when it runs low:
// each change of state gives one notice on the thread "storage.warning" and records or clears
// the storage-watch issues; critical space or worse starts the service's relocation when
// automatic actions are on and the service is not paused. Lives on the main thread; the
// measurement runs on a worker.
class StorageWarningMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageWarningMonitor)

public:
    enum class WarnState { Ok, Low, Critical, Emergency };

    struct StorageThresholds {
        qint64 warnGB = 40;
        qint64 criticalGB = 15;
        qint64 emergencyGB = 5;
        bool autoActions = false;
        friend bool operator==(const StorageThresholds &, const StorageThresholds &) = default;
    };

    struct Options {
        // The volume watched: "/" for the application; tests give a volume of their own.
        QString measuredPath = QStringLiteral("/");
        // ~/.velmora: velmora.conf, state/paused and velmora.sh.
        QString velmoraFolder;
        NotificationDrain *drain = nullptr;
        BackgroundJobsStore *jobs = nullptr;
        UserDefaults *defaults = nullptr;

        // "/" and the current home's folder, with the shared drain, job store and defaults.
        static Options standard();
    };

    static constexpr const char16_t *kThreadID = u"storage.warning";
    static constexpr const char16_t *kStateKey = u"velmora.storage.warnState";

    // Created on first use, for the life of the process.
    static StorageWarningMonitor &shared();

    explicit StorageWarningMonitor(Options options, QObject *parent = nullptr);
    ~StorageWarningMonitor() override;

    void startMonitoring();
    void stopMonitoring();
    void pollTick();
    // Measures on the worker, then evaluates here; checked() follows.
    void measureAndEvaluate();
    void evaluate(const VolumeMeasurement &measurement);
    StorageThresholds readThresholds() const;
    QString spaceSummary(const VolumeMeasurement &measurement, const QString &suffix) const;
    void triggerAutoRelocate();
    void runAutoRelocate();

    WarnState warnState() const;
    const std::optional<VolumeMeasurement> &lastMeasurement() const;
    bool isEvaluating() const;
    bool isMonitoring() const;
    // Relocation runs started and not yet ended.
    int relocationsRunning() const;

    // The thresholds of a configuration file's text.
    static StorageThresholds parseThresholds(const QString &text);
    static WarnState classify(const VolumeMeasurement &measurement, const StorageThresholds &thresholds);
    // The thresholds a disk of `totalGB` whole gigabytes is judged by: each at least its share
    // of the disk (a tenth, a twentieth, a fiftieth), however low the configured figure.
    static StorageThresholds effective(StorageThresholds thresholds, qint64 totalGB);
    static QString rawValue(WarnState state);
    static std::optional<WarnState> warnStateFromRaw(const QString &raw);

Q_SIGNALS:
    // A check finished, with or without a measurement.
    void checked();
    // A relocation run ended with this exit status.
    void relocationFinished(int status);

private:
    void log(const QString &message) const;

    Options m_options;
    QTimer *m_timer = nullptr;
    WarnState m_warnState = WarnState::Ok;
    std::optional<VolumeMeasurement> m_lastMeasurement;
    bool m_isEvaluating = false;
    int m_relocationsRunning = 0;
    QThreadPool m_pool;
};
