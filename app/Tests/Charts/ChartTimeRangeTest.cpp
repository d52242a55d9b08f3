#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "Charts/ChartTimeRange.h"
#include "Charts/StorageChartsFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using R = ChartTimeRange;

namespace
{

struct StartCase {
    const char *name;
    ChartTimeRange range;
    QDate date;
    QTime time;
};

// From Tuesday 31 March 2026 at 14:30 on the local wall clock. Berlin changes to summer time
// on 29 March and New York on 8 March, so some of these spans are an hour short.
const QTime kNow(14, 30);
const StartCase kStarts[] = {
    { "d1", R::D1, QDate(2026, 3, 30), kNow },
    { "d2", R::D2, QDate(2026, 3, 29), kNow },
    { "d3", R::D3, QDate(2026, 3, 28), kNow },
    { "d5", R::D5, QDate(2026, 3, 26), kNow },
    { "w1", R::W1, QDate(2026, 3, 24), kNow },
    { "w2", R::W2, QDate(2026, 3, 17), kNow },
    { "w3", R::W3, QDate(2026, 3, 10), kNow },
    // 31 March minus a month is the last day of February.
    { "mo1", R::Mo1, QDate(2026, 2, 28), kNow },
    { "mo2", R::Mo2, QDate(2026, 1, 31), kNow },
    { "mo3", R::Mo3, QDate(2025, 12, 31), kNow },
    { "mo6", R::Mo6, QDate(2025, 9, 30), kNow },
    { "mo9", R::Mo9, QDate(2025, 6, 30), kNow },
    { "y1", R::Y1, QDate(2025, 3, 31), kNow },
    { "mtd", R::Mtd, QDate(2026, 3, 1), QTime(0, 0) },
    { "ytd", R::Ytd, QDate(2026, 1, 1), QTime(0, 0) },
};

struct Calendar {
    const char *name;
    const char *zone;
    // A locale whose weeks start on the day the case needs.
    const char *locale;
    // Where the week of 31 March 2026 (a Tuesday) begins.
    QDate weekStart;
};

const Calendar kCalendars[] = {
    { "BerlinGermanWeek", "Europe/Berlin", "de_DE", QDate(2026, 3, 30) },
    { "BerlinAmericanWeek", "Europe/Berlin", "en_US", QDate(2026, 3, 29) },
    { "NewYorkGermanWeek", "America/New_York", "de_DE", QDate(2026, 3, 30) },
    { "NewYorkAmericanWeek", "America/New_York", "en_US", QDate(2026, 3, 29) },
};

void PrintTo(const Calendar &calendar, std::ostream *os)
{
    *os << calendar.name;
}

class ChartTimeRangeStartTest : public ::testing::TestWithParam<Calendar>
{
};

TEST_P(ChartTimeRangeStartTest, EveryRangeStartsOnTheWallClockOfItsCalendar)
{
    const Calendar &c = GetParam();
    const ChartCalendar calendar = ChartCalendar::of(QTimeZone(c.zone), QLocale(QString::fromLatin1(c.locale)));
    ASSERT_TRUE(calendar.zone.isValid()) << c.zone;
    ASSERT_EQ(calendar.firstDayOfWeek, c.weekStart.dayOfWeek() == 7 ? Qt::Sunday : Qt::Monday) << c.locale;
    const QDateTime now(QDate(2026, 3, 31), kNow, calendar.zone);
    for (const StartCase &s : kStarts) {
        SCOPED_TRACE(s.name);
        const std::optional<QDateTime> start = ChartTimeRanges::startDate(s.range, now, calendar);
        ASSERT_TRUE(start);
        EXPECT_EQ(*start, QDateTime(s.date, s.time, calendar.zone));
        EXPECT_EQ(start->toTimeZone(calendar.zone).date(), s.date);
        EXPECT_EQ(start->toTimeZone(calendar.zone).time(), s.time);
    }
    const std::optional<QDateTime> week = ChartTimeRanges::startDate(R::Wtd, now, calendar);
    ASSERT_TRUE(week);
    EXPECT_EQ(*week, QDateTime(c.weekStart, QTime(0, 0), calendar.zone));
    EXPECT_FALSE(ChartTimeRanges::startDate(R::Lifetime, now, calendar));
}

INSTANTIATE_TEST_SUITE_P(Calendars, ChartTimeRangeStartTest, ::testing::ValuesIn(kCalendars),
    [](const ::testing::TestParamInfo<Calendar> &info) { return std::string(info.param.name); });

// A day is a calendar day, not 86,400 seconds: across the change to summer time it is 23 hours.
TEST(ChartTimeRangeTest, OneDayBackAcrossAClockChangeIsOneCalendarDay)
{
    const ChartCalendar berlin { QTimeZone("Europe/Berlin"), Qt::Monday };
    const QDateTime now(QDate(2026, 3, 29), QTime(14, 30), berlin.zone);
    const std::optional<QDateTime> start = ChartTimeRanges::startDate(R::D1, now, berlin);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->secsTo(now), 23 * 3600);
    EXPECT_EQ(start->toTimeZone(berlin.zone).time(), QTime(14, 30));
    // And 25 hours when the clocks go back.
    const QDateTime autumn(QDate(2026, 10, 25), QTime(14, 30), berlin.zone);
    EXPECT_EQ(ChartTimeRanges::startDate(R::D1, autumn, berlin)->secsTo(autumn), 25 * 3600);
}

// São Paulo moved its clocks from midnight to 1:00 on 4 November 2018: that day began at 1:00,
// and a time inside the skipped hour moves on by the hour.
TEST(ChartTimeRangeTest, AMidnightTheClockSkipsStartsTheDayAtTheFirstTimeItHas)
{
    const ChartCalendar saoPaulo { QTimeZone("America/Sao_Paulo"), Qt::Sunday };
    ASSERT_TRUE(saoPaulo.zone.isValid());
    const QDateTime sunday(QDate(2018, 11, 4), QTime(10, 0), saoPaulo.zone);
    const std::optional<QDateTime> week = ChartTimeRanges::startDate(R::Wtd, sunday, saoPaulo);
    ASSERT_TRUE(week);
    EXPECT_EQ(week->toUTC(), QDateTime(QDate(2018, 11, 4), QTime(3, 0), Qt::UTC));
    const QDateTime monday(QDate(2018, 11, 5), QTime(0, 30), saoPaulo.zone);
    const std::optional<QDateTime> dayBack = ChartTimeRanges::startDate(R::D1, monday, saoPaulo);
    ASSERT_TRUE(dayBack);
    EXPECT_EQ(dayBack->toUTC(), QDateTime(QDate(2018, 11, 4), QTime(3, 30), Qt::UTC));
}

TEST(ChartTimeRangeTest, RawValuesAndLabelsRoundTripAndUnknownTextsAreNoRange)
{
    const char *raws[] = { "d1", "d2", "d3", "d5", "w1", "w2", "w3", "mo1", "mo2", "mo3", "mo6", "mo9", "y1", "wtd",
        "mtd", "ytd", "lifetime" };
    const char *labels[] = { "1d", "2d", "3d", "5d", "1w", "2w", "3w", "1mo", "2mo", "3mo", "6mo", "9mo", "1y", "WTD",
        "MTD", "YTD", "Lifetime" };
    ASSERT_EQ(std::size(raws), kAllChartTimeRanges.size());
    for (size_t i = 0; i < kAllChartTimeRanges.size(); ++i) {
        SCOPED_TRACE(raws[i]);
        EXPECT_EQ(rawValue(kAllChartTimeRanges[i]), QString::fromLatin1(raws[i]));
        EXPECT_EQ(ChartTimeRanges::label(kAllChartTimeRanges[i]), QString::fromLatin1(labels[i]));
        EXPECT_EQ(chartTimeRangeFromRaw(QString::fromLatin1(raws[i])), kAllChartTimeRanges[i]);
    }
    for (const QString &unknown : { u""_s, u"D1"_s, u"1d"_s, u"m1"_s, u"lifetime "_s })
        EXPECT_FALSE(chartTimeRangeFromRaw(unknown)) << unknown.toStdString();
}

TEST(ChartTimeRangeTest, TheMenuHasFiveSectionsHoldingEveryRangeOnceInOrder)
{
    const QList<QList<ChartTimeRange>> &groups = ChartTimeRanges::menuGroups();
    ASSERT_EQ(groups.size(), 5);
    EXPECT_EQ(groups[0], (QList<R> { R::D1, R::D2, R::D3, R::D5 }));
    EXPECT_EQ(groups[1], (QList<R> { R::W1, R::W2, R::W3 }));
    EXPECT_EQ(groups[2], (QList<R> { R::Mo1, R::Mo2, R::Mo3, R::Mo6, R::Mo9, R::Y1 }));
    EXPECT_EQ(groups[3], (QList<R> { R::Wtd, R::Mtd, R::Ytd }));
    EXPECT_EQ(groups[4], (QList<R> { R::Lifetime }));
}

// A time the calendar cannot read gives no start, which the window treats as the lifetime.
TEST(ChartTimeRangeTest, AnInvalidTimeOrZoneGivesNoStart)
{
    const ChartCalendar utc { QTimeZone("UTC"), Qt::Monday };
    EXPECT_FALSE(ChartTimeRanges::startDate(R::D1, QDateTime(), utc));
    EXPECT_FALSE(ChartTimeRanges::startDate(R::D1, QDateTime::currentDateTimeUtc(), ChartCalendar { QTimeZone(), Qt::Monday }));
    EXPECT_FALSE(ChartTimeRanges::daysBefore(QDateTime(), 30, utc));
}

} // namespace
