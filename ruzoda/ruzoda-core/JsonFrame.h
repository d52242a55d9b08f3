#pragma once

#include <cstddef>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Core/Error.h"

namespace ruzoda
{

// The message unit of the pair, heartbeat, update and sync streams: a 4-byte big-endian length, then
// that many bytes of JSON. Readers refuse lengths above 1 MiB before reading the body.
inline constexpr std::size_t kMaxJsonFrame = 1024 * 1024;

// Optional text members are written only when they are not empty.
template <typename Json> void putNonEmpty(Json &object, const char *key, const std::string &value)
{
    if (!value.empty())
        object[key] = value;
}

// Strings with invalid UTF-8 are written with U+FFFD in their place; the length is not checked.
asio::awaitable<p2p::P2pResult<void>> writeJSON(p2p::ByteStream &stream, const nlohmann::json &value);
// "frame too large" above the limit; "bad frame" when the body is not JSON.
asio::awaitable<p2p::P2pResult<nlohmann::json>> readJSON(p2p::ByteStream &stream);

} // namespace ruzoda
