#include "SimpleRoot/LearningCenterPlacement.h"

#include <gtest/gtest.h>

namespace
{

struct PlacementCase {
    const char *name;
    QRectF button;
    QSizeF content;
    double x;
    double beak;
    double maximumHeight;
};

TEST(LearningCenterPlacementTest, CentredUnderTheButtonWithinBothEdges)
{
    const PlacementCase cases[] = {
        // The button's usual place near the right end: the right clamp, W − 432 = 688.
        { "RightClamp", QRectF(1000, 10, 36, 26), QSizeF(1120, 800), 688, 330, 704 },
        { "Centred", QRectF(500, 10, 40, 20), QSizeF(1120, 800), 310, 210, 710 },
        { "LeftClamp", QRectF(20, 10, 40, 20), QSizeF(1120, 800), 12, 28, 710 },
        // A window narrower than the panel: the left edge wins.
        { "NarrowContent", QRectF(100, 10, 40, 20), QSizeF(300, 800), 12, 108, 710 },
        // Less than 260 points below the button: the height stays at 200.
        { "ShortWindowKeepsTheMinimum", QRectF(1000, 10, 36, 26), QSizeF(1120, 250), 688, 330, 200 },
        { "JustAboveTheMinimum", QRectF(500, 10, 40, 30), QSizeF(1120, 301), 310, 210, 201 },
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        const LearningCenterPlacement placed = LearningCenterPlacement::place(c.button, c.content);
        EXPECT_DOUBLE_EQ(placed.x, c.x);
        EXPECT_DOUBLE_EQ(placed.y, c.button.bottom() + 3);
        EXPECT_DOUBLE_EQ(placed.beakOffset, c.beak);
        EXPECT_DOUBLE_EQ(placed.maximumHeight, c.maximumHeight);
    }
}

} // namespace
