#pragma once

#include <string>

#include "p2p/Host/Connection.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda
{

// How a peer is shown in log lines and as a fallback name: "Device " and the last 6 characters of its
// text id (ids shorter than 9 characters as they are).
std::string shortPeer(const p2p::PeerId &peer);
std::string shortPeerText(const std::string &id);

// "inbound", "outbound" or "unknown", as the trace lines show a connection's direction.
const char *directionText(p2p::Direction direction);

} // namespace ruzoda
