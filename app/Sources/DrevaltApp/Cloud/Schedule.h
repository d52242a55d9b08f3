#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>

// A job's repetition rule. Values are kept as given (a hand-edited file may hold any); only
// the next-run computation judges them. Weekdays run 1 = Sunday … 7 = Saturday.
struct Schedule {
    enum class Kind { None, Hourly, Daily, Weekly, Monthly };

    Kind kind = Kind::None;
    qint64 everyN = 0;
    qint64 weekday = 0;
    qint64 day = 0;
    qint64 hour = 0;
    qint64 minute = 0;

    static Schedule none();
    static Schedule hourly(qint64 everyN);
    static Schedule daily(qint64 hour, qint64 minute);
    static Schedule weekly(qint64 weekday, qint64 hour, qint64 minute);
    static Schedule monthly(qint64 day, qint64 hour, qint64 minute);

    // The next run strictly after `after`, in the system time zone of this very call; none for
    // `none`, for values no clock shows (day 0, hour 25) and when no wall time matches.
    std::optional<QDateTime> nextFireDate(const QDateTime &after) const;

    // `kind` and the case's own keys.
    nlohmann::ordered_json toJson() const;
    // None for a missing or non-text kind, or a missing or non-integer key of a known kind;
    // a kind that is not one of the five reads as `none`.
    static std::optional<Schedule> fromJson(const nlohmann::json &object);

    friend bool operator==(const Schedule &a, const Schedule &b);
};
