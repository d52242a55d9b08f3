#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "Foundation/ProcessRunner.h"

class QTimer;
class SystemEvents;

// The application's watchdog over the installed storage service. One run looks at the state
// folder, the service log, the service script, the LaunchAgent and the service's liveness, in
// that order; each probe repairs what it can on the spot and reports ok, repaired or warned
// with a one-line detail. Runs at launch, on a timer (300 s while the application is active,
// 1800 s while not), after wake and on demand; callers that arrive during a run share it.
//
// Main thread. The child programs run off it inside the process runner; the waiting
// operations take a completion that runs on the main thread. Paths follow the home folder of
// the moment.
class SelfHealAudit final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelfHealAudit)

public:
    enum class Status { Ok, Repaired, Warned };
    enum class ProbeKind { StateDirectory, LogFile, DaemonScript, LaunchAgent, Liveness };

    struct ProbeResult {
        ProbeKind kind = ProbeKind::StateDirectory;
        Status status = Status::Ok;
        QString detail;
        friend bool operator==(const ProbeResult &, const ProbeResult &) = default;
    };

    struct Counts {
        int ok = 0;
        int repaired = 0;
        int warned = 0;
        friend bool operator==(const Counts &, const Counts &) = default;
    };

    struct Report {
        QList<ProbeResult> results;
        QDateTime ranAt;

        Counts counts() const;
        // "Velmora self-check: repaired 1, 2 needs attention"; none when everything is ok.
        std::optional<QString> selfCheckSummary() const;
        // "ok=3 repaired=1 warned=1 [LaunchAgent: … | Daemon liveness: …]"
        QString logSummary() const;
    };

    // The last syntax check of the installed script that passed.
    struct ScriptCheck {
        QDateTime modified;
        int status = 0;
    };

    // When `launchctl print` last ran, the exit code it showed and whether the job ran.
    struct LaunchctlPrint {
        QDateTime at;
        std::optional<qint64> exitCode;
        bool running = false;
    };

    // What a re-deployment installs, and the name the result text gives it.
    struct RedeploySource {
        QByteArray bytes;
        QString name;
    };

    static constexpr double kActiveInterval = 300;
    static constexpr double kInactiveInterval = 1800;
    static constexpr double kPrintCacheSeconds = 60;
    static constexpr qint64 kStaleSeconds = 129600;
    static constexpr qint64 kFreshStatusSeconds = 180;

    static SelfHealAudit &shared();

    explicit SelfHealAudit(QObject *parent = nullptr);
    ~SelfHealAudit() override;

    static QList<ProbeKind> allKinds();
    // The probe's title.
    static QString rawValue(ProbeKind kind);
    static std::optional<ProbeKind> kindFromRaw(const QString &raw);

    QString homeVelmora() const;
    QString launchAgentsDir() const;
    QString serviceLabel() const;
    QString plistPath() const;

    // Published.
    const std::optional<Report> &lastReport() const;
    bool isRunning() const;

    double currentInterval() const;
    void setCurrentInterval(double seconds);
    bool isWatchTimerRunning() const;
    // The armed timer's interval in seconds; 0 without a timer.
    double watchTimerInterval() const;
    const std::optional<ScriptCheck> &lastScriptSyntaxCheck() const;
    const std::optional<LaunchctlPrint> &lastLaunchctlPrint() const;

    // One run of the five probes, or the run in progress.
    void run(std::function<void(const Report &)> done = {});
    // Activity, sleep and wake for the life of the process; a second call adds nothing.
    void observeSystemEvents(SystemEvents *events = nullptr);
    // Replaces the timer by one of `interval` seconds; each firing starts a run.
    void scheduleTimer(double interval);

    void handleAppBecameActive();
    void handleAppResignedActive();
    void handleSystemWillSleep();
    void handleSystemDidWake();

    // The probes, each on its own; run() calls them in this order.
    void probeStateDirectory(std::function<void(const ProbeResult &)> done);
    void probeLogFile(std::function<void(const ProbeResult &)> done);
    void probeDaemonScript(std::function<void(const ProbeResult &)> done);
    void probeLaunchAgent(std::function<void(const ProbeResult &)> done);
    void probeLiveness(std::function<void(const ProbeResult &)> done);
    void redeploySource(std::function<void(const std::optional<RedeploySource> &)> done);

    // The exit code of `launchctl print` output: the first "last exit code" or "last exit
    // reason" line whose value is a whole number.
    static std::optional<qint64> parseLastExitCode(const QString &output);
    // Trimmed, empty lines dropped, the rest joined with " | ".
    static QString tidyOutput(const QString &output);

    // Test builds only: forgets the caches and the timer, as a fresh launch would have them.
    void resetForTesting();
    // The report its readers find, as if a run had just published it.
    void setLastReportForTesting(std::optional<Report> report);
    // How many checks, half a second apart, a restarted service gets to report in (10 unless
    // set): a loaded machine's script may start more slowly than a user's.
    void setStatusReportChecksForTesting(int checks);

Q_SIGNALS:
    void lastReportChanged();
    void isRunningChanged();

private:
    // The file's modification time; none when it is missing or its attributes cannot be read.
    static std::optional<QDateTime> modificationTime(const QString &path);
    void runProbes(int index, QList<ProbeResult> results);
    void finishRun(const Report &report);
    void setRunning(bool running);
    QString statusFilePath() const;
    // Reloads the agent and, when the load succeeded, kick-starts it; the cached print goes.
    void reloadAndStart(std::function<void(const ProcessResult &load)> done);
    void bounceAgent(std::optional<qint64> crashCode, std::function<void(const ProbeResult &)> done);
    void decideLaunchAgent(bool loaded, std::optional<qint64> exitCode, bool running,
        std::function<void(const ProbeResult &)> done);
    void waitForStatusReport(const QDateTime &since, int checksLeft, std::function<void(bool reported)> done);
    ProbeResult lastLogLinesResult() const;
    void checkScriptAgainstBundle(const QDateTime &modified, std::function<void(const ProbeResult &)> done);
    void redeployScript(std::function<void(const ProbeResult &)> done);
    void checkCarriedText(std::function<void(const std::optional<RedeploySource> &)> done);

    std::optional<Report> m_lastReport;
    bool m_isRunning = false;
    std::vector<std::function<void(const Report &)>> m_waiting;
    QTimer *m_watchTimer = nullptr;
    double m_currentInterval = kActiveInterval;
    std::optional<ScriptCheck> m_lastScriptSyntaxCheck;
    std::optional<LaunchctlPrint> m_lastLaunchctlPrint;
    bool m_observing = false;
    int m_statusChecks;
};
