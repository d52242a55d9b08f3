#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// Peers found on the local network, bounded so that a flood of made-up findings costs a fixed amount:
// at most `peers` entries of at most `addrs` addresses, at most `perSender` of them named by one source
// address, each expiring with its lifetime (at most `maxTtl`). A finding past a bound is refused, so
// entries already held (and refreshed by their peers) stay. Peers marked `keep` (paired devices) are
// always recorded and not counted. Not locked: its owner serialises the calls.
class DiscoveredPeers
{
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t peers = 256;
        std::size_t perSender = 8;
        std::size_t addrs = 16;
        Clock::duration maxTtl = std::chrono::minutes(10);
    };

    explicit DiscoveredPeers(Limits limits);

    // Records (or replaces) the finding for ttl; a ttl of zero removes it. `sender` is the source it
    // came from (empty: not counted per sender). False when it was refused or removed.
    bool record(AddrInfo info, Clock::duration ttl, Clock::time_point now, const std::string &sender, bool keep);
    void remove(const PeerId &peer);
    std::optional<AddrInfo> find(const PeerId &peer, Clock::time_point now) const;
    std::vector<AddrInfo> all(Clock::time_point now) const;
    // Entries held, expired ones included until the next prune.
    std::size_t size() const
    {
        return m_entries.size();
    }
    std::size_t fromSender(const std::string &sender) const;
    void prune(Clock::time_point now);
    const Limits &limits() const
    {
        return m_limits;
    }

private:
    struct Entry {
        AddrInfo info;
        Clock::time_point expiry;
        std::string sender;
        bool kept = false;
    };
    void erase(std::map<PeerId, Entry>::iterator it);
    bool counted(const Entry &entry) const
    {
        return !entry.kept;
    }

    Limits m_limits;
    std::map<PeerId, Entry> m_entries;
    std::map<std::string, std::size_t> m_bySender; // counted entries per sender
    std::size_t m_counted = 0;
};

} // namespace ruzoda::p2p
