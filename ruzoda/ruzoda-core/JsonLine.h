#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruzoda
{

// The control channel's and shares.json's JSON text: compact, keys in the record's order, <, > and &
// inside strings written as \u003c, \u003e and \u0026, and invalid UTF-8 from peers as U+FFFD so one bad
// string can't cost the whole line.
std::string encodeJson(const nlohmann::ordered_json &value);

// Parses one JSON text that nests at most `maxDepth` arrays and objects and holds at most `maxValues`
// values (scalars, arrays and objects alike). None for text that is not JSON, holds a NUL byte anywhere
// (the parser would stop there and take what came before it), nests deeper or holds more. Both are
// checked in a first pass that builds nothing, so hostile nesting or a flood of tiny values costs no
// memory beyond the text.
std::optional<nlohmann::json> parseJsonWithin(
    std::string_view text, std::size_t maxDepth, std::size_t maxValues = std::size_t(-1));

// The string value of the top-level key `key` of a JSON object text, found without building the
// document; none when the text is not such an object or the key is absent or not a string.
std::optional<std::string> peekTopLevelString(std::string_view text, std::string_view key, std::size_t maxDepth);

// A rate as the wire shows it: a whole value without a fraction ("100", not "100.0").
nlohmann::ordered_json jsonRate(double value);

} // namespace ruzoda
