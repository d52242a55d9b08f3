// Where the pointer opens the curtain and where its panel goes, on table screens (y upwards).
#include "JunkCurtain/CurtainGeometry.h"

#include <gtest/gtest.h>

using CurtainGeometry::Side;

namespace
{

// 1440 by 900 with a 25-point bar at the top; a second screen of 1920 by 1080 to its right,
// lower by 180.
const CurtainScreen kLaptop { QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 0 };
// With y upwards the bottom is at -180 and the top at -180 + 1080 = 900, level with the laptop's
// top. Both rectangles are the same, as no bar takes space here.
const CurtainScreen kMonitor { QRectF(1440, -180, 1920, 1080), QRectF(1440, -180, 1920, 1080), 0 };
// The usable area ends 37 below the top. The last value is not 0 here, and the camera housing
// cases depend on it.
const CurtainScreen kNotched { QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 945), 32 };

TEST(CurtainGeometry, TheTriggerZoneKeepsItsBandAndMargins)
{
    struct Case {
        const char *name;
        QList<CurtainScreen> screens;
        QPointF pointer;
        Side side;
        std::optional<qsizetype> screen;
    };
    // The limits are tested from both sides. The band takes 3 points in and refuses 4. The margins
    // are exclusive: 80 from a corner on the right edge and 40 on the top one are refused, one
    // more is accepted. Near the camera housing the top band is deeper, 34 in and 36 out, but only
    // less than 130 from the middle at 756. The last column is the index of the screen expected,
    // or none.
    const Case cases[] = {
        { "right edge, middle", { kLaptop }, { 1439, 450 }, Side::Right, 0 },
        { "right edge, 3 in", { kLaptop }, { 1437, 450 }, Side::Right, 0 },
        { "right edge, 4 in", { kLaptop }, { 1436, 450 }, Side::Right, std::nullopt },
        { "right edge, 80 from the bottom", { kLaptop }, { 1439, 80 }, Side::Right, std::nullopt },
        { "right edge, 81 from the bottom", { kLaptop }, { 1439, 81 }, Side::Right, 0 },
        { "right edge, 80 from the top", { kLaptop }, { 1439, 820 }, Side::Right, std::nullopt },
        { "right edge, 79 from the top", { kLaptop }, { 1439, 819 }, Side::Right, 0 },
        { "top edge, middle", { kLaptop }, { 720, 900 }, Side::Top, 0 },
        { "top edge, 3 down", { kLaptop }, { 720, 897 }, Side::Top, 0 },
        { "top edge, 4 down", { kLaptop }, { 720, 896 }, Side::Top, std::nullopt },
        { "top edge, 40 from the left", { kLaptop }, { 40, 900 }, Side::Top, std::nullopt },
        { "top edge, 41 from the left", { kLaptop }, { 41, 900 }, Side::Top, 0 },
        { "top edge, 40 from the right", { kLaptop }, { 1400, 900 }, Side::Top, std::nullopt },
        { "the top edge is not the right one", { kLaptop }, { 1439, 900 }, Side::Right, std::nullopt },
        { "camera housing: deep near the middle", { kNotched }, { 756 + 129, 982 - 34 }, Side::Top, 0 },
        { "camera housing: too deep", { kNotched }, { 756, 982 - 36 }, Side::Top, std::nullopt },
        { "camera housing: 130 from the middle", { kNotched }, { 756 + 130, 982 - 34 }, Side::Top, std::nullopt },
        { "camera housing: no wider band on the right", { kNotched }, { 1512 - 5, 900 }, Side::Right, std::nullopt },
        { "second screen's right edge", { kLaptop, kMonitor }, { 3359, 300 }, Side::Right, 1 },
        { "the first screen's right edge borders the second", { kLaptop, kMonitor }, { 1439, 450 }, Side::Right, 0 },
        { "off every screen: the main one's rules", { kLaptop, kMonitor }, { 1439, 2000 }, Side::Right, std::nullopt },
        { "no screen", {}, { 1439, 450 }, Side::Right, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The main screen is the first in the list; with no screens there is no index to give.
        const std::optional<qsizetype> main = c.screens.isEmpty() ? std::nullopt : std::optional<qsizetype>(0);
        EXPECT_EQ(CurtainGeometry::triggerScreen(c.screens, main, c.pointer, c.side), c.screen);
    }
}

TEST(CurtainGeometry, TheRightPanelSpansTheScreenAndTheTopOneHangsBelowTheBar)
{
    // The right panel is 280 wide and as high as the whole screen, bar included. Hidden, it keeps
    // its size and moves out by its own width, from 1160 to 1440. The inset is 900 - 875 = 25, the
    // part of the panel behind the bar.
    const CurtainGeometry::Frames right = CurtainGeometry::frames(kLaptop, Side::Right);
    EXPECT_EQ(right.shown, QRectF(1440 - 280, 0, 280, 900));
    EXPECT_EQ(right.hidden, QRectF(1440, 0, 280, 900));
    EXPECT_EQ(right.topInset, 25) << "the bar's height";
    const CurtainGeometry::Frames top = CurtainGeometry::frames(kLaptop, Side::Top);
    // With y upwards the panel's top edge meets the bar's lower edge at 875, so its origin is 875
    // - 208 = 667. Hidden, it sits one height further up. It starts below the bar, so it needs no
    // inset.
    EXPECT_EQ(top.shown, QRectF(0, 875 - 208, 1440, 208));
    EXPECT_EQ(top.hidden, QRectF(0, 875, 1440, 208));
    EXPECT_EQ(top.topInset, 0);
    const CurtainGeometry::Frames second = CurtainGeometry::frames(kMonitor, Side::Right);
    // The right side is 1440 + 1920 = 3360, and the screen's own bottom of -180 is kept.
    EXPECT_EQ(second.shown, QRectF(3360 - 280, -180, 280, 1080));
    EXPECT_EQ(second.topInset, 0);
}

TEST(CurtainGeometry, APanelIsOnScreenOnlyByMoreThanTwentyBothWays)
{
    struct Case {
        const char *name;
        QRectF frame;
        bool on;
    };
    // The overlap has to be more than 20: a panel at 1419 reaches 1440 - 1419 = 21 into the
    // laptop's screen and counts, one at 1420 reaches 20 and does not. The hidden place touches
    // the edge with no overlap.
    const Case cases[] = {
        { "shown", QRectF(1160, 0, 280, 900), true },
        { "hidden beside the screen", QRectF(1440, 0, 280, 900), false },
        { "21 in", QRectF(1419, 0, 280, 900), true },
        { "20 in", QRectF(1420, 0, 280, 900), false },
        { "far away", QRectF(-5000, -5000, 280, 900), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CurtainGeometry::isOnSomeScreen(c.frame, { kLaptop }), c.on);
    }
    // Beside the first screen is on the second.
    EXPECT_TRUE(CurtainGeometry::isOnSomeScreen(QRectF(1440, 0, 280, 900), { kLaptop, kMonitor }));
    // With no screens there is nothing to overlap, so the answer is false.
    EXPECT_FALSE(CurtainGeometry::isOnSomeScreen(QRectF(1440, 0, 280, 900), {}));
}

} // namespace
