#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// A multiaddress in its binary form, with the text form as a view of it. Only the protocols this stack
// knows are accepted; an unknown code or name is refused rather than carried blind.
class Multiaddr
{
public:
    enum class Code : std::uint32_t {
        Ip4 = 4,
        Tcp = 6,
        Ip6 = 41,
        Ip6Zone = 42,
        Dns = 53,
        Dns4 = 54,
        Dns6 = 55,
        DnsAddr = 56,
        Udp = 273,
        P2pCircuit = 290,
        P2p = 421,
        Quic = 460,
        QuicV1 = 461,
        Ws = 477,
        Wss = 478,
    };
    struct Component {
        Code code;
        Bytes value; // raw value bytes (empty for flag protocols)
    };

    Multiaddr() = default;
    static P2pResult<Multiaddr> parse(std::string_view text);
    static P2pResult<Multiaddr> fromBytes(BytesView bytes);
    static Multiaddr fromComponents(const std::vector<Component> &components);

    std::string toString() const;
    const Bytes &bytes() const
    {
        return m_bytes;
    }
    const std::vector<Component> &components() const
    {
        return m_components;
    }
    bool empty() const
    {
        return m_components.empty();
    }
    Multiaddr encapsulate(const Multiaddr &inner) const;
    std::optional<std::string> valueText(Code code) const;

    // The address without a final "/p2p/<id>", and that id.
    std::pair<Multiaddr, std::optional<PeerId>> splitPeer() const;
    Multiaddr withPeer(const PeerId &id) const;

    bool isLoopback() const;
    // Local in the pairing sense: loopback, RFC 1918, shared, link-local, ULA, "localhost" names.
    bool isPrivate() const;
    // Reachable from the internet: a public IP or a non-local, non-special DNS name.
    bool isPublic() const;
    bool hasQuic() const;
    bool hasWebSocket() const;
    bool hasTcp() const;
    bool hasCircuit() const;

    bool operator==(const Multiaddr &other) const
    {
        return m_bytes == other.m_bytes;
    }
    bool operator<(const Multiaddr &other) const
    {
        return m_bytes < other.m_bytes;
    }

private:
    bool has(Code code) const;
    // The first IP or DNS part, skipping a leading ip6zone.
    const Component *firstHost() const;
    Bytes m_bytes;
    std::vector<Component> m_components;
};

// A peer and the addresses it can be reached at.
struct AddrInfo {
    PeerId id;
    std::vector<Multiaddr> addrs;

    // Groups "/…/p2p/<id>" addresses by peer, in the order of each peer's first address; addresses
    // without a peer id are left out.
    static std::vector<AddrInfo> group(const std::vector<Multiaddr> &addrs);
    static P2pResult<AddrInfo> fromMultiaddr(const Multiaddr &addr);
};

} // namespace ruzoda::p2p
