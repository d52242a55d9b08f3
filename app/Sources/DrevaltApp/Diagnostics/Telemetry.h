#pragma once

#include <optional>

#include <QString>

// Crash telemetry, the usage heartbeat and the performance reporter. The application shell's view of it.
class Telemetry
{
public:
    virtual ~Telemetry() = default;
    virtual std::optional<QString> installCrashReporter() = 0;
    virtual void resendPendingCrashReports(const QString &folder) = 0;
    virtual void startHeartbeat() = 0;
    virtual void startPerfReporter() = 0;
    // The "Share Your Experience" window, brought forward when it exists.
    virtual void showShareExperienceWindow() = 0;
};
