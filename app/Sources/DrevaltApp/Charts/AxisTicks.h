#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QString>

// The value axes of the storage charts: round tick values over a span, as a chart framework
// picks them automatically, and the labels that read them.
namespace AxisTicks
{

// The span itself when it is wider than nothing; a zero-width (or reversed, or not finite)
// span is widened around its value so that no axis ever divides by a zero width.
std::pair<double, double> widened(double lower, double upper);
// 0 up to a round value at or above `maximum` (and down to one at or below a negative minimum).
std::pair<double, double> fromZero(double minimum, double maximum);
// Round values (1, 2 or 5 times a power of ten apart) inside [lower, upper], about `desired`
// of them, ascending. Empty for a span that is not finite.
QList<double> values(double lower, double upper, int desired = 5);
// The step between those values.
double step(double lower, double upper, int desired = 5);
// The whole number a tick reads as; none for a value that is not a number or not whole.
std::optional<long long> asInteger(double value);

} // namespace AxisTicks
