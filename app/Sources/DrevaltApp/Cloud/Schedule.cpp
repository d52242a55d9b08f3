/*
 * Works out when a job runs next and stores its rule as JSON. The factories and fromJson fill a
 * Schedule without checking ranges; nextFireDate checks them, picks calendar dates in the system
 * zone and has resolve turn each wall time into an instant. When the clock skips that time, the
 * GapRule decides: weekly runs take the end of the gap, daily and monthly runs keep their minute
 * in a later hour. Equality is decided on the JSON form.
 */
#include "Cloud/Schedule.h"

#include <array>
#include <set>

#include <QTimeZone>

#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kDaySeconds = 86400;
constexpr int kMonthsSearched = 24;

// What to do with a wall time the clock skips.
enum class GapRule {
    // The first time that exists after the gap (02:30 in a 02:00–03:00 gap gives 03:00).
    NextExistingTime,
    // The same minute of the next hour that exists (02:30 gives 03:30).
    NextExistingHour,
};

// Treats the wall time as if it were UTC, which gives a plain number to subtract offsets from.
qint64 wallSeconds(const QDate &date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute), QTimeZone::utc()).toSecsSinceEpoch();
}

int offsetAt(const QTimeZone &zone, qint64 instant)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, QTimeZone::utc()));
}

// The earliest instant whose wall time in `zone` is `wall` (seconds as if UTC); none in a gap.
std::optional<qint64> firstInstantShowing(const QTimeZone &zone, qint64 wall)
{
    // The offset depends on the very instant being looked for, so those a day before, at the same
    // moment and a day after are tried, which covers both sides of a clock change. The set drops
    // repeats.
    const std::set<int> offsets
        = { offsetAt(zone, wall - kDaySeconds), offsetAt(zone, wall), offsetAt(zone, wall + kDaySeconds) };
    std::optional<qint64> earliest;
    for (const int offset : offsets) {
        const qint64 candidate = wall - offset;
        // An offset counts only if it really applies at the candidate. When clocks go back from +2
        // to +1 at 03:00, 02:30 fits both 00:30 and 01:30 UTC, and the earlier wins; when they go
        // forward at 02:00, 02:30 fits neither.
        if (offsetAt(zone, candidate) == offset && (!earliest || candidate < *earliest))
            earliest = candidate;
    }
    return earliest;
}

std::optional<QDateTime> resolve(const QTimeZone &zone, const QDate &date, int hour, int minute, GapRule rule)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 wall = wallSeconds(date, hour, minute);
    if (const std::optional<qint64> instant = firstInstantShowing(zone, wall))
        return QDateTime::fromSecsSinceEpoch(*instant, QTimeZone::utc());
    if (rule == GapRule::NextExistingHour) {
        // Steps the wall time itself, which keeps the minute. A gap that swallows the next three
        // hours as well gives none.
        for (int hours = 1; hours <= 3; ++hours) {
            if (const std::optional<qint64> instant = firstInstantShowing(zone, wall + hours * 3600))
                return QDateTime::fromSecsSinceEpoch(*instant, QTimeZone::utc());
        }
        return std::nullopt;
    }
    // Inside a gap the offset before it, applied to the wall time, lands past the change.
    const qint64 pastChange = wall - offsetAt(zone, wall - kDaySeconds);
    // For 02:30 with clocks going from +1 to +2 at 02:00, pastChange is 01:30 UTC and the change
    // found is 01:00 UTC, shown as 03:00. previousTransition looks strictly before its argument,
    // so the added second keeps a wall time exactly at the gap's start from missing the change.
    const QTimeZone::OffsetData change
        = zone.previousTransition(QDateTime::fromSecsSinceEpoch(pastChange + 1, QTimeZone::utc()));
    if (!change.atUtc.isValid())
        return std::nullopt;
    return change.atUtc.toUTC();
}

bool inRange(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

// Qt numbers Monday 1 … Sunday 7.
int qtDayOfWeek(qint64 weekday)
{
    // Sunday, 1 here, becomes 7; Monday, 2 here, becomes 1.
    return weekday == 1 ? 7 : int(weekday - 1);
}

std::optional<qint64> requiredInt(const nlohmann::json &object, const char *key)
{
    return RecordJson::int64(object, key);
}

} // namespace

Schedule Schedule::none()
{
    return {};
}

Schedule Schedule::hourly(qint64 everyN)
{
    Schedule s;
    s.kind = Kind::Hourly;
    s.everyN = everyN;
    return s;
}

Schedule Schedule::daily(qint64 hour, qint64 minute)
{
    Schedule s;
    s.kind = Kind::Daily;
    s.hour = hour;
    s.minute = minute;
    return s;
}

Schedule Schedule::weekly(qint64 weekday, qint64 hour, qint64 minute)
{
    Schedule s = daily(hour, minute);
    s.kind = Kind::Weekly;
    s.weekday = weekday;
    return s;
}

Schedule Schedule::monthly(qint64 day, qint64 hour, qint64 minute)
{
    Schedule s = daily(hour, minute);
    s.kind = Kind::Monthly;
    s.day = day;
    return s;
}

std::optional<QDateTime> Schedule::nextFireDate(const QDateTime &after) const
{
    if (kind == Kind::None)
        return std::nullopt;
    // Counted in elapsed time from `after`, not aligned to the clock: 10:20 with everyN 2 gives
    // 12:20. Zero or a negative everyN counts as 1.
    if (kind == Kind::Hourly)
        return after.addSecs(std::max<qint64>(1, everyN) * 3600);
    if (!inRange(hour, 0, 23) || !inRange(minute, 0, 59))
        return std::nullopt;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = after.toTimeZone(zone).date();
    const int h = int(hour);
    const int m = int(minute);
    switch (kind) {
    case Kind::Daily: {
        const std::optional<QDateTime> first = resolve(zone, today, h, m, GapRule::NextExistingHour);
        if (!first)
            return std::nullopt;
        // A run exactly at `after` does not count: at 09:00 sharp, a 09:00 job moves on to
        // tomorrow.
        if (*first > after)
            return first;
        const std::optional<QDateTime> next = resolve(zone, today.addDays(1), h, m, GapRule::NextExistingHour);
        return next ? next : first;
    }
    case Kind::Weekly: {
        if (!inRange(weekday, 1, 7))
            return std::nullopt;
        // Two weeks hold at least two matching dates, so when the first has passed or does not
        // resolve, a later one is tried.
        for (int d = 0; d <= 14; ++d) {
            const QDate date = today.addDays(d);
            if (date.dayOfWeek() != qtDayOfWeek(weekday))
                continue;
            const std::optional<QDateTime> run = resolve(zone, date, h, m, GapRule::NextExistingTime);
            if (run && *run > after)
                return run;
        }
        return std::nullopt;
    }
    case Kind::Monthly: {
        if (!inRange(day, 1, 31))
            return std::nullopt;
        const QDate firstOfMonth(today.year(), today.month(), 1);
        // From the month before: its missing day may fall on the first of this one.
        for (int months = -1; months < kMonthsSearched; ++months) {
            // With day 31 at 09:00 and `after` on 1 March at 08:00, February lacks the day and
            // gives 1 March at 09:00. Dates rise from month to month, so the first run past
            // `after` is the nearest.
            const QDate month = firstOfMonth.addMonths(months);
            // A month without the day runs on the first of the next one.
            const QDate date = day <= month.daysInMonth() ? QDate(month.year(), month.month(), int(day))
                                                          : month.addMonths(1);
            const std::optional<QDateTime> run = resolve(zone, date, h, m, GapRule::NextExistingHour);
            if (run && *run > after)
                return run;
        }
        return std::nullopt;
    }
    case Kind::None:
    case Kind::Hourly:
        break;
    }
    return std::nullopt;
}

nlohmann::ordered_json Schedule::toJson() const
{
    nlohmann::ordered_json object;
    switch (kind) {
    case Kind::None:
        object["kind"] = "none";
        break;
    case Kind::Hourly:
        object["kind"] = "hourly";
        object["everyN"] = everyN;
        break;
    case Kind::Daily:
        object["kind"] = "daily";
        object["hour"] = hour;
        object["minute"] = minute;
        break;
    case Kind::Weekly:
        object["kind"] = "weekly";
        object["weekday"] = weekday;
        object["hour"] = hour;
        object["minute"] = minute;
        break;
    case Kind::Monthly:
        object["kind"] = "monthly";
        object["day"] = day;
        object["hour"] = hour;
        object["minute"] = minute;
        break;
    }
    return object;
}

std::optional<Schedule> Schedule::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> kindText = RecordJson::string(object, "kind");
    if (!kindText)
        return std::nullopt;
    // Handled before the shared hour and minute are demanded, because an hourly rule has neither.
    if (*kindText == u"hourly"_s) {
        const auto everyN = requiredInt(object, "everyN");
        return everyN ? std::optional(hourly(*everyN)) : std::nullopt;
    }
    const bool timed = *kindText == u"daily"_s || *kindText == u"weekly"_s || *kindText == u"monthly"_s;
    if (!timed)
        return none();
    const auto h = requiredInt(object, "hour");
    const auto m = requiredInt(object, "minute");
    if (!h || !m)
        return std::nullopt;
    if (*kindText == u"daily"_s)
        return daily(*h, *m);
    if (*kindText == u"weekly"_s) {
        const auto weekday = requiredInt(object, "weekday");
        return weekday ? std::optional(weekly(*weekday, *h, *m)) : std::nullopt;
    }
    const auto d = requiredInt(object, "day");
    return d ? std::optional(monthly(*d, *h, *m)) : std::nullopt;
}

bool operator==(const Schedule &a, const Schedule &b)
{
    // Fields the kind does not use are ignored: two daily rules at 09:00 are equal even if their
    // `day` differs.
    return a.toJson() == b.toJson();
}
