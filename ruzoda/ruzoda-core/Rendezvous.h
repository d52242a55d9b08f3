#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda
{

// Rendezvous keys, the names under which devices post their addresses: "vlbridge1-" and the first 16
// bytes of a SHA-256 digest in base32 (A to Z, 2 to 7, no fill).
std::string codeRendezvous(std::string_view code);
std::string peerRendezvous(const p2p::PeerId &peer);

// One broker entry.
struct RvEntry {
    std::string peer; // text id
    std::vector<std::string> addrs; // each ending in /p2p/<id>
    std::string appId;
    std::string name;
    std::string product;
    std::string version;
    std::string os;
};

// `peer` and `addrs` always; the others left out when empty.
std::string rvEntryJson(const RvEntry &entry);
// The `peers` of a broker reply; a reply that does not decode, or entries of the wrong shape, give none.
std::vector<RvEntry> parseBrokerReply(std::string_view body);
// The entries' addresses grouped by the peer id that ends them, in entry order; an entry with an address
// without a peer id gives nothing; `self` and peers without addresses are left out.
std::vector<p2p::AddrInfo> entriesToAddrInfos(const std::vector<RvEntry> &entries, const p2p::PeerId &self);

// The broker's base address: RUZODA_RENDEZVOUS_URL when set and non-empty, else the built-in one (which
// may be empty: then no request is ever made).
std::string rendezvousBaseUrl();

// HTTPS requests to the broker, each within 12 seconds, through the system's trusted CAs. They never
// fail towards the caller: a failure posts nothing or reads an empty list. Requests run on a thread of
// their own each, so the node's executor never waits on the network.
class BrokerClient
{
public:
    explicit BrokerClient(std::string baseUrl);
    bool enabled() const
    {
        return !m_base.empty();
    }
    asio::awaitable<void> post(std::string key, RvEntry entry) const;
    asio::awaitable<std::vector<RvEntry>> fetch(std::string key) const;

private:
    std::string requestUrl(const std::string &key) const;
    std::string m_base;
};

} // namespace ruzoda
