// The strip's self-scrolling step: edge pushes, following, inertia, the velocity limit,
// friction, the bounce, content that fits, and the speed settings.
#include <cmath>

#include <gtest/gtest.h>

#include "JunkCurtain/EdgeScrollStep.h"
#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using EdgeScrollStep::Input;
using EdgeScrollStep::Outcome;
using EdgeScrollStep::Pointer;
using EdgeScrollStep::tick;
using EdgeScrollStep::wheelOffset;
using EdgeScrollStep::speedSetting;
using EdgeScrollStep::kEdgeSpeedKey;
using EdgeScrollStepState = EdgeScrollStep::State;

namespace
{

// A strip 600 long over content 5000 long, the pointer `endDistance` from its end.
Input pointerNearEnd(double endDistance, double offset = 1000, double edgeSpeed = 1)
{
    // The two distances of the pointer add up to the viewport's 600, as they do on a real strip.
    // The furthest offset is 5000 − 600 = 4400, so the default of 1000 leaves room to scroll both
    // ways.
    Input input;
    input.offset = offset;
    input.contentLength = 5000;
    input.viewportLength = 600;
    input.pointer = Pointer { 600 - endDistance, endDistance };
    input.edgeSpeed = edgeSpeed;
    return input;
}

Input nothingOver(double offset, double content = 5000)
{
    // With no pointer in the input a tick has neither an edge push nor pointer movement to add, so
    // the strip only coasts on the velocity it already has.
    Input input;
    input.offset = offset;
    input.contentLength = content;
    input.viewportLength = 600;
    return input;
}

} // namespace

TEST(EdgeScrollStep, ThePushAtTheEndRampsTowardsItsLimitByInertia)
{
    // Each tick keeps 0.55 of the old velocity and adds the full push of 9: first 9, then 9 × 0.55
    // + 9 = 13.95, then 13.95 × 0.55 + 9 = 16.6725.
    EdgeScrollStepState state;
    double offset = 1000;
    const double expected[] = { 9, 13.95, 16.6725, 18.169875 };
    for (double velocity : expected) {
        const Outcome outcome = tick(state, pointerNearEnd(0, offset));
        EXPECT_FALSE(outcome.coasting);
        EXPECT_NEAR(state.velocity, velocity, 1e-9);
        ASSERT_TRUE(outcome.offset.has_value());
        EXPECT_NEAR(*outcome.offset, offset + velocity, 1e-9);
        // The offset goes in with the input and comes back in the outcome, so it has to be carried
        // into the next tick by hand.
        offset = *outcome.offset;
    }
    // Sixty more ticks at about 20 move the strip to roughly 2250, well short of 4400, so the
    // clamp at the end never disturbs the limit being measured.
    for (int i = 0; i < 60; ++i) {
        const Outcome outcome = tick(state, pointerNearEnd(0, offset));
        offset = outcome.offset.value_or(offset);
    }
    // The limit solves v = 0.55 v + 9, which gives 20. That lies under the cap of 24, so inertia
    // alone sets it.
    EXPECT_NEAR(state.velocity, 9 / (1 - 0.55), 1e-6);
}

TEST(EdgeScrollStep, PushesByZoneAndSpeed)
{
    // A zone is 80 deep and its push falls off linearly: 40 from the end gives 9 × (1 − 40/80) =
    // 4.5, and 20 from the start gives −9 × (1 − 20/80) = −6.75. The edge speed multiplies that,
    // and the result is held at 24, so 9 × 5 = 45 becomes 24.
    const struct {
        const char *name;
        double startDistance;
        double endDistance;
        double edgeSpeed;
        double velocity;
    } rows[] = {
        { "at the very end", 600, 0, 1, 9 },
        { "half way into the end zone", 560, 40, 1, 4.5 },
        { "at the end zone's edge", 520, 80, 1, 0 },
        { "in the middle", 300, 300, 1, 0 },
        { "five times faster, held at the limit", 600, 0, 5, 24 },
        { "a quarter speed", 600, 0, 0.25, 2.25 },
        { "a quarter into the start zone", 20, 580, 1, -6.75 },
        { "at the very start", 0, 600, 1, -9 },
        { "twice as fast at the start", 0, 600, 2, -18 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh state for each row keeps inertia out, so the velocity after one tick is the push
        // itself.
        EdgeScrollStepState state;
        Input input = pointerNearEnd(row.endDistance, 1000, row.edgeSpeed);
        input.pointer = Pointer { row.startDistance, row.endDistance };
        tick(state, input);
        EXPECT_NEAR(state.velocity, row.velocity, 1e-9);
    }
}

TEST(EdgeScrollStep, TheEndZoneWinsWhenBothApply)
{
    // A strip 100 long: the pointer lies in both zones.
    EdgeScrollStepState state;
    // Both 70 and 30 are below the zone depth of 80. The push for the end alone would be 9 × (1 −
    // 30/80) = 5.625; the check looks only at the direction.
    Input input = pointerNearEnd(30);
    input.viewportLength = 100;
    input.pointer = Pointer { 70, 30 };
    tick(state, input);
    EXPECT_GT(state.velocity, 0);
}

TEST(EdgeScrollStep, FollowingThePointerAddsItsMovement)
{
    // The first tick has no earlier position to compare with, so it only records where the pointer
    // is and the velocity stays 0.
    EdgeScrollStepState state;
    Input input = pointerNearEnd(300);
    tick(state, input);
    EXPECT_EQ(state.velocity, 0);
    // 10 towards the end in one tick: 0.55 × 10.
    input.pointer = Pointer { 310, 290 };
    tick(state, input);
    EXPECT_NEAR(state.velocity, 5.5, 1e-9);
    // Twice the follow speed, 10 back towards the start, on top of the inertia.
    input.followSpeed = 2;
    // The movement gives 0.55 × 2 × −10 = −11 and the kept velocity 5.5 × 0.55 = 3.025, together
    // −7.975.
    input.pointer = Pointer { 300, 300 };
    tick(state, input);
    EXPECT_NEAR(state.velocity, -11 + 5.5 * 0.55, 1e-9);
    // Leaving the strip forgets the position: coming back adds no jump.
    tick(state, nothingOver(1000));
    EXPECT_FALSE(state.lastStartDistance.has_value());
    // Clearing the leftover velocity means that anything other than 0 after the next tick must
    // come from a jump.
    state.velocity = 0;
    // 200 further along than the last position seen, yet 100 from the end and so outside the push
    // zone: a remembered position would show up here as a large velocity.
    input.pointer = Pointer { 500, 100 };
    tick(state, input);
    EXPECT_EQ(state.velocity, 0);
}

TEST(EdgeScrollStep, AStillPointerLetsTheStripDecayAndStop)
{
    // A pointer that rests outside the zones counts as coasting, so the friction of 0.88 applies
    // instead of the inertia of 0.55.
    EdgeScrollStepState state;
    state.velocity = 20;
    double offset = 1000;
    double velocity = 20;
    int ticks = 0;
    while (true) {
        Input input = pointerNearEnd(300, offset);
        input.pointer = Pointer { 300, 300 };
        // Setting the last position to the current one makes the pointer's movement exactly 0 on
        // every tick.
        state.lastStartDistance = 300;
        const Outcome outcome = tick(state, input);
        velocity *= 0.88;
        EXPECT_TRUE(outcome.coasting);
        EXPECT_NEAR(state.velocity, velocity, 1e-9);
        // From 20, the velocity first drops below 0.15 on the 39th tick (20 × 0.88^39 ≈ 0.137).
        // The strip travels under 150 by then, so it meets no end; the bound of 100 ticks only
        // stops an endless loop.
        if (std::abs(velocity) < 0.15) {
            EXPECT_FALSE(outcome.offset.has_value()) << "a slow strip scrolls nothing";
            break;
        }
        ASSERT_TRUE(outcome.offset.has_value());
        offset = *outcome.offset;
        ASSERT_LT(++ticks, 100);
    }
    // The small velocity stays and keeps decaying, still scrolling nothing.
    const double small = state.velocity;
    EXPECT_FALSE(tick(state, nothingOver(offset)).offset.has_value());
    EXPECT_NEAR(state.velocity, small * 0.88, 1e-12);
}

TEST(EdgeScrollStep, OnlyACoastingStripBouncesAtAnEnd)
{
    // Coasting into the end: clamped there, the velocity reversed at 0.35.
    EdgeScrollStepState coasting;
    // 4390 + 20 × 0.88 = 4407.6 passes the end at 4400, so the offset is clamped and the velocity
    // becomes −17.6 × 0.35 = −6.16.
    coasting.velocity = 20;
    Outcome outcome = tick(coasting, nothingOver(4390));
    EXPECT_EQ(outcome.offset, 4400.0);
    EXPECT_NEAR(coasting.velocity, -20 * 0.88 * 0.35, 1e-9);
    // And into the start.
    EdgeScrollStepState back;
    back.velocity = -10;
    outcome = tick(back, nothingOver(3));
    EXPECT_EQ(outcome.offset, 0.0);
    EXPECT_NEAR(back.velocity, 10 * 0.88 * 0.35, 1e-9);
    // Pushed against the end: clamped, not reversed, and nothing moves once there.
    EdgeScrollStepState pushed;
    // 4395 + 9 would be 4404. The clamp gives 4400 but the velocity stays 9, because a pushed
    // strip does not bounce.
    outcome = tick(pushed, pointerNearEnd(0, 4395));
    EXPECT_EQ(outcome.offset, 4400.0);
    EXPECT_NEAR(pushed.velocity, 9, 1e-9);
    // Already at the end, so there is no new offset to report, while the velocity goes on building
    // up to 13.95.
    outcome = tick(pushed, pointerNearEnd(0, 4400));
    EXPECT_FALSE(outcome.offset.has_value());
    EXPECT_GT(pushed.velocity, 9);
}

TEST(EdgeScrollStep, ContentThatFitsNeverScrolls)
{
    // Content exactly as long as the viewport, 600, counts as fitting too.
    for (double content : { 100.0, 600.0 }) {
        EdgeScrollStepState state;
        state.velocity = 12;
        state.lastStartDistance = 42;
        Input input = pointerNearEnd(0, 0);
        input.contentLength = content;
        const Outcome outcome = tick(state, input);
        EXPECT_FALSE(outcome.offset.has_value());
        EXPECT_EQ(state.velocity, 0);
        EXPECT_EQ(state.lastStartDistance, 42.0) << "the pointer position is left as it was";
    }
}

TEST(EdgeScrollStep, AHiddenStripOrRecentWheelResets)
{
    // Each pass sets just one of the two causes, so either must be enough. Unlike content that
    // fits, both also forget the pointer's position.
    for (const bool hidden : { true, false }) {
        EdgeScrollStepState state;
        state.velocity = 12;
        state.lastStartDistance = 42;
        Input input = pointerNearEnd(0);
        input.visible = !hidden;
        input.wheelPaused = !hidden;
        EXPECT_FALSE(tick(state, input).offset.has_value());
        EXPECT_EQ(state.velocity, 0);
        EXPECT_FALSE(state.lastStartDistance.has_value());
    }
}

TEST(EdgeScrollStep, TheWheelStepScalesByTheSpeed)
{
    // A line is 16 times the speed, and a negative delta moves towards the end: 100 + 1 × 16 × 2 =
    // 132. Precise deltas are pixels and skip the 16: 100 + 10 × 0.5 = 105. Results are held
    // between 0 and 4400.
    const struct {
        const char *name;
        double offset;
        double delta;
        bool precise;
        double speed;
        double expected;
    } rows[] = {
        { "one line down at twice the speed", 100, -1, false, 2, 132 },
        { "one line up at twice the speed", 100, 1, false, 2, 68 },
        { "pixels at half speed", 100, -10, true, 0.5, 105 },
        { "held at the start", 10, 3, false, 1, 0 },
        { "held at the end", 4390, -3, false, 1, 4400 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(wheelOffset(row.offset, row.delta, row.precise, row.speed, 5000, 600), row.expected);
    }
    // Content that fits stays at 0.
    EXPECT_EQ(wheelOffset(0, -5, false, 3, 300, 600), 0);
}

TEST(EdgeScrollStep, SpeedSettingsOfTheWrongTypeMeanOne)
{
    TempHome home;
    const QString key = QString::fromLatin1(kEdgeSpeedKey);
    // Only numbers count, whole or fractional; a string or a boolean gives 1 as if nothing were
    // stored. Numbers are held between 0.25 and 5, so 0.1 and −2 both become 0.25.
    const struct {
        QVariant stored;
        double speed;
    } rows[] = {
        { QVariant(), 1 },
        { QVariant(u"2"_s), 1 },
        { QVariant(true), 1 },
        { QVariant(2.5), 2.5 },
        { QVariant(qlonglong(3)), 3 },
        { QVariant(0.1), 0.25 },
        { QVariant(40.0), 5 },
        { QVariant(-2.0), 0.25 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        // An invalid QVariant stands for a setting that is not there, so the key is removed rather
        // than written.
        if (row.stored.isValid())
            ASSERT_TRUE(UserDefaults::shared().setValue(key, row.stored));
        else
            UserDefaults::shared().remove(key);
        EXPECT_DOUBLE_EQ(speedSetting(key), row.speed);
    }
}
