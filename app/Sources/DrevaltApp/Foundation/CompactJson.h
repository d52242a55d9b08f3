#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// The compact JSON text of a value, exactly as value.dump() writes it (throwing as it does on
// text that is not UTF-8), but long strings that need no escaping are copied whole rather than
// walked byte by byte: request lines carrying tens of megabytes of base64 are written fast.
namespace CompactJson
{

std::string text(const nlohmann::json &value);
// The length of text(value), without writing it.
std::size_t size(const nlohmann::json &value);

} // namespace CompactJson
