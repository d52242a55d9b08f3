#pragma once

#include <chrono>
#include <string_view>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"

namespace ruzoda::p2p
{

// /ipfs/ping/1.0.0: 32 random bytes echoed back.
class Ping
{
public:
    static constexpr std::string_view kProtocolId = "/ipfs/ping/1.0.0";
    static constexpr std::size_t kSize = 32;

    // One round over an open stream; the round-trip time.
    static asio::awaitable<P2pResult<std::chrono::steady_clock::duration>> ping(ByteStream &stream);
    // Echoes each 32-byte ping until the peer ends the stream; anything else ends it.
    static asio::awaitable<P2pResult<void>> serve(ByteStream &stream);
};

} // namespace ruzoda::p2p
