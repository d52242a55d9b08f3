#include "p2p/Protocols/Kad/KadRoutingTable.h"

#include <algorithm>
#include <bit>

namespace ruzoda::p2p
{

KadKey kadKeyOf(BytesView bytes)
{
    return sha256(bytes);
}

KadKey kadKeyOf(const PeerId &peer)
{
    return sha256(peer.bytes());
}

bool kadCloser(const KadKey &a, const KadKey &b, const KadKey &target)
{
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto da = static_cast<std::uint8_t>(a[i] ^ target[i]);
        const auto db = static_cast<std::uint8_t>(b[i] ^ target[i]);
        if (da != db)
            return da < db;
    }
    return false;
}

KadRoutingTable::KadRoutingTable(const PeerId &self)
    : m_self(kadKeyOf(self))
{
}

std::size_t KadRoutingTable::bucketOf(const KadKey &key) const
{
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto x = static_cast<std::uint8_t>(key[i] ^ m_self[i]);
        if (x != 0)
            return i * 8 + static_cast<std::size_t>(std::countl_zero(x));
    }
    return 256; // this node's own key
}

bool KadRoutingTable::add(const PeerId &peer)
{
    const KadKey key = kadKeyOf(peer);
    const std::size_t index = bucketOf(key);
    if (index == 256)
        return false;
    std::lock_guard lock(m_mutex);
    auto &bucket = m_buckets[index];
    for (const auto &entry : bucket)
        if (entry.first == peer)
            return true;
    if (bucket.size() >= kBucketSize)
        return false;
    bucket.emplace_back(peer, key);
    return true;
}

void KadRoutingTable::remove(const PeerId &peer)
{
    const std::size_t index = bucketOf(kadKeyOf(peer));
    std::lock_guard lock(m_mutex);
    auto &bucket = m_buckets[index];
    std::erase_if(bucket, [&](const auto &entry) { return entry.first == peer; });
}

bool KadRoutingTable::contains(const PeerId &peer) const
{
    const std::size_t index = bucketOf(kadKeyOf(peer));
    std::lock_guard lock(m_mutex);
    const auto &bucket = m_buckets[index];
    return std::any_of(bucket.begin(), bucket.end(), [&](const auto &entry) { return entry.first == peer; });
}

std::vector<PeerId> KadRoutingTable::closest(const KadKey &target, std::size_t n) const
{
    std::vector<std::pair<PeerId, KadKey>> all;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &bucket : m_buckets)
            all.insert(all.end(), bucket.begin(), bucket.end());
    }
    std::sort(all.begin(), all.end(), [&](const auto &a, const auto &b) { return kadCloser(a.second, b.second, target); });
    std::vector<PeerId> out;
    for (std::size_t i = 0; i < all.size() && i < n; ++i)
        out.push_back(all[i].first);
    return out;
}

std::vector<PeerId> KadRoutingTable::peers() const
{
    std::vector<PeerId> out;
    std::lock_guard lock(m_mutex);
    for (auto it = m_buckets.rbegin(); it != m_buckets.rend(); ++it)
        for (const auto &entry : *it)
            out.push_back(entry.first);
    return out;
}

std::size_t KadRoutingTable::size() const
{
    std::size_t n = 0;
    std::lock_guard lock(m_mutex);
    for (const auto &bucket : m_buckets)
        n += bucket.size();
    return n;
}

} // namespace ruzoda::p2p
