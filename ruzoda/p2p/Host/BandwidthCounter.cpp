#include "p2p/Host/BandwidthCounter.h"

namespace ruzoda::p2p
{

BandwidthCounter::BandwidthCounter(std::function<Clock::time_point()> clock)
    : m_clock(std::move(clock))
    , m_start(m_clock())
{
}

std::int64_t BandwidthCounter::second() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_start).count();
}

void BandwidthCounter::Meter::add(std::uint64_t bytes, std::int64_t now)
{
    total += bytes;
    if (now != second) {
        previous = now == second + 1 ? current : 0;
        current = 0;
        second = now;
    }
    current += bytes;
}

double BandwidthCounter::Meter::rate(std::int64_t now) const
{
    if (now == second)
        return static_cast<double>(previous);
    if (now == second + 1)
        return static_cast<double>(current);
    return 0;
}

void BandwidthCounter::logSent(std::size_t bytes, const PeerId &peer)
{
    const auto now = second();
    std::lock_guard lock(m_mutex);
    m_total.out.add(bytes, now);
    if (!peer.empty())
        m_peers[peer].out.add(bytes, now);
}

void BandwidthCounter::logRecv(std::size_t bytes, const PeerId &peer)
{
    const auto now = second();
    std::lock_guard lock(m_mutex);
    m_total.in.add(bytes, now);
    if (!peer.empty())
        m_peers[peer].in.add(bytes, now);
}

BandwidthCounter::Stats BandwidthCounter::stats(const Pair &pair) const
{
    const auto now = second();
    return { pair.in.total, pair.out.total, pair.in.rate(now), pair.out.rate(now) };
}

BandwidthCounter::Stats BandwidthCounter::totals() const
{
    std::lock_guard lock(m_mutex);
    return stats(m_total);
}

BandwidthCounter::Stats BandwidthCounter::forPeer(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_peers.find(peer);
    return it == m_peers.end() ? Stats {} : stats(it->second);
}

} // namespace ruzoda::p2p
