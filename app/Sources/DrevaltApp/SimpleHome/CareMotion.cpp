/*
 * Computes turning angles, the pulse and the breath from the moments and speeds handed in. Angles
 * grow evenly from a stored pair of angle and moment, the pulse is read off the clock itself, and
 * the breath off the seconds since its start. Only the easing curve is kept between calls.
 */
#include "SimpleHome/CareMotion.h"

#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QPointF>

#include "Foundation/RuzodaRecords.h"

namespace
{

constexpr double kOrbIdleSpeed = 42;
constexpr double kOrbHoveredSpeed = 135;
constexpr double kOrbRunningSpeed = 420;
constexpr qint64 kRunningPulseMs = 280;
constexpr qint64 kRestingPulseMs = 2800;
constexpr double kBreathHalf = 1.8;

// Ease in and out over each half of the breath: the platform's standard cubic (0.42, 0, 0.58, 1).
const QEasingCurve &easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

} // namespace

namespace CareMotion
{

double orbSpeed(HomeScreen::CarePhase phase, bool hovered)
{
    if (phase == HomeScreen::CarePhase::Running)
        return kOrbRunningSpeed;
    return hovered ? kOrbHoveredSpeed : kOrbIdleSpeed;
}

double badgeSpeed(HomeScreen::CarePhase phase)
{
    switch (phase) {
    case HomeScreen::CarePhase::Idle:
        return 40;
    case HomeScreen::CarePhase::Reviewing:
    case HomeScreen::CarePhase::Done:
        return 400;
    case HomeScreen::CarePhase::Running:
        return 120;
    }
    // Reached only by a value outside the four phases, which then turns at the idle speed.
    return 40;
}

double angleAt(double angle, const QDateTime &since, double speed, const QDateTime &now)
{
    // At 42 degrees a second, 1500 ms after a stored 350, this gives 350 + 63 = 413; folding is
    // left to rebased().
    return angle + speed * double(since.msecsTo(now)) / 1000.0;
}

double rebased(double angle, const QDateTime &since, double speed, const QDateTime &now)
{
    // Whole turns are dropped, so 413 becomes 53: the figure looks the same and the stored angle
    // stays small however often it is rebased. The remainder keeps the sign of the angle.
    return std::fmod(angleAt(angle, since, speed, now), 360.0);
}

double pulse(HomeScreen::CarePhase phase, const QDateTime &now)
{
    // Whole milliseconds since the reference date: the phase stays exact however far it lies.
    const qint64 period = phase == HomeScreen::CarePhase::Running ? kRunningPulseMs : kRestingPulseMs;
    // A moment before the reference date leaves a negative remainder, which the cosine treats like
    // the positive one. At rest, 700 ms into the 2800 gives 0.5.
    const qint64 t = qint64(std::llround(Ruzoda::referenceSeconds(now) * 1000)) % period;
    return (1 - std::cos(2 * std::numbers::pi * double(t) / double(period))) / 2;
}

double breath(double seconds)
{
    const double cycle = std::fmod(std::max(0.0, seconds), 2 * kBreathHalf);
    // The second half mirrors the first: 2.7 s in gives 2 − 1.5 = 0.5 on the way down. Negative
    // seconds count as the start.
    const double rising = cycle < kBreathHalf ? cycle / kBreathHalf : 2 - cycle / kBreathHalf;
    return easeInOut().valueForProgress(rising);
}

} // namespace CareMotion
