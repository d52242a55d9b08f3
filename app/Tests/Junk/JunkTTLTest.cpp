/*
 * Checks a table of lifetimes from 5 minutes to 6 months and three ways of choosing from it: the
 * closest length in seconds, an exact raw value, and the stored default. The nearest() rows run as
 * separate parameterised cases, while plain tests cover labels, groups and order. Two of the rows
 * sit exactly between neighbours and expect the shorter one, which ties them to the ascending
 * order checked in the table test.
 */
#include "Junk/JunkTTL.h"

#include <gtest/gtest.h>

#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kDay = 86400;
constexpr double kHour = 3600;

struct NearestCase {
    const char *name;
    double seconds;
    JunkTTL expected;
};

// GoogleTest finds this through the namespace of its argument; without it a failing row would be
// printed as the raw bytes of the struct.
void PrintTo(const NearestCase &c, std::ostream *os)
{
    *os << c.name;
}

// 42 hours is 6 from d2 and 18 from d1, so d2 wins; 2250 seconds is 450 from both 1800 and 2700,
// so the tie goes to m30. NaN compares false with every number, so no distance can come out
// smallest, yet m5 must still be the answer.
const NearestCase kNearest[] = {
    { "OneDay", kDay, JunkTTL::d1 },
    { "OneDayFourHours", kDay + 4 * kHour, JunkTTL::d1 },
    { "OneDayEighteenHours", kDay + 18 * kHour, JunkTTL::d2 },
    { "TwentyEightDaysTwentyTwoHours", 28 * kDay + 22 * kHour, JunkTTL::w4 },
    { "TwentyNineDaysIsATieAndTheShorterWins", 29 * kDay, JunkTTL::w4 },
    { "ThirtyDaysTwoHours", 30 * kDay + 2 * kHour, JunkTTL::mo1 },
    { "HalfwayBetweenThirtyAndFortyFiveMinutes", 2250, JunkTTL::m30 },
    { "Zero", 0, JunkTTL::m5 },
    { "Negative", -5000, JunkTTL::m5 },
    { "BeyondSixMonths", 1e12, JunkTTL::mo6 },
    { "NotANumber", std::numeric_limits<double>::quiet_NaN(), JunkTTL::m5 },
    { "FiveThousandSecondsIsOneHour", 5000, JunkTTL::h1 },
};

class JunkTTLNearestTest : public ::testing::TestWithParam<NearestCase>
{
};

TEST_P(JunkTTLNearestTest, PicksTheClosestPreset)
{
    EXPECT_EQ(JunkTTL::nearest(GetParam().seconds).rawValue(), GetParam().expected.rawValue());
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, JunkTTLNearestTest, ::testing::ValuesIn(kNearest), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(JunkTTLTest, TableColumnsAndGroups)
{
    // The groups below add up to this: 4 + 5 + 6 + 4 + 4 = 23. The check is fatal because first()
    // and last() need a non-empty list.
    ASSERT_EQ(JunkTTL::allCases().size(), 23);
    EXPECT_EQ(JunkTTL::allCases().first(), JunkTTL(JunkTTL::m5));
    EXPECT_EQ(JunkTTL::allCases().last(), JunkTTL(JunkTTL::mo6));
    // Strictly ascending, so nearest() can rely on table order for ties.
    for (qsizetype i = 1; i < JunkTTL::allCases().size(); ++i)
        EXPECT_LT(JunkTTL::allCases().at(i - 1).seconds(), JunkTTL::allCases().at(i).seconds());

    EXPECT_EQ(JunkTTL(JunkTTL::h1).label(), u"1 hour"_s);
    EXPECT_EQ(JunkTTL(JunkTTL::h2).label(), u"2 hours"_s);
    EXPECT_EQ(JunkTTL(JunkTTL::m5).label(), u"5 min"_s);
    EXPECT_EQ(JunkTTL(JunkTTL::m45).label(), u"45 min"_s);
    EXPECT_EQ(JunkTTL(JunkTTL::mo6).label(), u"6 months"_s);
    EXPECT_EQ(JunkTTL(JunkTTL::h12).amountLabel(), u"12"_s);
    EXPECT_EQ(JunkTTL(JunkTTL::w1).amountLabel(), u"1"_s);
    // A month counts as 30 days, 30 * 86400 = 2592000, which keeps it above the 28 days of w4.
    EXPECT_EQ(JunkTTL(JunkTTL::mo1).seconds(), 2592000);
    EXPECT_LT(JunkTTL(JunkTTL::w4).seconds(), JunkTTL(JunkTTL::mo1).seconds());
    EXPECT_EQ(JunkTTL(JunkTTL::mo3).seconds(), 90 * kDay);

    const auto raws = [](const QList<JunkTTL> &list) {
        QStringList out;
        for (const JunkTTL ttl : list)
            out.append(ttl.rawValue());
        return out;
    };
    EXPECT_EQ(raws(JunkTTL::cases(JunkTTL::Group::Minutes)), (QStringList { u"m5"_s, u"m15"_s, u"m30"_s, u"m45"_s }));
    EXPECT_EQ(raws(JunkTTL::cases(JunkTTL::Group::Days)),
        (QStringList { u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s, u"d6"_s }));
    EXPECT_EQ(raws(JunkTTL::cases(JunkTTL::Group::Months)), (QStringList { u"mo1"_s, u"mo2"_s, u"mo3"_s, u"mo6"_s }));
    EXPECT_EQ(JunkTTL::cases(JunkTTL::Group::Hours).size(), 5);
    EXPECT_EQ(JunkTTL::cases(JunkTTL::Group::Weeks).size(), 4);

    QStringList groups;
    for (const JunkTTL::Group group : JunkTTL::allGroups())
        groups.append(JunkTTL::groupRawValue(group));
    EXPECT_EQ(groups, (QStringList { u"Minutes"_s, u"Hours"_s, u"Days"_s, u"Weeks"_s, u"Months"_s }));
}

TEST(JunkTTLTest, RawValuesReadExactly)
{
    for (const JunkTTL ttl : JunkTTL::allCases())
        EXPECT_EQ(JunkTTL::fromRawValue(ttl.rawValue()), ttl);
    // Reading is case-sensitive and does not trim; d9 and mo4 have the right shape but name no
    // preset.
    for (const QString &raw : { u"D1"_s, u"1d"_s, u""_s, u" d1"_s, u"d9"_s, u"mo4"_s })
        EXPECT_FALSE(JunkTTL::fromRawValue(raw).has_value()) << raw.toStdString();
}

TEST(JunkTTLTest, DefaultLifetimeFromTheSetting)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    EXPECT_EQ(JunkTTL::defaultLifetime(), JunkTTL(JunkTTL::d1));
    ASSERT_TRUE(defaults.setValue(u"JunkDefaultTTL"_s, u"w2"_s));
    EXPECT_EQ(JunkTTL::defaultLifetime(), JunkTTL(JunkTTL::w2));
    // Coming after w2, this shows that an unknown value falls back to d1 and not to the last good
    // one.
    ASSERT_TRUE(defaults.setValue(u"JunkDefaultTTL"_s, u"d9"_s));
    EXPECT_EQ(JunkTTL::defaultLifetime(), JunkTTL(JunkTTL::d1));
    ASSERT_TRUE(defaults.setValue(u"JunkDefaultTTL"_s, 3));
    EXPECT_EQ(JunkTTL::defaultLifetime(), JunkTTL(JunkTTL::d1));
}

} // namespace
