#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "p2p/Host/Connection.h"

namespace ruzoda::p2p
{

// Keeps the connection count between the water marks: past `high`, connections older than the grace
// period are closed, oldest first, until `low` remain; protected peers' connections are never closed.
class ConnManager
{
public:
    using Clock = std::chrono::steady_clock;

    ConnManager(std::size_t low,
        std::size_t high,
        Clock::duration grace,
        std::function<Clock::time_point()> clock = Clock::now);

    void protect(const PeerId &peer, const std::string &tag);
    // True while another tag still protects the peer.
    bool unprotect(const PeerId &peer, const std::string &tag);
    bool isProtected(const PeerId &peer) const;

    void connected(std::uint64_t connection, const PeerId &peer);
    void disconnected(std::uint64_t connection);
    // The connections to close now, in closing order.
    std::vector<std::uint64_t> trim();
    Clock::time_point now() const
    {
        return m_clock();
    }

private:
    struct Tracked {
        PeerId peer;
        Clock::time_point opened;
    };
    std::size_t m_low;
    std::size_t m_high;
    Clock::duration m_grace;
    std::function<Clock::time_point()> m_clock;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Tracked> m_connections;
    std::map<PeerId, std::set<std::string>> m_protected;
};

} // namespace ruzoda::p2p
