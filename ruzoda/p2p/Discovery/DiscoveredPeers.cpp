#include "p2p/Discovery/DiscoveredPeers.h"

namespace ruzoda::p2p
{

DiscoveredPeers::DiscoveredPeers(Limits limits)
    : m_limits(limits)
{
}

bool DiscoveredPeers::record(
    AddrInfo info, Clock::duration ttl, Clock::time_point now, const std::string &sender, bool keep)
{
    auto it = m_entries.find(info.id);
    if (ttl <= Clock::duration::zero()) {
        if (it != m_entries.end())
            erase(it);
        return false;
    }
    // An expired entry is gone for every bound: naming it again is a new finding, so a full
    // sender can't take it over as a refresh.
    if (it != m_entries.end() && it->second.expiry <= now) {
        erase(it);
        it = m_entries.end();
    }
    if (info.addrs.size() > m_limits.addrs)
        info.addrs.resize(m_limits.addrs);
    const Entry fresh { std::move(info), now + std::min(ttl, m_limits.maxTtl), keep ? std::string() : sender, keep };
    if (it != m_entries.end()) {
        // A refresh; it moves to its new sender only when that one has room.
        const bool moves = !keep && it->second.sender != fresh.sender && !fresh.sender.empty();
        if (moves && fromSender(fresh.sender) >= m_limits.perSender)
            return false;
        erase(it);
    } else if (!keep) {
        if (m_counted >= m_limits.peers || (!sender.empty() && fromSender(sender) >= m_limits.perSender))
            prune(now);
        if (m_counted >= m_limits.peers || (!sender.empty() && fromSender(sender) >= m_limits.perSender))
            return false;
    }
    if (counted(fresh)) {
        ++m_counted;
        if (!fresh.sender.empty())
            ++m_bySender[fresh.sender];
    }
    const PeerId id = fresh.info.id;
    m_entries.insert_or_assign(id, fresh);
    return true;
}

void DiscoveredPeers::remove(const PeerId &peer)
{
    if (auto it = m_entries.find(peer); it != m_entries.end())
        erase(it);
}

void DiscoveredPeers::erase(std::map<PeerId, Entry>::iterator it)
{
    if (counted(it->second)) {
        --m_counted;
        if (auto s = m_bySender.find(it->second.sender); s != m_bySender.end() && --s->second == 0)
            m_bySender.erase(s);
    }
    m_entries.erase(it);
}

std::optional<AddrInfo> DiscoveredPeers::find(const PeerId &peer, Clock::time_point now) const
{
    auto it = m_entries.find(peer);
    if (it == m_entries.end() || it->second.expiry <= now)
        return std::nullopt;
    return it->second.info;
}

std::vector<AddrInfo> DiscoveredPeers::all(Clock::time_point now) const
{
    std::vector<AddrInfo> out;
    for (const auto &[id, entry] : m_entries)
        if (entry.expiry > now)
            out.push_back(entry.info);
    return out;
}

std::size_t DiscoveredPeers::fromSender(const std::string &sender) const
{
    auto it = m_bySender.find(sender);
    return it == m_bySender.end() ? 0 : it->second;
}

void DiscoveredPeers::prune(Clock::time_point now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto next = std::next(it);
        if (it->second.expiry <= now)
            erase(it);
        it = next;
    }
}

} // namespace ruzoda::p2p
