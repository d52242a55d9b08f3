/*
 * Checks the texts made for byte counts, relative dates and durations against tables of expected
 * English strings. The shared formatters from Formatters are tested as they are handed out, and
 * locally built ones cover other settings. Relative dates are measured from a fixed reference
 * moment, so the results do not depend on the day the tests run.
 */
#include "Platform/Formatters.h"

#include <limits>

#include <gtest/gtest.h>

#include <QTimeZone>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using Style = ByteCountFormatter::CountStyle;

namespace
{

// File style steps by 1000 and Memory style by 1024: 900000 bytes are 900 KB in the first and
// 878.9, shown as 879 KB, in the second. Kilobytes are rounded to whole numbers, megabytes to one
// decimal and gigabytes to two, with trailing zeros dropped: 12345678987 / 1024^3 is 11.498, which
// reads 11.5 GB.
struct ByteCase {
    qint64 bytes;
    Style style;
    const char *expected;
};

// The two ends of the range guard against overflow: the negation of kMin does not fit a qint64, so
// its size cannot be had by changing the sign.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The platform formatter's own outputs for these counts.
constexpr ByteCase kByteCases[] = {
    { 0, Style::File, "Zero KB" },
    { 1, Style::File, "1 byte" },
    { 2, Style::File, "2 bytes" },
    { 999, Style::File, "999 bytes" },
    { 1000, Style::File, "1 KB" },
    { 1023, Style::File, "1 KB" },
    { 1024, Style::File, "1 KB" },
    { 5500, Style::File, "6 KB" },
    { 11999, Style::File, "12 KB" },
    { 900000, Style::File, "900 KB" },
    { 1000000, Style::File, "1 MB" },
    { 5500000, Style::File, "5.5 MB" },
    { 12345678, Style::File, "12.3 MB" },
    { 123456789, Style::File, "123.5 MB" },
    { 999900000, Style::File, "999.9 MB" },
    { 1234567898, Style::File, "1.23 GB" },
    { 5500000000, Style::File, "5.5 GB" },
    { 12345678987, Style::File, "12.35 GB" },
    { 55000000000, Style::File, "55 GB" },
    { 2000000000000, Style::File, "2 TB" },
    // Terabytes are the largest unit: bigger counts stay in them, grouped.
    { 5500000000000000, Style::File, "5,500 TB" },
    { kMax, Style::File, "9,223,372.04 TB" },
    { -1, Style::File, "-1 byte" },
    { -2, Style::File, "-2 bytes" },
    { -1023, Style::File, "-1 KB" },
    { -1234567898, Style::File, "-1.23 GB" },
    { -12345678987, Style::File, "-12.35 GB" },
    { kMin, Style::File, "-9,223,372.04 TB" },
    { 0, Style::Memory, "Zero KB" },
    { 999, Style::Memory, "999 bytes" },
    { 1000, Style::Memory, "1,000 bytes" },
    { 1023, Style::Memory, "1,023 bytes" },
    { 1024, Style::Memory, "1 KB" },
    { 11999, Style::Memory, "12 KB" },
    { 900000, Style::Memory, "879 KB" },
    { 12345678, Style::Memory, "11.8 MB" },
    { 123456789, Style::Memory, "117.7 MB" },
    { 1234567898, Style::Memory, "1.15 GB" },
    { 12345678987, Style::Memory, "11.5 GB" },
    { -1000, Style::Memory, "-1,000 bytes" },
    { -1024, Style::Memory, "-1 KB" },
    { -12345678987, Style::Memory, "-11.5 GB" },
};

} // namespace

TEST(FormattersTest, ByteCounts)
{
    for (const ByteCase &c : kByteCases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.style == Style::File ? " file" : " memory"));
        // The style in a row picks one of the two shared formatters; their settings are part of
        // what is tested.
        const ByteCountFormatter &formatter =
            c.style == Style::File ? Formatters::sharedByteCountFormatter() : Formatters::memoryByteCountFormatter();
        EXPECT_EQ(formatter.string(c.bytes), QString::fromUtf8(c.expected));
    }
}

TEST(FormattersTest, ByteCountsWithOtherUnitsAndNumericZero)
{
    ByteCountFormatter formatter;
    // Zero is then written as a number with a unit instead of "Zero KB". The setting stays on for
    // the rest of the test, as the same formatter is changed step by step.
    formatter.allowsNonnumericFormatting = false;
    EXPECT_EQ(formatter.string(0), u"0 bytes"_s);
    // With kilobytes as the smallest unit, small counts are rounded instead of falling back to
    // bytes: 55 is 0.055 and reads 0 KB, 550 is 0.55 and reads 1 KB.
    formatter.smallestUnit = ByteCountFormatter::Unit::KB;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    EXPECT_EQ(formatter.string(55), u"0 KB"_s);
    EXPECT_EQ(formatter.string(550), u"1 KB"_s);
    EXPECT_EQ(formatter.string(550000000), u"550 MB"_s);
    // The largest unit caps the scale, so 55 * 10^12 bytes stay in gigabytes as 55,000.
    EXPECT_EQ(formatter.string(55000000000000), u"55,000 GB"_s);
}

namespace
{

// Three texts are expected for one distance: the shared formatter's full and abbreviated ones, and
// the one in the Named style, which has words such as "yesterday".
struct RelativeCase {
    const char *name;
    qint64 offsetSeconds; // of the date from the reference; negative is the past
    const char *full;
    const char *abbreviated;
    const char *named;
};

// Days of a fixed length are enough here because the reference is in UTC, which has no clock
// changes.
constexpr qint64 kDay = 86400;

// The largest unit that fits is used and the rest is cut off, not rounded: 5400 seconds read as 1
// hour, 3599 as 59 minutes. The Named style has its own words for zero and for a single day, week,
// month or year; 21 days stay "3 weeks ago". Going back 304 days from 1 March 2025 gives 1 May
// 2024, ten calendar months.
constexpr RelativeCase kRelativeCases[] = {
    { "same moment", 0, "in 0 seconds", "in 0 sec.", "now" },
    { "one second", -1, "1 second ago", "1 sec. ago", "1 second ago" },
    { "59 seconds", -59, "59 seconds ago", "59 sec. ago", "59 seconds ago" },
    { "a minute", -60, "1 minute ago", "1 min. ago", "1 minute ago" },
    { "just under an hour", -3599, "59 minutes ago", "59 min. ago", "59 minutes ago" },
    { "90 minutes", -5400, "1 hour ago", "1 hr. ago", "1 hour ago" },
    { "two hours", -7200, "2 hours ago", "2 hr. ago", "2 hours ago" },
    { "23 hours 59", -(kDay - 1), "23 hours ago", "23 hr. ago", "23 hours ago" },
    { "a day", -kDay, "1 day ago", "1 day ago", "yesterday" },
    { "36 hours", -(kDay + kDay / 2), "1 day ago", "1 day ago", "yesterday" },
    { "six days", -6 * kDay, "6 days ago", "6 days ago", "6 days ago" },
    { "a week", -7 * kDay, "1 week ago", "1 wk. ago", "last week" },
    { "three weeks", -21 * kDay, "3 weeks ago", "3 wk. ago", "3 weeks ago" },
    // From 1 March 2025, 31 days back is 29 January: one calendar month.
    { "a month", -31 * kDay, "1 month ago", "1 mo. ago", "last month" },
    { "ten months", -304 * kDay, "10 months ago", "10 mo. ago", "10 months ago" },
    { "a year", -366 * kDay, "1 year ago", "1 yr. ago", "last year" },
    { "three years", -1100 * kDay, "3 years ago", "3 yr. ago", "3 years ago" },
    { "in a minute", 90, "in 1 minute", "in 1 min.", "in 1 minute" },
    { "in two hours", 7200, "in 2 hours", "in 2 hr.", "in 2 hours" },
    { "tomorrow", kDay, "in 1 day", "in 1 day", "tomorrow" },
    { "in two weeks", 14 * kDay, "in 2 weeks", "in 2 wk.", "in 2 weeks" },
};

} // namespace

// A file's time can lie slightly ahead of the reference, for instance when another clock set it.
// pastString answers "just now" for a zero or future distance, where localizedString would say "in
// 1 min."; a real past distance keeps the usual text.
TEST(FormattersTest, PastMomentsNeverReadAsTheFuture)
{
    const QDateTime reference(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    const RelativeDateFormatter &abbreviated =
        Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated);
    const struct {
        const char *name;
        qint64 offsetMs;
        const char *text;
    } cases[] = {
        { "same moment", 0, "just now" },
        { "a moment ahead", 700, "just now" },
        { "another clock's minute ahead", 60'000, "just now" },
        { "a second ago", -1000, "1 sec. ago" },
        { "two hours ago", -7'200'000, "2 hr. ago" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(abbreviated.pastString(reference.addMSecs(c.offsetMs), reference), QString::fromUtf8(c.text));
    }
}

TEST(FormattersTest, RelativeDates)
{
    const QDateTime reference(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    // Built here because the shared formatters use numeric texts, such as "1 day ago" for
    // yesterday.
    RelativeDateFormatter named;
    named.dateTimeStyle = RelativeDateFormatter::DateTimeStyle::Named;
    using Units = RelativeDateFormatter::UnitsStyle;
    for (const RelativeCase &c : kRelativeCases) {
        SCOPED_TRACE(c.name);
        const QDateTime date = reference.addSecs(c.offsetSeconds);
        EXPECT_EQ(Formatters::relativeDateFormatter().localizedString(date, reference), QString::fromUtf8(c.full));
        EXPECT_EQ(Formatters::relativeDateFormatter(Units::Abbreviated).localizedString(date, reference),
            QString::fromUtf8(c.abbreviated));
        EXPECT_EQ(named.localizedString(date, reference), QString::fromUtf8(c.named));
    }
}

// A month is counted on the calendar, not as 30 days: 28 days back from 1 March is a month
// in a common year, 29 days back from 1 April is not.
TEST(FormattersTest, MonthsFollowTheCalendar)
{
    const RelativeDateFormatter &formatter = Formatters::relativeDateFormatter();
    const QDateTime march(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    // 28 days back is 1 February, a whole month; 29 days back from 1 April is 3 March, short of a
    // month, so the distance falls to weeks: 29 / 7 gives 4.
    EXPECT_EQ(formatter.localizedString(march.addDays(-28), march), u"1 month ago"_s);
    const QDateTime april(QDate(2025, 4, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(formatter.localizedString(april.addDays(-29), april), u"4 weeks ago"_s);
    // A reference in another zone reads the same distance.
    const QDateTime local = march.toTimeZone(QTimeZone(u"Pacific/Auckland"_s.toUtf8()));
    EXPECT_EQ(formatter.localizedString(march.addSecs(-7200), local), u"2 hours ago"_s);
}

namespace
{

// The worded styles leave out units that are zero, so 7201 seconds read "2h 1s". The positional
// style must keep them, as the place tells the unit: 2:00:01.
struct DurationCase {
    qint64 seconds;
    const char *abbreviated;
    const char *full;
    const char *positional;
    const char *twoUnits;
};

// The minus sign stands once, before the first unit. The smallest qint64 is 9223372036854775808
// seconds without its sign: 106751991167300 days and 55808 seconds, which are 15 hours, 30 minutes
// and 8 seconds. It shows that the split copes with a value that cannot be negated.
constexpr DurationCase kDurationCases[] = {
    { 0, "0s", "0 seconds", "0:00", "0s" },
    { 5, "5s", "5 seconds", "0:05", "5s" },
    { 60, "1m", "1 minute", "1:00", "1m" },
    { 125, "2m 5s", "2 minutes, 5 seconds", "2:05", "2m 5s" },
    { 3600, "1h", "1 hour", "1:00:00", "1h" },
    { 3725, "1h 2m 5s", "1 hour, 2 minutes, 5 seconds", "1:02:05", "1h 2m" },
    { 7201, "2h 1s", "2 hours, 1 second", "2:00:01", "2h 1s" },
    { 90061, "1d 1h 1m 1s", "1 day, 1 hour, 1 minute, 1 second", "1:01:01:01", "1d 1h" },
    { -125, "-2m 5s", "-2 minutes, 5 seconds", "-2:05", "-2m 5s" },
    { std::numeric_limits<qint64>::min(),
        "-106751991167300d 15h 30m 8s",
        "-106751991167300 days, 15 hours, 30 minutes, 8 seconds",
        "-106751991167300:15:30:08",
        "-106751991167300d 15h" },
};

} // namespace

TEST(FormattersTest, Durations)
{
    using Units = DurationFormatter::UnitsStyle;
    DurationFormatter abbreviated;
    DurationFormatter full { Units::Full };
    DurationFormatter positional { Units::Positional };
    // At most two units are shown and the rest is cut off: 3725 seconds become "1h 2m". Units that
    // are zero do not use up the limit, so 7201 seconds still show "2h 1s".
    DurationFormatter twoUnits { Units::Abbreviated, 2 };
    for (const DurationCase &c : kDurationCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(abbreviated.string(c.seconds), QString::fromUtf8(c.abbreviated));
        EXPECT_EQ(full.string(c.seconds), QString::fromUtf8(c.full));
        EXPECT_EQ(positional.string(c.seconds), QString::fromUtf8(c.positional));
        EXPECT_EQ(twoUnits.string(c.seconds), QString::fromUtf8(c.twoUnits));
    }
}
