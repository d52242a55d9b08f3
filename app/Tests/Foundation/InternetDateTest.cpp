/*
 * Checks that InternetDate reads a strict form of RFC 3339 and writes times in UTC. A table of
 * texts drives the parser, each row giving the expected second or a refusal; two more tests cover
 * the formats without and with milliseconds.
 */
#include "Platform/InternetDate.h"

#include <ostream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

struct Case {
    const char *name;
    const char *text;
    // Seconds since 1970 when it reads; -1 when it must not.
    qint64 expected;

    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The first three rows name one instant: 04:34:05 less 01:30 is 03:04:05, and 22:04:05 plus 05:00
// is 03:04:05 on the next day. The refusals include forms that RFC 3339 itself allows, such as
// fractions, a lower-case z and a leap second.
const Case kCases[] = {
    { "Zulu", "2025-01-02T03:04:05Z", 1735787045 },
    { "PositiveOffset", "2025-01-02T04:34:05+01:30", 1735787045 },
    { "NegativeOffset", "2025-01-01T22:04:05-05:00", 1735787045 },
    { "LeapDay", "2024-02-29T00:00:00Z", 1709164800 },
    { "FractionalSeconds", "2025-01-02T03:04:05.5Z", -1 },
    { "FractionWithOffset", "2025-01-02T03:04:05.000+00:00", -1 },
    { "NoZone", "2025-01-02T03:04:05", -1 },
    { "SpaceSeparator", "2025-01-02 03:04:05Z", -1 },
    { "LowerCaseZone", "2025-01-02T03:04:05z", -1 },
    { "CompactOffset", "2025-01-02T03:04:05+0100", -1 },
    { "NotALeapYear", "2025-02-29T00:00:00Z", -1 },
    { "Month13", "2025-13-01T00:00:00Z", -1 },
    { "Hour24", "2025-01-02T24:00:00Z", -1 },
    { "LeapSecond", "2016-12-31T23:59:60Z", -1 },
    { "OffsetMinutes60", "2025-01-02T03:04:05+01:60", -1 },
    { "Empty", "", -1 },
    { "SignedDigit", "2025-01-0+T03:04:05Z", -1 },
};

class InternetDateParseTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(InternetDateParseTest, ReadsOnlyWholeSecondRfc3339)
{
    const Case &c = GetParam();
    const std::optional<QDateTime> parsed = InternetDate::parse(QString::fromLatin1(c.text));
    // Any negative value means refusal, so a row cannot expect a time before 1970.
    if (c.expected < 0) {
        EXPECT_FALSE(parsed.has_value());
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->toSecsSinceEpoch(), c.expected);
    // Equal seconds would not show a kept offset; the result has to be in UTC even for a text with
    // +01:30.
    EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
}

INSTANTIATE_TEST_SUITE_P(Texts, InternetDateParseTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(InternetDateTest, FormatReadsBackToTheSameSecond)
{
    // The 789 milliseconds are cut off, not rounded: the text ends in :05, not :06.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1735787045789, Qt::UTC);
    const QString text = InternetDate::format(when);
    EXPECT_EQ(text, u"2025-01-02T03:04:05Z"_s);
    EXPECT_EQ(InternetDate::parse(text), QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC));
}

TEST(InternetDateTest, MillisecondFormIsUtcWithThreeDigits)
{
    // A time in another zone, and a whole second, still give three digits and a Z.
    const QDateTime zoned = QDateTime::fromMSecsSinceEpoch(1735787045007, Qt::OffsetFromUTC, 3600);
    // The zoned time shows 04:04:05.007 on its own clock; one hour less gives 03:04:05.007, and
    // the 7 is padded to three digits.
    EXPECT_EQ(InternetDate::formatWithMilliseconds(zoned), u"2025-01-02T03:04:05.007Z"_s);
    const QDateTime whole = QDateTime::fromMSecsSinceEpoch(1735787045000, Qt::UTC);
    EXPECT_EQ(InternetDate::formatWithMilliseconds(whole), u"2025-01-02T03:04:05.000Z"_s);
}

} // namespace
