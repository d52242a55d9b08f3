#include "p2p/Host/ConnManager.h"

#include <algorithm>

namespace ruzoda::p2p
{

ConnManager::ConnManager(
    std::size_t low, std::size_t high, Clock::duration grace, std::function<Clock::time_point()> clock)
    : m_low(low)
    , m_high(high)
    , m_grace(grace)
    , m_clock(std::move(clock))
{
}

void ConnManager::protect(const PeerId &peer, const std::string &tag)
{
    std::lock_guard lock(m_mutex);
    m_protected[peer].insert(tag);
}

bool ConnManager::unprotect(const PeerId &peer, const std::string &tag)
{
    std::lock_guard lock(m_mutex);
    auto it = m_protected.find(peer);
    if (it == m_protected.end())
        return false;
    it->second.erase(tag);
    if (it->second.empty()) {
        m_protected.erase(it);
        return false;
    }
    return true;
}

bool ConnManager::isProtected(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    return m_protected.count(peer) > 0;
}

void ConnManager::connected(std::uint64_t connection, const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    m_connections[connection] = { peer, m_clock() };
}

void ConnManager::disconnected(std::uint64_t connection)
{
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
}

std::vector<std::uint64_t> ConnManager::trim()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint64_t> out;
    if (m_connections.size() <= m_high)
        return out;
    const auto now = m_clock();
    std::vector<std::pair<Clock::time_point, std::uint64_t>> candidates;
    for (const auto &[id, tracked] : m_connections) {
        if (m_protected.count(tracked.peer) || now - tracked.opened < m_grace)
            continue;
        candidates.emplace_back(tracked.opened, id);
    }
    std::sort(candidates.begin(), candidates.end());
    std::size_t remaining = m_connections.size();
    for (const auto &[opened, id] : candidates) {
        if (remaining <= m_low)
            break;
        out.push_back(id);
        m_connections.erase(id);
        --remaining;
    }
    return out;
}

} // namespace ruzoda::p2p
