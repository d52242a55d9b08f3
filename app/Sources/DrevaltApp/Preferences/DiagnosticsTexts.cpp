/*
 * Turns ages, byte counts, PINs and targeting statuses into the pane's short texts. The functions
 * keep no state; the one-argument age overload alone reads the clock and hands the result to the
 * two-argument one.
 */
#include "Preferences/DiagnosticsTexts.h"

using namespace Qt::StringLiterals;

QString relativeAgeText(const QDateTime &date, const QDateTime &now)
{
    // Whole seconds, truncated toward zero.
    const qint64 seconds = date.msecsTo(now) / 1000;
    if (seconds < 5)
        return u"just now"_s;
    if (seconds < 60)
        return QString::number(seconds) + u"s ago"_s;
    // Integer division drops the remainder at this and the larger units: 3599 s reads "59 min ago"
    // and 3600 s "1 h ago".
    if (seconds < 3600)
        return QString::number(seconds / 60) + u" min ago"_s;
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u" h ago"_s;
    return QString::number(seconds / 86400) + u" d ago"_s;
}

QString relativeAgeText(const QDateTime &date)
{
    return relativeAgeText(date, QDateTime::currentDateTimeUtc());
}

QString byteCountText(qint64 bytes)
{
    if (bytes <= 1023)
        return QString::number(bytes) + u" B"_s;
    // The unit is chosen before rounding, so 1048575 bytes reads "1024.0 KB" and one byte more
    // "1.0 MB".
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", static_cast<double>(bytes) / 1024.0);
    return QString::asprintf("%.1f MB", static_cast<double>(bytes) / 1048576.0);
}

QString pinDisplayText(const QString &pin)
{
    if (pin.size() != 8)
        return pin;
    return pin.left(4) + u' ' + pin.right(4);
}

TargetingLook targetingLook(DebugTargetingStatus::Kind kind)
{
    using Kind = DebugTargetingStatus::Kind;
    using Tint = TargetingLook::Tint;
    const QString notEnabled = u"Debug uploads · Not enabled"_s;
    const QString actionNeeded = u"Debug uploads · Action needed"_s;
    switch (kind) {
    case Kind::Targeted:
        return { u"checkmark.circle.fill"_s, Tint::Green, notEnabled };
    case Kind::NoManifest:
    case Kind::NoDebugTargetsField:
    case Kind::NoTargets:
        return { u"info.circle"_s, Tint::Secondary, notEnabled };
    case Kind::PinEntryUnreadable:
        return { u"exclamationmark.octagon.fill"_s, Tint::Red, actionNeeded };
    case Kind::PinMismatch:
    case Kind::NotOnList:
        return { u"exclamationmark.triangle.fill"_s, Tint::Orange, actionNeeded };
    }
    // Reached only by a value that matches no case above. The switch has no default label, so a
    // compiler can warn when a new kind is left out.
    return { u"info.circle"_s, Tint::Secondary, notEnabled };
}
