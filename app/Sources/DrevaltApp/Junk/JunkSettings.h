#pragma once

#include <optional>

#include <QString>

// Zozi Zore's settings in the user's defaults, read as their type: a value of another type
// counts as missing, so each reader applies its own default.
namespace JunkSettings
{

bool boolValue(const QString &key, bool fallback);
std::optional<qlonglong> integerValue(const QString &key);
// A number stored as an integer or a double.
std::optional<double> numberValue(const QString &key);

} // namespace JunkSettings
