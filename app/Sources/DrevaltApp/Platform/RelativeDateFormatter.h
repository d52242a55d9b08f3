#pragma once

#include <QDateTime>
#include <QString>

// A time relative to another, as the platform's relative date-time formatter writes it in
// English: "2 hours ago", "in 3 days" in full units, "2 hr. ago" abbreviated; the named
// style says "now", "yesterday", "last week" where such a word exists. The count is the
// largest whole unit of the distance (90 minutes read "1 hour ago"); months and years are
// counted on the calendar.
class RelativeDateFormatter
{
public:
    enum class UnitsStyle { Full, Abbreviated };
    enum class DateTimeStyle { Numeric, Named };

    UnitsStyle unitsStyle = UnitsStyle::Full;
    DateTimeStyle dateTimeStyle = DateTimeStyle::Numeric;

    QString localizedString(const QDateTime &date, const QDateTime &reference) const;
    // For a moment that has happened: "just now" within its first second, and for a date a
    // moment ahead of `reference` (another clock's stamp), where the platform's wording would
    // read as the future ("in 0 sec.").
    QString pastString(const QDateTime &date, const QDateTime &reference) const;
};
