/*
 * Checks the axis arithmetic of the charts: widening a span until it can be drawn, choosing round
 * tick values, ending a zero-based range on a tick, and telling whole values from others.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Charts/AxisTicks.h"

namespace
{

TEST(AxisTicksTest, AZeroOrBrokenSpanIsWidenedNeverKeptEmpty)
{
    struct Case {
        const char *name;
        double lower;
        double upper;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // In the huge case neighbouring doubles lie 1024 apart, so widening by a fixed 1 would leave
    // the span empty.
    const Case cases[] = {
        { "Zero", 0, 0 },
        { "Flat", 250, 250 },
        { "FlatNegative", -3, -3 },
        { "Reversed", 10, 2 },
        { "NotANumber", nan, 5 },
        { "Infinite", 0, inf },
        { "Huge", 9e18, 9e18 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [low, high] = AxisTicks::widened(c.lower, c.upper);
        EXPECT_TRUE(std::isfinite(low) && std::isfinite(high));
        EXPECT_LT(low, high);
        const QList<double> ticks = AxisTicks::values(low, high);
        EXPECT_FALSE(ticks.isEmpty());
        EXPECT_LE(ticks.size(), 12);
    }
    EXPECT_EQ(AxisTicks::widened(2, 10), (std::pair { 2.0, 10.0 }));
}

TEST(AxisTicksTest, TicksAreRoundAndTheZeroBasedRangeEndsOnOne)
{
    EXPECT_EQ(AxisTicks::values(0, 500), (QList<double> { 0, 100, 200, 300, 400, 500 }));
    const QList<double> fifths = AxisTicks::values(0, 1);
    ASSERT_EQ(fifths.size(), 6);
    // Compared with a tolerance because 0.2 has no exact binary form.
    for (qsizetype i = 0; i < fifths.size(); ++i)
        EXPECT_NEAR(fifths[i], 0.2 * double(i), 1e-12);
    // For ticks 100 apart, 437 lies between 400 and 500, so the range grows to 500.
    EXPECT_EQ(AxisTicks::fromZero(0, 437), (std::pair { 0.0, 500.0 }));
    EXPECT_EQ(AxisTicks::fromZero(0, 0), (std::pair { 0.0, 1.0 }));
    EXPECT_TRUE(AxisTicks::values(std::nan(""), 1).isEmpty());
}

TEST(AxisTicksTest, OnlyWholeFiniteValuesReadAsIntegers)
{
    EXPECT_EQ(AxisTicks::asInteger(250.0), 250);
    EXPECT_EQ(AxisTicks::asInteger(-0.0), 0);
    EXPECT_FALSE(AxisTicks::asInteger(2.5));
    EXPECT_FALSE(AxisTicks::asInteger(std::nan("")));
    EXPECT_FALSE(AxisTicks::asInteger(std::numeric_limits<double>::infinity()));
    // Whole and finite, but far beyond a 64-bit integer.
    EXPECT_FALSE(AxisTicks::asInteger(1e30));
}

} // namespace
