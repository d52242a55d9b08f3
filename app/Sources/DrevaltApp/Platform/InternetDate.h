#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace InternetDate
{

// ISO 8601 internet date and time in UTC to the second, e.g. 2025-01-02T03:04:05Z.
QString format(const QDateTime &time);
// The same with three fractional digits, e.g. 2025-01-02T03:04:05.678Z.
QString formatWithMilliseconds(const QDateTime &time);

// Reads exactly that form back: YYYY-MM-DDTHH:MM:SS and a zone designator ("Z" or
// +HH:MM / -HH:MM), no fractional seconds, nothing before or after. Qt's own ISO reading
// accepts far more, so stored records would read differently from their writer's rule.
std::optional<QDateTime> parse(const QString &text);
// The same form with a fraction of a second after the seconds (one digit or more, e.g.
// 2026-03-01T08:15:00.250Z), kept to the millisecond; text without a fraction is refused.
std::optional<QDateTime> parseWithFractionalSeconds(const QString &text);

} // namespace InternetDate
