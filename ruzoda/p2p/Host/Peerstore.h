#pragma once

#include <chrono>
#include <functional>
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

// What the host knows of other peers: addresses with a lifetime, and what identify told. Bounded:
// a peer keeps at most kMaxAddrsPerPeer addresses; the entries of peers the keep predicate does not
// name (it names connected peers and paired devices) lose their expired addresses and, with none
// left, go; past kMaxPeers entries the ones closest to expiry go first.
class Peerstore
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPermanent = Clock::duration::max();
    static constexpr std::size_t kMaxPeers = 512;
    static constexpr std::size_t kMaxAddrsPerPeer = 32;
    // Expired addresses are swept at most this often (and whenever the store is over kMaxPeers).
    static constexpr Clock::duration kPruneEvery = std::chrono::seconds(30);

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

    // Called without the store's lock held; may take other locks.
    void setKeep(std::function<bool(const PeerId &)> keep);
    // Drops expired addresses and what the bound says goes (see above).
    void prune();
    std::size_t size() const;

private:
    struct Entry {
        std::map<Multiaddr, Clock::time_point> addrs; // address -> expiry
        std::vector<Multiaddr> order;
        std::optional<PeerInfo> info;
    };
    static Clock::time_point latest(const Entry &entry);
    mutable std::mutex m_mutex;
    std::map<PeerId, Entry> m_peers;
    std::function<bool(const PeerId &)> m_keep;
    Clock::time_point m_lastPrune = Clock::now();
};

} // namespace ruzoda::p2p
