/*
 * Turns a picker range into the moment it starts, and converts ranges to and from their stored and
 * displayed texts. Both texts come from one table, which is searched linearly in either direction.
 * For start times, startDate picks a calendar date and a clock reading in the calendar's zone, and
 * wallClock turns that pair into a real instant, stepping over clock changes. An invalid time or
 * zone gives no result before any date arithmetic is done.
 */
#include "Charts/ChartTimeRange.h"

using namespace Qt::StringLiterals;

namespace
{

struct RangeText {
    ChartTimeRange range;
    QLatin1StringView raw;
    QLatin1StringView label;
};

// Each range needs a row here. Lifetime has to stay the last row, because textOf falls back to it.
constexpr RangeText kTexts[] = {
    { ChartTimeRange::D1, "d1"_L1, "1d"_L1 },
    { ChartTimeRange::D2, "d2"_L1, "2d"_L1 },
    { ChartTimeRange::D3, "d3"_L1, "3d"_L1 },
    { ChartTimeRange::D5, "d5"_L1, "5d"_L1 },
    { ChartTimeRange::W1, "w1"_L1, "1w"_L1 },
    { ChartTimeRange::W2, "w2"_L1, "2w"_L1 },
    { ChartTimeRange::W3, "w3"_L1, "3w"_L1 },
    { ChartTimeRange::Mo1, "mo1"_L1, "1mo"_L1 },
    { ChartTimeRange::Mo2, "mo2"_L1, "2mo"_L1 },
    { ChartTimeRange::Mo3, "mo3"_L1, "3mo"_L1 },
    { ChartTimeRange::Mo6, "mo6"_L1, "6mo"_L1 },
    { ChartTimeRange::Mo9, "mo9"_L1, "9mo"_L1 },
    { ChartTimeRange::Y1, "y1"_L1, "1y"_L1 },
    { ChartTimeRange::Wtd, "wtd"_L1, "WTD"_L1 },
    { ChartTimeRange::Mtd, "mtd"_L1, "MTD"_L1 },
    { ChartTimeRange::Ytd, "ytd"_L1, "YTD"_L1 },
    { ChartTimeRange::Lifetime, "lifetime"_L1, "Lifetime"_L1 },
};

// Returns a reference into the static table, so it stays valid. A value without a row reads as the
// last one, Lifetime.
const RangeText &textOf(ChartTimeRange range)
{
    for (const RangeText &text : kTexts) {
        if (text.range == range)
            return text;
    }
    return kTexts[std::size(kTexts) - 1];
}

// The wall-clock time `date` `time` in `zone`. A time that a clock change skips moves on by
// the width of the gap (midnight on a day that starts at 1:00 is 1:00), as the platform
// calendar resolves it; none when the zone gives nothing at all.
std::optional<QDateTime> wallClock(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // A reading that Qt accepts is returned as it is; the search below runs only for one it
    // reports as invalid.
    const QDateTime direct(date, time, zone);
    if (direct.isValid())
        return direct;
    // Wall-clock readings compared as if they were UTC. Gaps are at most a day wide, so the
    // transitions of a few days around the asked time hold the one that skipped it.
    const auto wall = [](const QDateTime &local) { return QDateTime(local.date(), local.time(), Qt::UTC); };
    const QDateTime asked(date, time, Qt::UTC);
    // Starting two days early makes sure a transition just before the asked time is seen, whatever
    // the zone's offset from UTC. The loop is bounded at eight transitions.
    QDateTime from = asked.addDays(-2);
    for (int i = 0; i < 8; ++i) {
        const QTimeZone::OffsetData next = zone.nextTransition(from);
        if (!next.atUtc.isValid())
            break;
        const QDateTime after = wall(next.atUtc.toTimeZone(zone));
        // The old offset's reading at the moment of change: one millisecond earlier is still on
        // the old offset, and the millisecond is then added back. With clocks going from 2:00 to
        // 3:00, `before` is 2:00 and `after` is 3:00. An asked 2:30 lies between them, 30 minutes
        // past the transition, which reads 3:30. When clocks go back, `after` is not later than
        // `before`, so nothing matches.
        const QDateTime before = wall(next.atUtc.addMSecs(-1).toTimeZone(zone)).addMSecs(1);
        if (before <= asked && asked < after)
            return next.atUtc.addMSecs(before.msecsTo(asked)).toTimeZone(zone);
        // This change already lies past the asked reading, so no later one can have skipped it.
        if (before > asked)
            break;
        from = next.atUtc;
    }
    return std::nullopt;
}

} // namespace

ChartCalendar ChartCalendar::of(const QTimeZone &zone, const QLocale &locale)
{
    return ChartCalendar { zone, locale.firstDayOfWeek() };
}

ChartCalendar ChartCalendar::current()
{
    return of(QTimeZone::systemTimeZone(), QLocale());
}

QString rawValue(ChartTimeRange range)
{
    return textOf(range).raw;
}

std::optional<ChartTimeRange> chartTimeRangeFromRaw(const QString &raw)
{
    // Matches only the stored text, not the label: "d1" is found, "1d" is not.
    for (const RangeText &text : kTexts) {
        if (raw == text.raw)
            return text.range;
    }
    return std::nullopt;
}

namespace ChartTimeRanges
{

QString label(ChartTimeRange range)
{
    return textOf(range).label;
}

std::optional<QDateTime> startDate(ChartTimeRange range, const QDateTime &now, const ChartCalendar &calendar)
{
    if (!now.isValid() || !calendar.zone.isValid())
        return std::nullopt;
    // Converted first, because the date depends on the zone: 23:30 UTC is already 01:30 tomorrow
    // at two hours ahead.
    const QDateTime local = now.toTimeZone(calendar.zone);
    const QDate today = local.date();
    const QTime clock = local.time();
    const auto daysBack = [&](int days) { return daysBefore(now, days, calendar); };
    const auto monthsBack = [&](int months) { return wallClock(today.addMonths(-months), clock, calendar.zone); };
    switch (range) {
    case ChartTimeRange::D1:
        return daysBack(1);
    case ChartTimeRange::D2:
        return daysBack(2);
    case ChartTimeRange::D3:
        return daysBack(3);
    case ChartTimeRange::D5:
        return daysBack(5);
    case ChartTimeRange::W1:
        return daysBack(7);
    case ChartTimeRange::W2:
        return daysBack(14);
    case ChartTimeRange::W3:
        return daysBack(21);
    case ChartTimeRange::Mo1:
        return monthsBack(1);
    case ChartTimeRange::Mo2:
        return monthsBack(2);
    case ChartTimeRange::Mo3:
        return monthsBack(3);
    case ChartTimeRange::Mo6:
        return monthsBack(6);
    case ChartTimeRange::Mo9:
        return monthsBack(9);
    case ChartTimeRange::Y1:
        // From 29 February this lands on 28 February, as addYears takes the last valid day of the
        // month.
        return wallClock(today.addYears(-1), clock, calendar.zone);
    case ChartTimeRange::Wtd: {
        // Days since the week began. Adding 7 keeps the remainder from going negative: Wednesday
        // (3) with a Sunday start (7) gives 3, with a Monday start (1) gives 9 % 7 = 2.
        const int sinceFirst = (today.dayOfWeek() - int(calendar.firstDayOfWeek) + 7) % 7;
        return wallClock(today.addDays(-sinceFirst), QTime(0, 0), calendar.zone);
    }
    case ChartTimeRange::Mtd:
        return wallClock(QDate(today.year(), today.month(), 1), QTime(0, 0), calendar.zone);
    case ChartTimeRange::Ytd:
        return wallClock(QDate(today.year(), 1, 1), QTime(0, 0), calendar.zone);
    case ChartTimeRange::Lifetime:
        // No start means no lower bound here, but callers get the same empty result for an invalid
        // time or zone.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> daysBefore(const QDateTime &now, int days, const ChartCalendar &calendar)
{
    if (!now.isValid() || !calendar.zone.isValid())
        return std::nullopt;
    const QDateTime local = now.toTimeZone(calendar.zone);
    // Counts dates, not blocks of 24 hours: 12:00 on the day clocks go forward an hour, less one
    // day, is 12:00 the day before, only 23 hours earlier.
    return wallClock(local.date().addDays(-days), local.time(), calendar.zone);
}

const QList<QList<ChartTimeRange>> &menuGroups()
{
    using R = ChartTimeRange;
    // Built on the first call and kept, so the returned reference stays valid. A new range has to
    // be added here as well as to the enum to appear in a section.
    static const QList<QList<ChartTimeRange>> groups {
        { R::D1, R::D2, R::D3, R::D5 },
        { R::W1, R::W2, R::W3 },
        { R::Mo1, R::Mo2, R::Mo3, R::Mo6, R::Mo9, R::Y1 },
        { R::Wtd, R::Mtd, R::Ytd },
        { R::Lifetime },
    };
    return groups;
}

} // namespace ChartTimeRanges
