#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>

// Dates in the cleanup files are numbers: seconds, with fraction, since 1 January 2001
// 00:00:00 UTC.
namespace ReferenceDate
{

double seconds(const QDateTime &date);
QDateTime fromSeconds(double seconds);
// A JSON number read as such a date; none for any other value.
std::optional<QDateTime> fromJson(const nlohmann::json &value);

} // namespace ReferenceDate
