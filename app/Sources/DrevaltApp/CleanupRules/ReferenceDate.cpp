#include "CleanupRules/ReferenceDate.h"

#include <cmath>

namespace ReferenceDate
{

namespace
{

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 kReferenceMs = 978307200000;
// Dates beyond these are no dates a file of ours holds; QDateTime would overflow on them.
constexpr double kLimitSeconds = 1e11;

} // namespace

double seconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceMs) / 1000.0;
}

QDateTime fromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

std::optional<QDateTime> fromJson(const nlohmann::json &value)
{
    if (!value.is_number())
        return std::nullopt;
    const double s = value.get<double>();
    if (!std::isfinite(s) || std::fabs(s) > kLimitSeconds)
        return std::nullopt;
    return fromSeconds(s);
}

} // namespace ReferenceDate
