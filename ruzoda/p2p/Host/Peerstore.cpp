/*
 * Remembers per peer its addresses, each with an expiry, and what identify told, in memory and
 * under one mutex. addAddrs() fills the store and from time to time runs prune(), the step that
 * brings the number of peers down; addrs() skips expired addresses itself and need not wait for a
 * sweep. Each entry holds its addresses twice, as map keys with their expiry and in order of
 * arrival, and both must change together.
 */
#include "p2p/Host/Peerstore.h"

#include <algorithm>

namespace ruzoda::p2p
{

void Peerstore::addAddrs(const PeerId &peer, const std::vector<Multiaddr> &addrs, Clock::duration ttl)
{
    const auto now = Clock::now();
    // Adding kPermanent, or a ttl that reaches past the clock's end, to now would overflow, so the
    // expiry stops at the largest time point.
    const auto expiry =
        ttl == kPermanent || Clock::time_point::max() - now < ttl ? Clock::time_point::max() : now + ttl;
    bool due = false;
    {
        std::lock_guard lock(m_mutex);
        auto &entry = m_peers[peer];
        for (const auto &addr : addrs) {
            auto [stripped, id] = addr.splitPeer();
            if (stripped.empty() || (id && *id != peer))
                continue;
            auto it = entry.addrs.find(stripped);
            if (it != entry.addrs.end()) {
                // A repeated address can only gain lifetime: a permanent one stays permanent when
                // learnt again with a short ttl.
                it->second = std::max(it->second, expiry);
                continue;
            }
            if (entry.addrs.size() >= kMaxAddrsPerPeer) {
                // Room only where an address has expired.
                auto stale = std::find_if(entry.order.begin(), entry.order.end(),
                    [&](const Multiaddr &a) { return entry.addrs.at(a) <= now; });
                if (stale == entry.order.end())
                    continue;
                // The map goes first, since stale points at the key inside order and is invalid
                // once that element is erased.
                entry.addrs.erase(*stale);
                entry.order.erase(stale);
            }
            entry.addrs[stripped] = expiry;
            entry.order.push_back(stripped);
        }
        // Only decided here: prune() takes the same mutex, so it runs after this scope.
        due = m_peers.size() > kMaxPeers || now - m_lastPrune >= kPruneEvery;
    }
    if (due)
        prune();
}

void Peerstore::setKeep(std::function<bool(const PeerId &)> keep)
{
    std::lock_guard lock(m_mutex);
    m_keep = std::move(keep);
}

Peerstore::Clock::time_point Peerstore::latest(const Entry &entry)
{
    Clock::time_point out = Clock::time_point::min();
    for (const auto &[addr, expiry] : entry.addrs)
        out = std::max(out, expiry);
    return out;
}

void Peerstore::prune()
{
    const auto now = Clock::now();
    std::vector<PeerId> candidates;
    std::function<bool(const PeerId &)> keep;
    {
        std::lock_guard lock(m_mutex);
        m_lastPrune = now;
        keep = m_keep;
        for (auto &[id, entry] : m_peers) {
            for (auto it = entry.order.begin(); it != entry.order.end();) {
                if (entry.addrs.at(*it) <= now) {
                    entry.addrs.erase(*it);
                    it = entry.order.erase(it);
                } else {
                    ++it;
                }
            }
            candidates.push_back(id);
        }
    }
    // The predicate takes the network's and the owner's locks: asked with this one released.
    std::vector<PeerId> loose;
    for (const auto &id : candidates)
        if (!keep || !keep(id))
            loose.push_back(id);
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<Clock::time_point, PeerId>> byExpiry;
    for (const auto &id : loose) {
        // Looked up afresh, as another thread may have dropped the entry or given it new addresses
        // while the lock was released.
        auto it = m_peers.find(id);
        if (it == m_peers.end())
            continue;
        // What identify told does not save an entry without addresses.
        if (it->second.addrs.empty())
            m_peers.erase(it);
        else
            byExpiry.emplace_back(latest(it->second), id);
    }
    if (m_peers.size() <= kMaxPeers)
        return;
    // Down to three quarters of the bound, so the next prune is not due at the next finding.
    std::sort(byExpiry.begin(), byExpiry.end());
    // The soonest to expire go first, until 384 entries are left or the loose ones run out: with
    // 520 entries here, 400 of them kept, all 120 loose ones go and 400 stay.
    for (const auto &[expiry, id] : byExpiry) {
        if (m_peers.size() <= kMaxPeers * 3 / 4)
            break;
        m_peers.erase(id);
    }
}

std::size_t Peerstore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_peers.size();
}

void Peerstore::clearAddrs(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    auto it = m_peers.find(peer);
    if (it != m_peers.end()) {
        it->second.addrs.clear();
        it->second.order.clear();
    }
}

std::vector<Multiaddr> Peerstore::addrs(const PeerId &peer) const
{
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    std::vector<Multiaddr> out;
    auto it = m_peers.find(peer);
    if (it == m_peers.end())
        return out;
    for (const auto &addr : it->second.order) {
        auto found = it->second.addrs.find(addr);
        if (found != it->second.addrs.end() && found->second > now)
            out.push_back(addr);
    }
    return out;
}

std::vector<PeerId> Peerstore::peers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PeerId> out;
    for (const auto &[id, entry] : m_peers)
        out.push_back(id);
    return out;
}

// Creates the entry if the peer is new; while it has no addresses, the next prune() removes it
// again unless the keep predicate names the peer.
void Peerstore::setIdentified(const PeerId &peer, PeerInfo info)
{
    std::lock_guard lock(m_mutex);
    m_peers[peer].info = std::move(info);
}

// Empty both for an unknown peer and for one known only by its addresses.
std::optional<Peerstore::PeerInfo> Peerstore::info(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_peers.find(peer);
    if (it == m_peers.end())
        return std::nullopt;
    return it->second.info;
}

bool Peerstore::supports(const PeerId &peer, const std::string &protocol) const
{
    auto known = info(peer);
    return known && std::find(known->protocols.begin(), known->protocols.end(), protocol) != known->protocols.end();
}

} // namespace ruzoda::p2p
