// The lightbox's arithmetic: stepping wraps at both ends, the panel's size floor holds per
// side, and a drag starts only past its threshold.
#include <gtest/gtest.h>

#include "JunkWindow/JunkCardRules.h"
#include "JunkWindow/JunkLightboxRules.h"

using namespace JunkLightboxRules;

TEST(JunkLightboxRulesTest, SteppingWrapsAndNeedsTwoScraps)
{
    const struct {
        int index, count, amount, expected;
    } rows[] = {
        { 0, 3, -1, 2 }, // the first steps to the last
        { 2, 3, 1, 0 }, // the last steps to the first
        { 1, 3, 1, 2 },
        { 1, 3, -1, 0 },
        { 0, 2, 5, 1 },
        { 0, 1, 1, 0 }, // one scrap: nothing
        { 0, 1, -1, 0 },
        { 0, 0, 1, 0 }, // none
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " of " << row.count << " by " << row.amount);
        EXPECT_EQ(stepped(row.index, row.count, row.amount), row.expected);
    }
}

TEST(JunkLightboxRulesTest, ResizingHoldsEachSideAtItsFloorWithNoCeiling)
{
    const QSizeF start(760, 560);
    const struct {
        QPointF translation;
        QSizeF expected;
    } rows[] = {
        { { -2000, -2000 }, { 440, 320 } },
        { { -2000, 100 }, { 440, 660 } },
        { { 100, -2000 }, { 860, 320 } },
        { { 5000, 4000 }, { 5760, 4560 } },
        { { -320, -240 }, { 440, 320 } },
        { { -319, -239 }, { 441, 321 } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.translation.x() << "," << row.translation.y());
        EXPECT_EQ(resized(start, row.translation), row.expected);
    }
}

TEST(JunkLightboxRulesTest, ADragStartsPastTenPointsAndMeasuresFromThePress)
{
    ThresholdDrag drag;
    EXPECT_FALSE(drag.move({ 50, 50 })) << "no press";
    drag.press({ 100, 100 });
    EXPECT_FALSE(drag.move({ 106, 107 })) << "9.2 points";
    EXPECT_FALSE(drag.isDragging());
    const auto first = drag.move({ 106, 108 });
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, QPointF(6, 8));
    // Once moving, coming back under the threshold still moves.
    EXPECT_EQ(drag.move({ 101, 100 }), std::optional(QPointF(1, 0)));
    EXPECT_TRUE(drag.release());
    EXPECT_FALSE(drag.move({ 200, 200 })) << "released";

    drag.press({ 0, 0 });
    EXPECT_FALSE(drag.move({ 3, 3 }));
    EXPECT_FALSE(drag.release()) << "a short press is no drag";
}

// The copy flash's spring (response 0.3 s, damping 0.6) overshoots, then settles by 0.6 s.
TEST(JunkLightboxRulesTest, TheCopySpringOvershootsAndSettlesInSixTenths)
{
    using JunkCardRules::springProgress;
    double peak = 0;
    for (int ms = 0; ms <= 600; ms += 5)
        peak = std::max(peak, springProgress(ms / 1000.0, 0.3, 0.6));
    EXPECT_GT(peak, 1.05);
    EXPECT_NEAR(springProgress(0.6, 0.3, 0.6), 1.0, 1e-3);
    EXPECT_EQ(springProgress(0, 0.3, 0.6), 0);
    EXPECT_DOUBLE_EQ(springProgress(0.2), springProgress(0.2, 0.28, 0.55)) << "the card's spring is one of them";
}
