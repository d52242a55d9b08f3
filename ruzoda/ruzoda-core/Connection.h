#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda
{

// The facts of one connection as the device list shows them.
struct ConnDetail {
    std::string ip; // the IPv4 value, else the IPv6 value, else empty
    std::string transport;
    bool overLan = false;
    bool relayed = false;
};

// "QUIC", "WebSocket", "TCP" (in that order of precedence), or empty.
std::string transportName(const p2p::Multiaddr &addr);
// Facts of a connection with this remote address.
ConnDetail connDetailOf(const p2p::Multiaddr &remote);
// Local in the pairing sense: a private first part (loopback, RFC 1918, shared, link-local, ULA,
// "localhost" names) or a loopback address.
bool isLocalAddr(const p2p::Multiaddr &addr);

// The file-serving streams' limits: at most 16 streams per device, and one device at a time holding
// sessions (any number of its own). Not locked: the node calls it under its mutex.
class StreamSlots
{
public:
    static constexpr int kMaxStreamsPerPeer = 16;

    bool claimStream(const p2p::PeerId &peer);
    void releaseStream(const p2p::PeerId &peer);
    bool claimSession(const p2p::PeerId &peer);
    void releaseSession(const p2p::PeerId &peer);
    int streams(const p2p::PeerId &peer) const;

private:
    std::map<p2p::PeerId, int> m_streamCount;
    std::optional<p2p::PeerId> m_active;
    int m_sessions = 0;
};

} // namespace ruzoda
