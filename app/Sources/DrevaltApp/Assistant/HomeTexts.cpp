/*
 * Turns the service's status, the stored care-run values and a given moment into the short texts
 * of the Home tab. Most of the date texts rest on lastCleanupDate(), which parses the free-form
 * last run into a local time or gives nothing; callers treat nothing as "no clean-up known".
 * CareRunRecord turns loosely typed stored values into plain fields with neutral defaults, and
 * lastCleanupLine() joins both sources, naming the freed bytes only when lastCleanupWasCareRun()
 * ties them to the same run. Nothing here keeps state or reads the clock, so equal arguments give
 * equal texts under the same locale and time zone.
 */
#include "Assistant/HomeTexts.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>
#include <QStringList>

#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// A care run counts as the service's last clean-up within this distance of its stamp, or,
// without a readable stamp, for this long after it ran.
constexpr double kSameRunSeconds = 480;
constexpr double kRecentRunSeconds = 129600;

const RelativeDateFormatter &relativeFormatter()
{
    return Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated);
}

double secondsSince1970(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

namespace HomeTexts
{

std::optional<QDateTime> lastCleanupDate(const std::optional<ServiceStatus> &status)
{
    if (!status || !status->lastRun)
        return std::nullopt;
    // For "2024-05-03 07:15 (auto)" the cut at " (" leaves "2024-05-03 07:15"; without that mark
    // the whole text must match the form.
    const QString &lastRun = *status->lastRun;
    const qsizetype kind = lastRun.indexOf(u" ("_s);
    const QString stamp = kind < 0 ? lastRun : lastRun.left(kind);
    // Only the form the service writes: ASCII digits in their fixed places, nothing more.
    static const QRegularExpression form(u"^([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2})$"_s);
    const QRegularExpressionMatch match = form.match(stamp);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks only digits and their places, so a month 13 or an hour 25 gets this far
    // and is turned away by the validity checks below.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

QString relativeTimeText(const std::optional<ServiceStatus> &status, const QDateTime &now)
{
    const std::optional<QDateTime> date = lastCleanupDate(status);
    if (!date)
        return u"Never"_s;
    return relativeFormatter().localizedString(*date, now);
}

QString calendarText(const std::optional<ServiceStatus> &status, const QDateTime &now, const QLocale &locale)
{
    if (!status)
        return u"\u2014"_s;
    if (status->paused)
        return u"Paused"_s;
    if (!status->autoEnabled)
        return u"Manual"_s;
    // The range is checked on the 64-bit value, before the cast to int could cut a huge number
    // down to a plausible hour.
    const qint64 hour = status->autoRelocateHour;
    if (hour < 0 || hour > 23)
        return u"Manual"_s;
    const QDateTime at(now.toLocalTime().date(), QTime(int(hour), 0), Qt::LocalTime);
    if (!at.isValid())
        return u"Manual"_s;
    // "h a": the hour on the 12-hour clock without a leading zero and the locale's own
    // day-period marker as it writes it.
    return locale.toString(at.time(), u"h aP"_s);
}

QString ruleOptimizerText(bool scanning, const std::optional<QDateTime> &lastScan, const QDateTime &now)
{
    if (scanning)
        return u"Scanning\u2026"_s;
    if (!lastScan)
        return u"\u2014"_s;
    // A scan that ended within this second is past all the same, never "in 0 sec.".
    return relativeFormatter().localizedString(*lastScan, std::max(now, lastScan->addSecs(1)));
}

QString ruleCountText(const std::optional<ServiceStatus> &status)
{
    return status ? QString::number(status->ruleCount) : u"0"_s;
}

CareRunRecord CareRunRecord::fromValues(const QVariant &at, const QVariant &freedBytes, const QVariant &coverage)
{
    CareRunRecord record;
    if (UserDefaults::isNumber(at) && std::isfinite(at.toDouble()))
        record.at = at.toDouble();
    if (UserDefaults::isNumber(freedBytes)) {
        // Whole bytes, the fraction dropped; a figure no 64-bit count holds quotes nothing.
        const double bytes = std::trunc(freedBytes.toDouble());
        if (std::isfinite(bytes) && bytes >= -9.2e18 && bytes <= 9.2e18)
            record.freedBytes = qint64(bytes);
    }
    if (coverage.typeId() == QMetaType::QString)
        record.coverage = coverage.toString();
    return record;
}

CareRunRecord CareRunRecord::read(const UserDefaults &defaults)
{
    return fromValues(defaults.value(QString::fromUtf16(kAtKey)),
        defaults.value(QString::fromUtf16(kFreedBytesKey)),
        defaults.value(QString::fromUtf16(kCoverageKey)));
}

bool lastCleanupWasCareRun(const std::optional<ServiceStatus> &status, double careRunAt, const QDateTime &now)
{
    // Written as a negated comparison so that NaN is refused along with 0, the value for "never
    // stored".
    if (!(careRunAt > 0))
        return false;
    const std::optional<QDateTime> stamp = lastCleanupDate(status);
    if (!stamp)
        return secondsSince1970(now) - careRunAt < kRecentRunSeconds;
    // The distance counts in both directions and the limit itself is excluded: 479 seconds apart
    // is the same run, 480 is not.
    return std::abs(secondsSince1970(*stamp) - careRunAt) < kSameRunSeconds;
}

std::optional<QString> lastCleanupLine(const std::optional<ServiceStatus> &status,
    const CareRunRecord &record,
    qint64 lifetimeSavedBytes,
    const QDateTime &now)
{
    // Leaving here keeps "never" out of the sentence below, and means the later match always has a
    // stamp to compare.
    if (!lastCleanupDate(status))
        return std::nullopt;
    QString first = u"Your last clean-up was "_s + relativeTimeText(status, now).toLower();
    if (record.freedBytes > 0 && lastCleanupWasCareRun(status, record.at, now))
        first += u" \u2014 it freed about "_s + Formatters::sharedByteCountFormatter().string(record.freedBytes);
    first += u'.';
    QStringList lines { first };
    // The coverage depends only on being present, not on whether the care run matches the last
    // clean-up.
    if (!record.coverage.isEmpty())
        lines << record.coverage;
    if (lifetimeSavedBytes >= 1)
        lines << u"Your Mac's in good shape \u2014 about "_s
                + Formatters::sharedByteCountFormatter().string(lifetimeSavedBytes)
                + u" reclaimed all-time. I'll keep it tidy on my own."_s;
    return lines.join(u'\n');
}

QString careCaption(bool runnerBusy)
{
    return runnerBusy ? u"Working\u2026 tap to view"_s : u"Run Quillo - Your AI Assistant"_s;
}

} // namespace HomeTexts
