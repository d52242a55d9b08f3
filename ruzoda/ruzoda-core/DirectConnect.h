#pragma once

#include <string>
#include <vector>

#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda
{

// A direct link's content or a plain peer address, ready to dial.
struct ParsedLink {
    p2p::AddrInfo peer;
    std::string name; // from a link; empty for a plain address
};

inline constexpr const char *kDirectLinkPrefix = "vlb1:";

// "vlb1:" and base64url JSON {id, name, addrs}, or one peer address. The id dialled is the addresses'
// own, whatever the payload's `id` says. Errors are the texts the user sees.
p2p::P2pResult<ParsedLink> parseDirectLink(const std::string &text);
// Reachable from the internet in the stack's sense (a test build may count the documentation ranges).
bool reachableFromInternet(const p2p::Multiaddr &addr);
// The addresses whose text contains "quic" first, then the others, each in their order; at most 4.
std::vector<std::string> bestDirectAddrs(const std::vector<std::string> &addrs);
// The link text for this device's id, name and addresses.
std::string encodeDirectLink(const std::string &id, const std::string &name, const std::vector<std::string> &addrs);

} // namespace ruzoda
