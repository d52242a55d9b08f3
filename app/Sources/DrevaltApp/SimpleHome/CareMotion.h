#pragma once

#include <QDateTime>

#include "SimpleHome/HomeScreen.h"

// How the care button's light and the assistant badge move: each turning figure is an angle
// taken at a moment and turns on at its phase's speed, so its angle at any frame is a function
// of the clock alone; a speed change folds the turn made so far into a new pair first.
namespace CareMotion
{

// Degrees a second of the orb's light: hover speeds it up, except while the routine runs.
double orbSpeed(HomeScreen::CarePhase phase, bool hovered);
// Degrees a second of the badge's symbol.
double badgeSpeed(HomeScreen::CarePhase phase);

// The angle at `now` of a figure at `angle` degrees at `since`, turning at `speed`.
double angleAt(double angle, const QDateTime &since, double speed, const QDateTime &now);
// The same angle folded into (−360, 360), to be stored with `now` as its new moment.
double rebased(double angle, const QDateTime &since, double speed, const QDateTime &now);

// The sparkles' pulse between 0 and 1 at `now`: a cosine wave of 0.28 s while the routine
// runs and 2.8 s otherwise, in step with the clock.
double pulse(HomeScreen::CarePhase phase, const QDateTime &now);

// The badge's breathing between 0 and 1, `seconds` after it came on screen: eased in and out
// over 1.8 s up and 1.8 s down, for ever.
double breath(double seconds);

// Seconds a finished run stays in the done phase.
inline constexpr int kSettleMs = 4000;

} // namespace CareMotion
