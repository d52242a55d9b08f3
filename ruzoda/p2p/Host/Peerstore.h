#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "p2p/Crypto/PublicKey.h"
#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// What the host knows of other peers: addresses with a lifetime, and what identify told.
class Peerstore
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPermanent = Clock::duration::max();

    struct PeerInfo {
        std::vector<std::string> protocols;
        std::optional<PublicKey> publicKey;
        std::string agentVersion;
        std::string protocolVersion;
        // The address this peer saw us at.
        std::optional<Multiaddr> observedAddr;
    };

    void addAddrs(const PeerId &peer, const std::vector<Multiaddr> &addrs, Clock::duration ttl);
    void clearAddrs(const PeerId &peer);
    std::vector<Multiaddr> addrs(const PeerId &peer) const;
    std::vector<PeerId> peers() const;

    void setIdentified(const PeerId &peer, PeerInfo info);
    std::optional<PeerInfo> info(const PeerId &peer) const;
    bool supports(const PeerId &peer, const std::string &protocol) const;

private:
    struct Entry {
        std::map<Multiaddr, Clock::time_point> addrs; // address -> expiry
        std::vector<Multiaddr> order;
        std::optional<PeerInfo> info;
    };
    mutable std::mutex m_mutex;
    std::map<PeerId, Entry> m_peers;
};

} // namespace ruzoda::p2p
