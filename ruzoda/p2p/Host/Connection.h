#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

class MuxedConnection;

enum class Direction { Unknown, Inbound, Outbound };

// The two ends of a connection, as the gater sees them before the peer is known.
struct ConnMultiaddrs {
    Multiaddr local;
    Multiaddr remote;
};

// A fully upgraded connection to one peer: secured and muxed (TCP with Noise and yamux today).
struct Connection {
    std::uint64_t id = 0;
    PeerId peer;
    Direction direction = Direction::Unknown;
    ConnMultiaddrs addrs;
    std::chrono::steady_clock::time_point opened;
    std::shared_ptr<MuxedConnection> session;
    // The peer has answered on it (identify, or a protocol negotiated either way): it serves this
    // connection, where a connection it holds no match for never answers anything.
    bool heard = false;
};

} // namespace ruzoda::p2p
