#pragma once

#include <array>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// The time ranges of the storage charts' picker, newest-first spans from a day to a lifetime.
enum class ChartTimeRange { D1, D2, D3, D5, W1, W2, W3, Mo1, Mo2, Mo3, Mo6, Mo9, Y1, Wtd, Mtd, Ytd, Lifetime };

inline constexpr std::array<ChartTimeRange, 17> kAllChartTimeRanges {
    ChartTimeRange::D1,
    ChartTimeRange::D2,
    ChartTimeRange::D3,
    ChartTimeRange::D5,
    ChartTimeRange::W1,
    ChartTimeRange::W2,
    ChartTimeRange::W3,
    ChartTimeRange::Mo1,
    ChartTimeRange::Mo2,
    ChartTimeRange::Mo3,
    ChartTimeRange::Mo6,
    ChartTimeRange::Mo9,
    ChartTimeRange::Y1,
    ChartTimeRange::Wtd,
    ChartTimeRange::Mtd,
    ChartTimeRange::Ytd,
    ChartTimeRange::Lifetime,
};

// The calendar a range start is computed in: a time zone and the locale's first weekday.
struct ChartCalendar {
    QTimeZone zone;
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;

    // `zone` with the week of `locale`.
    static ChartCalendar of(const QTimeZone &zone, const QLocale &locale);
    // This computer's time zone and the user's locale.
    static ChartCalendar current();
};

QString rawValue(ChartTimeRange range);
// Exact, case-sensitive; anything else is no range.
std::optional<ChartTimeRange> chartTimeRangeFromRaw(const QString &raw);
namespace ChartTimeRanges
{

// What the picker shows: "1d", "1mo", "WTD", "Lifetime".
QString label(ChartTimeRange range);

// Where the range begins for `now`, in `calendar`: day, month and year counts are calendar
// arithmetic on the wall clock (31 March minus a month is the last day of February), the
// "to date" ranges begin at midnight. None for the lifetime range, and where the calendar
// has no such time.
std::optional<QDateTime> startDate(ChartTimeRange range, const QDateTime &now, const ChartCalendar &calendar);

// `days` calendar days before `now` on the wall clock of `calendar`; none where the calendar
// has no such time.
std::optional<QDateTime> daysBefore(const QDateTime &now, int days, const ChartCalendar &calendar);

// The picker's five sections, in order.
const QList<QList<ChartTimeRange>> &menuGroups();

} // namespace ChartTimeRanges
