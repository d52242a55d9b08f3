#pragma once

#include <functional>
#include <limits>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include "Foundation/VolumeMeasurement.h"
#include "Service/ServiceStatus.h"
#include "Service/StatusRefreshOutcome.h"

class QTimer;

// The application's view of the storage service: polls ~/.velmora/state/status.json,
// asks launchd whether the LaunchAgent is loaded (at most once per 30 s), runs the
// script's commands and starts and stops the agent. Lives on the main thread; the file
// read and the volume measurements run on the thread pool. Every assignment to a
// published property emits its signal, also when the value stays the same, save the
// status: statusChanged() comes only when the status differs (a listener rebuilding rows
// would otherwise rebuild them on every poll), and statusRefreshed() after every poll,
// for texts that age with the clock or files read alongside the status.
//
// The waiting operations take a completion that runs on the main thread when they end.
class StatusModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusModel)

public:
    using Measure = std::function<std::optional<VolumeMeasurement>(const QString &path)>;
    static Measure defaultMeasure()
    {
        return [](const QString &path) { return VolumeMeasurement::measure(path); };
    }

    static constexpr double kPollInterval = 6;
    static constexpr int kTimerTolerance = 2400; // ms; Qt's coarse timers keep within it
    static constexpr double kServiceLoadedTTL = 30;
    static constexpr double kCommandTimeout = 60;
    static constexpr double kNoLimit = std::numeric_limits<double>::infinity();

    // `measure` measures the volume holding a path; tests pass their own.
    explicit StatusModel(QObject *parent = nullptr, Measure measure = defaultMeasure());
    // Test builds only: what measures the volumes from the next refresh on, for a model the
    // test did not make itself (the application's).
    void setMeasureForTesting(Measure measure);

    // Published.
    const std::optional<ServiceStatus> &status() const;
    bool serviceInstalled() const;
    bool serviceLoaded() const;
    const std::optional<QString> &lastError() const;
    const QSet<QString> &actionsInFlight() const;
    const QString &actionOutput() const;

    // Stored.
    double pollInterval() const;
    double serviceLoadedTTL() const;
    bool cachedServiceLoaded() const;
    QDateTime lastServiceLoadedCheck() const;
    // An invalid time is the distant past: the next question goes to launchd.
    void setLastServiceLoadedCheck(const QDateTime &when);
    bool isPolling() const;

    // The agent's property list and the installed script, under the current HOME.
    static QString agentPlistPath();
    static QString scriptPath();

    void startPolling();
    void refresh(std::function<void()> done = {});
    void isServiceLoaded(std::function<void(bool loaded)> done);
    // Runs ~/.velmora/velmora.sh with the command split at blanks; completes with the
    // script's whole output, untrimmed. At the time limit (kCommandTimeout unless given;
    // kNoLimit for none) the script is asked to terminate.
    void runServiceCommand(
        const QString &command, std::function<void(const QString &output)> done = {}, double limitSeconds = kCommandTimeout);
    // The limit a command runs under: none for those that move or delete whole folders
    // (relocate-now, clean-app-caches, rollback --yes), whose mv would carry on after bash is
    // stopped and leave the journal without its line; kCommandTimeout for the rest.
    static double commandLimit(const QString &command);
    // The output pane's Clear.
    void clearActionOutput();
    // Reloads the agent and kick-starts it; completes with the load's output.
    void startService(std::function<void(const QString &output)> done = {});
    // Unloads the agent; completes with the unload's output.
    void stopService(std::function<void(const QString &output)> done = {});

    // The background half of refresh(): read, decode and correct by measurement.
    static StatusRefreshOutcome readStatus(const QString &path, const Measure &measure);

signals:
    void statusChanged();
    void statusRefreshed();
    void serviceInstalledChanged();
    void serviceLoadedChanged();
    void lastErrorChanged();
    void actionsInFlightChanged();
    void actionOutputChanged();

private:
    void setStatus(std::optional<ServiceStatus> status);
    void setServiceInstalled(bool installed);
    void setServiceLoaded(bool loaded);
    void setLastError(std::optional<QString> error);
    void setActionOutput(QString output);
    void addAction(const QString &action);
    void removeAction(const QString &action);
    void applyOutcome(const StatusRefreshOutcome &outcome);
    void finishCommand(const QString &action, const QString &output, std::function<void(const QString &)> done);

    Measure m_measure;
    std::optional<ServiceStatus> m_status;
    bool m_serviceInstalled = false;
    bool m_serviceLoaded = false;
    std::optional<QString> m_lastError;
    QSet<QString> m_actionsInFlight;
    QString m_actionOutput;
    QTimer *m_timer = nullptr;
    QDateTime m_lastServiceLoadedCheck;
    bool m_cachedServiceLoaded = false;
};
