#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ruzoda
{

// The control channel's and shares.json's JSON text: compact, keys in the record's order, <, > and &
// inside strings written as \u003c, \u003e and \u0026, and invalid UTF-8 from peers as U+FFFD so one bad
// string can't cost the whole line.
std::string encodeJson(const nlohmann::ordered_json &value);

// A rate as the wire shows it: a whole value without a fraction ("100", not "100.0").
nlohmann::ordered_json jsonRate(double value);

} // namespace ruzoda
