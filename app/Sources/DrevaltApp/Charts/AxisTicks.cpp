/*
 * Picks round axis ticks. step() chooses 1, 2, 5 or 10 times a power of ten, values() lists its
 * multiples inside a range, and fromZero() widens a range outward to whole steps. Small tolerances
 * keep rounding errors from moving a tick at the edges.
 */
#include "Charts/AxisTicks.h"

#include <cmath>
#include <algorithm>
#include <tuple>

namespace AxisTicks
{

std::pair<double, double> widened(double lower, double upper)
{
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return { 0, 1 };
    if (upper < lower)
        std::swap(lower, upper);
    if (upper - lower > std::abs(upper) * 1e-12 && upper > lower)
        return { lower, upper };
    // A range without width gets one: 100 to 100 becomes 95 to 105, and 0 to 0 becomes 0 to 1.
    const double pad = lower == 0 ? 1 : std::abs(lower) * 0.05;
    return { lower == 0 ? 0 : lower - pad, upper + pad };
}

double step(double lower, double upper, int desired)
{
    const double span = upper - lower;
    if (!std::isfinite(span) || span <= 0)
        return 1;
    // For 0 to 97 with 5 desired, raw is 19.4 and power 10, so the step is 20.
    const double raw = span / std::max(1, desired);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : { 1.0, 2.0, 5.0 }) {
        if (raw <= factor * power * (1 + 1e-9))
            return factor * power;
    }
    return 10 * power;
}

std::pair<double, double> fromZero(double minimum, double maximum)
{
    double lower = std::min(0.0, std::isfinite(minimum) ? minimum : 0.0);
    double upper = std::max(0.0, std::isfinite(maximum) ? maximum : 0.0);
    std::tie(lower, upper) = widened(lower, upper);
    const double unit = step(lower, upper);
    const double low = std::floor(lower / unit + 1e-9) * unit;
    // The comparison turns a negative zero into a plain one.
    return { low == 0 ? 0.0 : low, std::ceil(upper / unit - 1e-9) * unit };
}

QList<double> values(double lower, double upper, int desired)
{
    QList<double> ticks;
    if (!std::isfinite(lower) || !std::isfinite(upper) || upper < lower)
        return ticks;
    const double unit = step(lower, upper, desired);
    const double first = std::ceil(lower / unit - 1e-9);
    const double last = std::floor(upper / unit + 1e-9);
    // Multiplying a counter avoids the error that repeated adding builds up; the cap bounds the
    // list.
    for (double i = first; i <= last && ticks.size() < 1000; i += 1) {
        const double value = i * unit;
        ticks.append(value == 0 ? 0.0 : value);
    }
    return ticks;
}

std::optional<long long> asInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    if (std::abs(value - rounded) > 1e-9 * std::max(1.0, std::abs(value)))
        return std::nullopt;
    // Keeps the cast below within the range of long long.
    if (rounded >= 9.2e18 || rounded <= -9.2e18)
        return std::nullopt;
    return static_cast<long long>(rounded);
}

} // namespace AxisTicks
