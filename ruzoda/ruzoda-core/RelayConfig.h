#pragma once

#include <string_view>
#include <vector>

#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda
{

// The relays named in RUZODA_RELAY_ADDRS: comma-separated multiaddresses ending in "/p2p/<relay id>".
// Pieces that don't parse or carry no peer id are skipped; addresses of the same relay are merged, and
// relays keep the order of their first appearance.
std::vector<p2p::AddrInfo> staticRelayInfos(std::string_view setting);

} // namespace ruzoda
