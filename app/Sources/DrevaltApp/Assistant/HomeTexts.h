#pragma once

#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

#include "Service/ServiceStatus.h"

class UserDefaults;

// The Home tab's texts on the last and next clean-up, the rule optimiser and the care
// button's caption. Pure: the status, the stored values and the moment come in as arguments.
namespace HomeTexts
{

// The service's last clean-up: the part of `last_run` before the first " (", read strictly as
// "yyyy-MM-dd HH:mm" (ASCII digits, 24-hour clock) in this computer's time zone.
std::optional<QDateTime> lastCleanupDate(const std::optional<ServiceStatus> &status);
// That date relative to `now` in abbreviated units, "Never" without one.
QString relativeTimeText(const std::optional<ServiceStatus> &status, const QDateTime &now);
// The hour of today's automatic run ("3 AM" in en_US); "—" without a status, "Paused" while
// paused, "Manual" with automatic runs off or an hour that is not one of the day's.
QString calendarText(
    const std::optional<ServiceStatus> &status, const QDateTime &now, const QLocale &locale = QLocale());
// "Scanning…" during a discovery run, "—" before the first, else the last one's relative time.
QString ruleOptimizerText(bool scanning, const std::optional<QDateTime> &lastScan, const QDateTime &now);
// The number of automatic rules; "0" without a status.
QString ruleCountText(const std::optional<ServiceStatus> &status);

// What the care routine stored about its last run.
struct CareRunRecord {
    // Seconds since 1970-01-01 UTC; 0 when never stored or not a number.
    double at = 0;
    // Whole bytes; 0 when absent, not a number, or not a finite count of the 64-bit range.
    qint64 freedBytes = 0;
    QString coverage;

    // Where the care routine stores them.
    static constexpr auto kAtKey = u"SmartCareLastRunAt";
    static constexpr auto kCoverageKey = u"SmartCareLastRunCoverage";
    static constexpr auto kFreedBytesKey = u"SmartCareLastRunFreedBytes";

    static CareRunRecord read(const UserDefaults &defaults);
    // The stored forms: a number for the time and the bytes, text for the coverage.
    static CareRunRecord fromValues(const QVariant &at, const QVariant &freedBytes, const QVariant &coverage);
};

// Whether the service's last clean-up was the care routine's own run: its stamp within eight
// minutes of the care run's, or, with no readable stamp, a care run less than 36 hours ago.
bool lastCleanupWasCareRun(const std::optional<ServiceStatus> &status, double careRunAt, const QDateTime &now);

// The care note's first text: when the last clean-up was, what the care run freed, its
// coverage and the all-time savings; nothing when the service never recorded a clean-up.
std::optional<QString> lastCleanupLine(const std::optional<ServiceStatus> &status,
    const CareRunRecord &record,
    qint64 lifetimeSavedBytes,
    const QDateTime &now);

// The care button's caption.
QString careCaption(bool runnerBusy);

} // namespace HomeTexts
