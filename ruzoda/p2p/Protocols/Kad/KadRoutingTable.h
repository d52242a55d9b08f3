#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include "p2p/Crypto/Hash.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// A point of the DHT's key space: SHA-256 of a peer id's bytes or of a key.
using KadKey = Digest;
KadKey kadKeyOf(BytesView bytes);
KadKey kadKeyOf(const PeerId &peer);
// True when a is closer to target than b (XOR distance).
bool kadCloser(const KadKey &a, const KadKey &b, const KadKey &target);

// Kademlia's buckets by common prefix length with this node's key, at most kBucketSize peers each.
// A full bucket keeps the peers it holds: long-lived peers are the ones most likely to stay, and a
// stranger cannot push them out by naming many new ids. Thread-safe.
class KadRoutingTable
{
public:
    static constexpr std::size_t kBucketSize = 20;

    explicit KadRoutingTable(const PeerId &self);

    // False when the peer is this node, or its bucket is full and does not hold it.
    bool add(const PeerId &peer);
    void remove(const PeerId &peer);
    bool contains(const PeerId &peer) const;
    // At most n peers, closest to the target first.
    std::vector<PeerId> closest(const KadKey &target, std::size_t n) const;
    // Every peer, nearest buckets first.
    std::vector<PeerId> peers() const;
    std::size_t size() const;

private:
    std::size_t bucketOf(const KadKey &key) const;
    KadKey m_self;
    mutable std::mutex m_mutex;
    std::array<std::vector<std::pair<PeerId, KadKey>>, 257> m_buckets;
};

} // namespace ruzoda::p2p
