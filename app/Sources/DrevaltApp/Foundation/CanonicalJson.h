#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The one canonical JSON text of a value: compact, object keys in ascending byte order at
// every level, "/" written as \/, every other non-control character as raw UTF-8, integers in
// plain decimal. Signatures and sealed envelopes are computed over these exact bytes, so
// signer and verifier must agree on every byte; nlohmann's dump() differs (it never escapes
// "/"). A value that has no canonical form (a fraction, an exponent, invalid UTF-8) gives
// nothing.
namespace CanonicalJson
{

std::optional<std::string> serialize(const nlohmann::json &value);

} // namespace CanonicalJson
