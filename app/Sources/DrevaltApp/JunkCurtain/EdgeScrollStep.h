#pragma once

#include <optional>

#include <QString>

// The strip's self-scrolling as pure steps: edge pushes near either end, pointer following,
// inertia, friction and a soft bounce at the ends, and the speed-scaled wheel. Lengths are
// logical pixels along the strip's axis; velocities are pixels per 30-ms tick, positive
// towards the end (the bottom of a vertical strip, the right of a horizontal one).
namespace EdgeScrollStep
{

constexpr int kTickMs = 30;
constexpr double kZone = 80;
constexpr double kMaxSpeed = 9;
constexpr double kFollowFactor = 0.55;
constexpr double kInertia = 0.55;
constexpr double kFriction = 0.88;
constexpr double kMaxVelocity = 24;
constexpr double kBounce = 0.35;
constexpr double kStopBelow = 0.15;
// Wheel input anywhere in the application holds the automatic scrolling this long.
constexpr int kWheelPauseMs = 550;
// Pixels per wheel line.
constexpr double kLineStep = 16;

constexpr auto kEdgeSpeedKey = "JunkCurtainEdgeScrollSpeed";
constexpr auto kMoveSpeedKey = "JunkCurtainMoveScrollSpeed";
constexpr auto kWheelSpeedKey = "JunkCurtainWheelScrollSpeed";

// A speed multiplier from the user's defaults: 1 when absent or not a number, else held
// within 0.25 to 5.
double speedSetting(const QString &key);

// Carried from one tick to the next.
struct State {
    double velocity = 0;
    // The pointer's distance from the strip's start at the previous tick.
    std::optional<double> lastStartDistance;

    void reset()
    {
        velocity = 0;
        lastStartDistance.reset();
    }
};

// Where the pointer is, when it is over the strip.
struct Pointer {
    double startDistance = 0;
    double endDistance = 0;
};

struct Input {
    // The strip's window is shown.
    bool visible = true;
    // Wheel input came less than kWheelPauseMs ago.
    bool wheelPaused = false;
    double offset = 0;
    double contentLength = 0;
    double viewportLength = 0;
    // None while the pointer is elsewhere.
    std::optional<Pointer> pointer;
    double edgeSpeed = 1;
    double followSpeed = 1;
};

struct Outcome {
    // The new offset when the strip scrolls this tick.
    std::optional<double> offset;
    // No push this tick: the strip moves on its own velocity.
    bool coasting = true;
};

Outcome tick(State &state, const Input &input);

// The offset after a wheel or trackpad delta along the axis (positive: towards the start, as
// Qt reports a wheel turned up), in pixels when `precise` and in lines otherwise.
double wheelOffset(double offset, double delta, bool precise, double wheelSpeed, double contentLength,
    double viewportLength);

} // namespace EdgeScrollStep
