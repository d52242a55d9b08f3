#pragma once

#include <QDateTime>
#include <QString>

#include "Diagnostics/DebugLogUploader.h"

// Short texts of the notifications pane's diagnostics section. Pure; any thread.

// The age of `date` at `now`: "just now" under 5 s (a date in the future too), then "<n>s ago",
// "<n> min ago", "<n> h ago" and "<n> d ago", whole units, truncated.
QString relativeAgeText(const QDateTime &date, const QDateTime &now);
QString relativeAgeText(const QDateTime &date);

// Binary units with one decimal: "<n> B" up to 1,023 (and below 0), "<x.y> KB", then "<x.y> MB"
// with no larger unit.
QString byteCountText(qint64 bytes);

// An 8-character PIN as "1234 5678"; any other length as it is.
QString pinDisplayText(const QString &pin);

// How the status block shows one targeting status.
struct TargetingLook {
    enum class Tint { Green, Secondary, Red, Orange };
    QString symbol;
    Tint tint = Tint::Secondary;
    // "Debug uploads · " followed by "Not enabled" or "Action needed".
    QString title;
};
TargetingLook targetingLook(DebugTargetingStatus::Kind kind);
