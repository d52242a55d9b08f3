/*
 * Computes the spring's position in closed form, so no state is kept between frames.
 */
#include "Foundation/Views/SpringEasing.h"

#include <cmath>
#include <numbers>

namespace SpringEasing
{

double progress(double seconds, double response, double damping)
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    // Damping must stay below 1: at 1 this is zero, and the result divides by it.
    const double damped = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * seconds) * (std::cos(damped * seconds) + decay / damped * std::sin(damped * seconds));
}

} // namespace SpringEasing
