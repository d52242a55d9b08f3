/*
 * Checks which instant a schedule yields next after a given time, and how schedules go to and from
 * JSON. The run tables go through a fixture that switches the time zone of the whole process, asks
 * each schedule for its next date and compares the answer as an absolute instant. The zone has to
 * be set before a table runs, because schedules read hours and minutes as local wall time. The
 * JSON tests need no zone and use plain test cases.
 */
#include "Cloud/Schedule.h"

#include <ctime>

#include <gtest/gtest.h>

#include <QTimeZone>

#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// A malformed text is reported with its content, but the test goes on with the invalid date. Texts
// with an offset such as +02:00 name one instant whatever zone is active.
QDateTime at(const char *iso)
{
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    EXPECT_TRUE(time.isValid()) << iso;
    return time;
}

// One table row: the schedule is asked for its first run after `after`, and the answer must be the
// instant `expected`.
struct Case {
    const char *name;
    Schedule schedule;
    const char *after;
    // With its offset, so a repeated hour says which of the two it means; null: no run.
    const char *expected;
};

// The system time zone of the whole process, as a user switches it, for one table.
class ZoneTest : public ::testing::Test
{
protected:
    // Setting TZ alone is not enough: tzset makes the C library read the variable again. The
    // closing check confirms that Qt now reports the same zone, since a table run in another zone
    // would test the wrong clock changes.
    void useZone(const char *zone)
    {
        m_environment.set("TZ", QString::fromLatin1(zone));
        ::tzset();
        ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray(zone));
    }
    void TearDown() override
    {
        // The variable goes back first and tzset follows; in the other order the C library would
        // keep the zone of the test just ended.
        m_environment.restore();
        ::tzset();
    }
    // A wrong instant is recorded and the table continues, while a missing run where one is
    // expected ends the table, as the lines after it read the value.
    void runTable(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const std::optional<QDateTime> next = c.schedule.nextFireDate(at(c.after));
            if (!c.expected) {
                // The streamed text is evaluated only when the expectation fails, which is just
                // when `next` holds a value, so the dereference never meets an empty optional.
                EXPECT_FALSE(next.has_value()) << next->toString(Qt::ISODate).toStdString();
                continue;
            }
            ASSERT_TRUE(next.has_value());
            // Comparing in UTC tells the two passes of a repeated hour apart: 02:30+02:00 on 25
            // October is 00:30 UTC, 02:30+01:00 is 01:30 UTC.
            EXPECT_EQ(next->toUTC(), at(c.expected).toUTC())
                << next->toTimeZone(QTimeZone::systemTimeZone()).toString(Qt::ISODateWithMs).toStdString();
            // The next run lies strictly after the reference. A daily 09:00 schedule asked at
            // exactly 09:00:00 answers the next day, so a caller that passes the last run back in
            // does not get the same run again.
            EXPECT_GT(*next, at(c.after));
        }
    }

    ScopedEnvironment m_environment;
};

TEST_F(ZoneTest, BerlinRunsIncludingTheSpringGapAndTheRepeatedAutumnHour)
{
    useZone("Europe/Berlin");
    // Berlin skips from 02:00 to 03:00 on 29 March 2026 and repeats 02:00 to 03:00 on 25 October.
    // For 02:30 in the gap the kinds differ: daily and monthly give 03:30, weekly gives 03:00.
    // Weekdays count from Sunday as 1, so weekday 2 is Monday, 8 June. A day the month lacks moves
    // to the first of the next month: day 31 after 31 January runs on 1 March, then again on 31
    // March. Values out of range yield no run, except an hourly step below 1, which counts as 1.
    runTable({
        { "hourly every 3", Schedule::hourly(3), "2026-06-10T10:17:42+02:00", "2026-06-10T13:17:42+02:00" },
        { "hourly 0 counts as 1", Schedule::hourly(0), "2026-06-10T10:17:42+02:00", "2026-06-10T11:17:42+02:00" },
        { "hourly -5 counts as 1", Schedule::hourly(-5), "2026-06-10T10:17:42+02:00", "2026-06-10T11:17:42+02:00" },
        { "hourly 24 adds absolute hours across the change", Schedule::hourly(24), "2026-03-28T12:00:00+01:00",
            "2026-03-29T13:00:00+02:00" },
        { "daily just before", Schedule::daily(9, 0), "2026-06-10T08:59:59+02:00", "2026-06-10T09:00:00+02:00" },
        { "daily exactly at", Schedule::daily(9, 0), "2026-06-10T09:00:00+02:00", "2026-06-11T09:00:00+02:00" },
        { "daily just after", Schedule::daily(9, 0), "2026-06-10T09:00:30+02:00", "2026-06-11T09:00:00+02:00" },
        { "daily midnight", Schedule::daily(0, 0), "2026-06-10T23:30:00+02:00", "2026-06-11T00:00:00+02:00" },
        { "daily keeps the wall time over the change", Schedule::daily(9, 0), "2026-03-28T10:00:00+01:00",
            "2026-03-29T09:00:00+02:00" },
        { "daily in the gap takes the next hour", Schedule::daily(2, 30), "2026-03-28T12:00:00+01:00",
            "2026-03-29T03:30:00+02:00" },
        { "daily in the repeated hour takes the first", Schedule::daily(2, 30), "2026-10-24T12:00:00+02:00",
            "2026-10-25T02:30:00+02:00" },
        { "daily after the first repeated run skips the second", Schedule::daily(2, 30),
            "2026-10-25T02:30:00+02:00", "2026-10-26T02:30:00+01:00" },
        { "weekly on that Monday at the time", Schedule::weekly(2, 18, 15), "2026-06-08T18:15:00+02:00",
            "2026-06-15T18:15:00+02:00" },
        { "weekly on that Monday a minute before", Schedule::weekly(2, 18, 15), "2026-06-08T18:14:00+02:00",
            "2026-06-08T18:15:00+02:00" },
        { "weekly in the gap takes the first time that exists", Schedule::weekly(1, 2, 30),
            "2026-03-28T12:00:00+01:00", "2026-03-29T03:00:00+02:00" },
        { "weekly in the repeated hour takes the first", Schedule::weekly(1, 2, 30), "2026-10-24T12:00:00+02:00",
            "2026-10-25T02:30:00+02:00" },
        { "monthly after the day's time", Schedule::monthly(15, 6, 45), "2026-06-15T07:00:00+02:00",
            "2026-07-15T06:45:00+02:00" },
        { "monthly 31 after January's", Schedule::monthly(31, 8, 0), "2026-01-31T09:00:00+01:00",
            "2026-03-01T08:00:00+01:00" },
        { "monthly 31 after the stand-in run", Schedule::monthly(31, 8, 0), "2026-03-01T08:00:00+01:00",
            "2026-03-31T08:00:00+02:00" },
        { "monthly 31 early on the first of March", Schedule::monthly(31, 8, 0), "2026-03-01T07:00:00+01:00",
            "2026-03-01T08:00:00+01:00" },
        { "monthly 29 in a February without it", Schedule::monthly(29, 2, 30), "2026-02-20T00:00:00+01:00",
            "2026-03-01T02:30:00+01:00" },
        { "monthly in the gap keeps the minute", Schedule::monthly(29, 2, 30), "2026-03-02T00:00:00+01:00",
            "2026-03-29T03:30:00+02:00" },
        { "none", Schedule::none(), "2026-06-10T10:00:00+02:00", nullptr },
        { "hour 25", Schedule::daily(25, 0), "2026-06-10T10:00:00+02:00", nullptr },
        { "minute 60", Schedule::weekly(2, 10, 60), "2026-06-10T10:00:00+02:00", nullptr },
        { "day 0", Schedule::monthly(0, 10, 0), "2026-06-10T10:00:00+02:00", nullptr },
        { "day 32", Schedule::monthly(32, 10, 0), "2026-06-10T10:00:00+02:00", nullptr },
        { "weekday 0", Schedule::weekly(0, 10, 0), "2026-06-10T10:00:00+02:00", nullptr },
        { "weekday 8", Schedule::weekly(8, 10, 0), "2026-06-10T10:00:00+02:00", nullptr },
    });
}

TEST_F(ZoneTest, NewYorkRunsIncludingTheSpringGapAndTheRepeatedAutumnHour)
{
    useZone("America/New_York");
    // Here the gap is 02:00 to 03:00 on 8 March 2026 and the repeated hour 01:00 to 02:00 on 1
    // November. After 01:45-04:00 a second 01:30 is still to come that night, yet the daily run
    // moves to 2 November. In the last row 02:30 UTC on 11 June is 22:30 on 10 June in New York,
    // so the 23:00 run is half an hour away, still on the tenth.
    runTable({
        { "hourly 24 across the spring change", Schedule::hourly(24), "2026-03-07T12:00:00-05:00",
            "2026-03-08T13:00:00-04:00" },
        { "daily in the gap", Schedule::daily(2, 15), "2026-03-07T12:00:00-05:00", "2026-03-08T03:15:00-04:00" },
        { "daily over the autumn change", Schedule::daily(9, 0), "2026-10-31T10:00:00-04:00",
            "2026-11-01T09:00:00-05:00" },
        { "daily in the repeated hour takes the first", Schedule::daily(1, 30), "2026-10-31T12:00:00-04:00",
            "2026-11-01T01:30:00-04:00" },
        { "daily between the two repeated runs", Schedule::daily(1, 30), "2026-11-01T01:45:00-04:00",
            "2026-11-02T01:30:00-05:00" },
        { "weekly Sunday in the gap", Schedule::weekly(1, 2, 30), "2026-03-07T12:00:00-05:00",
            "2026-03-08T03:00:00-04:00" },
        { "weekly Sunday in the repeated hour", Schedule::weekly(1, 1, 30), "2026-10-31T12:00:00-04:00",
            "2026-11-01T01:30:00-04:00" },
        { "monthly 8 in the gap", Schedule::monthly(8, 2, 45), "2026-03-01T00:00:00-05:00",
            "2026-03-08T03:45:00-04:00" },
        { "monthly 30 skips February", Schedule::monthly(30, 12, 0), "2026-01-30T13:00:00-05:00",
            "2026-03-01T12:00:00-05:00" },
        { "the same instant reads in local wall time", Schedule::daily(23, 0), "2026-06-11T02:30:00+00:00",
            "2026-06-10T23:00:00-04:00" },
    });
}

TEST(ScheduleJsonTest, DecodesTheFiveKindsAndRefusesMissingValues)
{
    struct Row {
        const char *name;
        const char *json;
        std::optional<Schedule> expected;
    };
    // Two outcomes must stay apart. A kind that is text but not known, including one in other
    // letter case, decodes to the `none` schedule; a missing kind, or a missing or wrongly typed
    // value of a known kind, decodes to nothing. Ranges are not checked here: hour 25 is kept and
    // simply never yields a run.
    const Row rows[] = {
        { "weekly", R"({"kind":"weekly","weekday":3,"hour":7,"minute":30})", Schedule::weekly(3, 7, 30) },
        { "none", R"({"kind":"none"})", Schedule::none() },
        { "an unknown kind", R"({"kind":"yearly","month":3})", Schedule::none() },
        { "a kind in other letter case", R"({"kind":"Daily","hour":1,"minute":2})", Schedule::none() },
        { "hourly without everyN", R"({"kind":"hourly"})", std::nullopt },
        { "daily with a text hour", R"({"kind":"daily","hour":"9","minute":0})", std::nullopt },
        { "monthly with a fractional day", R"({"kind":"monthly","day":1.5,"hour":1,"minute":0})", std::nullopt },
        { "no kind", R"({"hour":1})", std::nullopt },
        { "a kind that is no text", R"({"kind":3})", std::nullopt },
        { "out-of-range values are kept", R"({"kind":"daily","hour":25,"minute":0})", Schedule::daily(25, 0) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Schedule> decoded = Schedule::fromJson(nlohmann::json::parse(row.json));
        // Presence is compared first and fatally, so the comparison below dereferences both sides
        // only when both hold a schedule.
        ASSERT_EQ(decoded.has_value(), row.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *row.expected);
        }
    }
}

TEST(ScheduleJsonTest, EncodesOnlyTheCaseKeysAndRoundTrips)
{
    // The exact text pins the key order as well as the keys: `kind` comes before `everyN`, which
    // sorted keys would reverse.
    EXPECT_EQ(Schedule::none().toJson().dump(), R"({"kind":"none"})");
    EXPECT_EQ(Schedule::hourly(4).toJson().dump(), R"({"kind":"hourly","everyN":4})");
    for (const Schedule &s : { Schedule::none(), Schedule::hourly(4), Schedule::daily(1, 15),
             Schedule::weekly(7, 23, 45), Schedule::monthly(31, 0, 0) }) {
        // Going through text rather than handing the value over directly also covers the change
        // from the written JSON type to the one that is read.
        const std::optional<Schedule> back = Schedule::fromJson(nlohmann::json::parse(s.toJson().dump()));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, s);
    }
    EXPECT_FALSE(Schedule::daily(1, 15) == Schedule::daily(1, 30));
    // These two share hour 1 and minute 15, so equality has to look at the kind too.
    EXPECT_FALSE(Schedule::daily(1, 15) == Schedule::weekly(1, 1, 15));
}

} // namespace
