#include "p2p/Host/Peerstore.h"

#include <algorithm>

namespace ruzoda::p2p
{

void Peerstore::addAddrs(const PeerId &peer, const std::vector<Multiaddr> &addrs, Clock::duration ttl)
{
    const auto now = Clock::now();
    const auto expiry =
        ttl == kPermanent || Clock::time_point::max() - now < ttl ? Clock::time_point::max() : now + ttl;
    std::lock_guard lock(m_mutex);
    auto &entry = m_peers[peer];
    for (const auto &addr : addrs) {
        auto [stripped, id] = addr.splitPeer();
        if (stripped.empty() || (id && *id != peer))
            continue;
        auto it = entry.addrs.find(stripped);
        if (it == entry.addrs.end()) {
            entry.addrs[stripped] = expiry;
            entry.order.push_back(stripped);
        } else {
            it->second = std::max(it->second, expiry);
        }
    }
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

void Peerstore::setIdentified(const PeerId &peer, PeerInfo info)
{
    std::lock_guard lock(m_mutex);
    m_peers[peer].info = std::move(info);
}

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
