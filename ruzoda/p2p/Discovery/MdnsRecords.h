#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/Core/Error.h"
#include "p2p/Discovery/DnsMessage.h"
#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// What libp2p's mDNS discovery puts in its DNS messages, without sockets. The query is a PTR question
// for the service ("_<tag>._udp.local"); the response answers it with a PTR to this peer's instance
// ("<peer name>.<service>") and adds a TXT record of "dnsaddr=<address>/p2p/<id>" strings, SRV records
// for the listen ports and A/AAAA records for a host "<peer name>.local", so DNS-SD browsers show it too.
class MdnsRecords
{
public:
    static constexpr std::uint32_t kTtlSeconds = 120;
    static constexpr std::string_view kTxtKey = "dnsaddr=";
    // What one response may name; further peers and addresses are left out (the first ones kept).
    static constexpr std::size_t kMaxPeersPerPacket = 8;
    static constexpr std::size_t kMaxAddrsPerPeer = 16;

    // A peer named by a response, with the shortest lifetime of the records that name it (0: goodbye).
    struct Found {
        AddrInfo info;
        std::uint32_t ttl = 0;
    };

    MdnsRecords(std::string serviceDomain, std::string peerName, PeerId self);

    // A tag such as "velmora-bridge" becomes "_velmora-bridge._udp.local"; "_p2p._udp" gains ".local";
    // a name already ending in ".local" is taken as it is. Fails when the result is no valid DNS name.
    static P2pResult<std::string> serviceDomain(std::string_view serviceName);
    // A random instance label of 32 to 63 lowercase letters and digits (never the peer id).
    static std::string randomPeerName();
    // Whether the address may be told to the local network: an IP that is neither unspecified nor
    // loopback, not through a relay.
    static bool announceable(const Multiaddr &addr);

    const std::string &service() const
    {
        return m_service;
    }
    const std::string &instance() const
    {
        return m_instance;
    }
    const std::string &host() const
    {
        return m_host;
    }

    DnsMessage query() const;
    // A query that asks for the service, this instance or this host.
    bool asksForUs(const DnsMessage &message) const;
    // This peer's records for the announceable listen addresses; none when there is none. Addresses
    // whose TXT string would pass 255 bytes, or that would push the message past its size, are left out.
    std::optional<DnsMessage> response(const std::vector<Multiaddr> &listenAddrs) const;
    // The peers a response names for the service: "dnsaddr=" TXT strings of the PTR's instances that parse
    // and carry a peer id other than this one, grouped by peer (addresses without the /p2p part), within
    // the per-packet limits above.
    std::vector<Found> foundIn(const DnsMessage &response) const;
    std::vector<AddrInfo> peersIn(const DnsMessage &response) const;

private:
    DnsMessage build(std::span<const Multiaddr> addrs) const;

    std::string m_service;
    std::string m_instance;
    std::string m_host;
    PeerId m_self;
};

} // namespace ruzoda::p2p
