#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda
{

// The relays named in RUZODA_RELAY_ADDRS: comma-separated multiaddresses ending in "/p2p/<relay id>".
// Pieces that don't parse or carry no peer id are skipped; addresses of the same relay are merged, and
// relays keep the order of their first appearance.
std::vector<p2p::AddrInfo> staticRelayInfos(std::string_view setting);

// The DHT's bootstrap peers in the same form: the build setting RUZODA_DHT_BOOTSTRAP_PEERS, or in a
// test build only RUZODA_TEST_BOOTSTRAP_PEERS from the environment (empty when unset).
std::string dhtBootstrapSetting();

} // namespace ruzoda
