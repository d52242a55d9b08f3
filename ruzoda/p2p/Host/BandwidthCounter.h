#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// Bytes in and out, node-wide and per peer: totals since start and the rate of the last whole second.
class BandwidthCounter
{
public:
    using Clock = std::chrono::steady_clock;
    struct Stats {
        std::uint64_t totalIn = 0;
        std::uint64_t totalOut = 0;
        double rateIn = 0; // bytes per second
        double rateOut = 0;
    };

    explicit BandwidthCounter(std::function<Clock::time_point()> clock = Clock::now);
    void logSent(std::size_t bytes, const PeerId &peer);
    void logRecv(std::size_t bytes, const PeerId &peer);
    Stats totals() const;
    Stats forPeer(const PeerId &peer) const;

private:
    struct Meter {
        std::uint64_t total = 0;
        std::int64_t second = -1;
        std::uint64_t current = 0;
        std::uint64_t previous = 0;
        void add(std::uint64_t bytes, std::int64_t now);
        double rate(std::int64_t now) const;
    };
    struct Pair {
        Meter in;
        Meter out;
    };
    std::int64_t second() const;
    Stats stats(const Pair &pair) const;

    std::function<Clock::time_point()> m_clock;
    Clock::time_point m_start;
    mutable std::mutex m_mutex;
    Pair m_total;
    std::unordered_map<PeerId, Pair> m_peers;
};

} // namespace ruzoda::p2p
