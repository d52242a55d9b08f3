#pragma once

// The platform's spring animation as an easing: an underdamped spring released from rest,
// named by its response (the period of the undamped swing) and its damping fraction.
namespace SpringEasing
{

// The share of the way covered `seconds` after the change: 0 at the start, overshooting 1
// before it settles there.
double progress(double seconds, double response, double damping);

} // namespace SpringEasing
