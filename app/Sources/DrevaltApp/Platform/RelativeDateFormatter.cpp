/*
 * Words the distance between two moments as an English phrase. localizedString() takes the signed
 * seconds between them, picks the largest unit that fits at least once, and looks up its wording
 * in kNames; pastString() handles the present and future first and passes on real past dates. The
 * result depends on the two dates and the two style fields alone.
 */
#include "Platform/RelativeDateFormatter.h"

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace
{

enum class Unit { Second, Minute, Hour, Day, Week, Month, Year };

struct UnitNames {
    const char16_t *fullOne;
    const char16_t *fullMany;
    const char16_t *shortOne;
    const char16_t *shortMany;
    // Named forms for one unit back and ahead; none for the units without one.
    const char16_t *last;
    const char16_t *next;
};

// Indexed by the numeric value of Unit, so the rows must keep the order of that enum.
constexpr UnitNames kNames[] = {
    { u"second", u"seconds", u"sec.", u"sec.", nullptr, nullptr },
    { u"minute", u"minutes", u"min.", u"min.", nullptr, nullptr },
    { u"hour", u"hours", u"hr.", u"hr.", nullptr, nullptr },
    { u"day", u"days", u"day", u"days", u"yesterday", u"tomorrow" },
    { u"week", u"weeks", u"wk.", u"wk.", u"last week", u"next week" },
    { u"month", u"months", u"mo.", u"mo.", u"last month", u"next month" },
    { u"year", u"years", u"yr.", u"yr.", u"last year", u"next year" },
};

// Whole calendar months from `from` to the later `to`.
qint64 wholeMonths(const QDateTime &from, const QDateTime &to)
{
    const QDate a = from.date();
    const QDate b = to.date();
    qint64 months = qint64(b.year() - a.year()) * 12 + (b.month() - a.month());
    // The month difference ignores day and time, so it can be one too high: 31 January to 1 March
    // gives 2, but two months on is 31 March, past the end, leaving 1. addMonths() clamps to the
    // month's end, so 31 January to 28 February at the same time counts as a full month.
    if (months > 0 && from.addMonths(int(months)) > to)
        --months;
    return months;
}

} // namespace

QString RelativeDateFormatter::pastString(const QDateTime &date, const QDateTime &reference) const
{
    // secsTo() returns 0 when either date is invalid, so that case reads "just now" too.
    if (reference.secsTo(date) >= 0)
        return u"just now"_s;
    return localizedString(date, reference);
}

QString RelativeDateFormatter::localizedString(const QDateTime &date, const QDateTime &reference) const
{
    const qint64 seconds = reference.secsTo(date);
    const bool future = seconds > 0;
    const qint64 distance = std::llabs(seconds);
    // Ordered so that wholeMonths() gets the earlier date first, and in UTC so that clock changes
    // do not shift the count.
    const QDateTime earlier = future ? reference.toUTC() : date.toUTC();
    const QDateTime later = future ? date.toUTC() : reference.toUTC();

    Unit unit = Unit::Second;
    qint64 count = distance;
    if (distance >= 60) {
        const qint64 months = wholeMonths(earlier, later);
        if (months >= 12) {
            unit = Unit::Year;
            count = months / 12;
        } else if (months >= 1) {
            unit = Unit::Month;
            count = months;
        } else if (distance >= 7 * 86400) {
            // Reached when no calendar month is complete: 1 to 31 March is 30 days, which gives 4
            // weeks.
            unit = Unit::Week;
            count = distance / (7 * 86400);
        } else if (distance >= 86400) {
            unit = Unit::Day;
            count = distance / 86400;
        } else if (distance >= 3600) {
            unit = Unit::Hour;
            count = distance / 3600;
        } else {
            unit = Unit::Minute;
            count = distance / 60;
        }
    }

    const UnitNames &names = kNames[int(unit)];
    if (dateTimeStyle == DateTimeStyle::Named) {
        if (seconds == 0)
            return u"now"_s;
        // Days are spans of 24 hours, not calendar days: 30 hours back reads "yesterday", while 20
        // hours back reads "20 hours ago" even across midnight.
        if (count == 1 && names.last)
            return QString::fromUtf16(future ? names.next : names.last);
    }
    const bool full = unitsStyle == UnitsStyle::Full;
    const char16_t *word =
        count == 1 ? (full ? names.fullOne : names.shortOne) : (full ? names.fullMany : names.shortMany);
    const QString phrase = QString::number(count) + u' ' + QString::fromUtf16(word);
    // A distance of zero is written as the future, as the platform does ("in 0 seconds").
    return seconds >= 0 ? u"in "_s + phrase : phrase + u" ago"_s;
}
