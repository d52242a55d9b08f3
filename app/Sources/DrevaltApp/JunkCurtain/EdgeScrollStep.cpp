/*
 * Advances the strip's scrolling one tick at a time: tick takes the current offset and pointer,
 * updates the velocity in State, and returns a new offset if the strip moves. The caller must keep
 * one State between ticks and feed the returned offset back as input. wheelOffset is separate and
 * leaves State alone.
 */
#include "JunkCurtain/EdgeScrollStep.h"

#include <algorithm>
#include <cmath>

#include <QVariant>

#include "Platform/UserDefaults.h"

namespace EdgeScrollStep
{

double speedSetting(const QString &key)
{
    const QVariant stored = UserDefaults::shared().value(key);
    const int type = stored.typeId();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
        return 1;
    const double value = stored.toDouble();
    if (!std::isfinite(value))
        return 1;
    return std::clamp(value, 0.25, 5.0);
}

Outcome tick(State &state, const Input &input)
{
    Outcome outcome;
    if (!input.visible || input.wheelPaused) {
        // Forgetting the pointer distance too means the first tick afterwards sees no sudden
        // pointer jump.
        state.reset();
        return outcome;
    }
    const double maxOffset = input.contentLength - input.viewportLength;
    if (maxOffset <= 0) {
        state.velocity = 0;
        return outcome;
    }
    double v = 0;
    if (input.pointer) {
        const double edgeMax = input.edgeSpeed * kMaxSpeed;
        const double follow = input.followSpeed * kFollowFactor;
        const std::optional<double> previous = state.lastStartDistance;
        state.lastStartDistance = input.pointer->startDistance;
        // The push grows linearly towards the edge: 20 from the end at speed 1 gives 9 * (1 - 20 /
        // 80) = 6.75. The end is tested first, so it wins where the two zones overlap.
        if (input.pointer->endDistance < kZone)
            v = edgeMax * (1 - std::max(input.pointer->endDistance, 0.0) / kZone);
        else if (input.pointer->startDistance < kZone)
            v = -edgeMax * (1 - std::max(input.pointer->startDistance, 0.0) / kZone);
        // Moving towards the end drags the content towards the end.
        if (previous)
            v += follow * (input.pointer->startDistance - *previous);
        if (v != 0) {
            outcome.coasting = false;
            // Under a steady push of 6.75 the velocity settles at 6.75 / (1 - 0.55) = 15.
            v += state.velocity * kInertia;
        } else {
            v = state.velocity * kFriction;
        }
    } else {
        state.lastStartDistance.reset();
        v = state.velocity * kFriction;
    }
    state.velocity = std::clamp(v, -kMaxVelocity, kMaxVelocity);
    if (std::abs(state.velocity) < kStopBelow)
        return outcome;
    const double target = input.offset + state.velocity;
    const double next = std::clamp(target, 0.0, maxOffset);
    // Bounces only while coasting, since a pointer still pushing at the end would make the strip
    // jitter. A velocity of 10 turns to -3.5; this tick still lands on the end.
    if (outcome.coasting && (target < 0 || target > maxOffset))
        state.velocity *= -kBounce;
    if (next != input.offset)
        outcome.offset = next;
    return outcome;
}

double wheelOffset(double offset, double delta, bool precise, double wheelSpeed, double contentLength,
    double viewportLength)
{
    const double factor = precise ? 1 : kLineStep;
    // The inner maximum keeps the limit at 0 when the content is shorter than the viewport. One
    // line up from 100 at speed 1 gives 84.
    return std::min(std::max(offset - delta * factor * wheelSpeed, 0.0), std::max(contentLength - viewportLength, 0.0));
}

} // namespace EdgeScrollStep
