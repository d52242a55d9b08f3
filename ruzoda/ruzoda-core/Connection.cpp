#include "ruzoda-core/Connection.h"

namespace ruzoda
{

std::string transportName(const p2p::Multiaddr &addr)
{
    if (addr.hasQuic())
        return "QUIC";
    if (addr.hasWebSocket())
        return "WebSocket";
    if (addr.hasTcp())
        return "TCP";
    return {};
}

bool isLocalAddr(const p2p::Multiaddr &addr)
{
    return addr.isPrivate() || addr.isLoopback();
}

ConnDetail connDetailOf(const p2p::Multiaddr &remote)
{
    ConnDetail detail;
    detail.ip =
        remote.valueText(p2p::Multiaddr::Code::Ip4).value_or(remote.valueText(p2p::Multiaddr::Code::Ip6).value_or(""));
    detail.transport = transportName(remote);
    detail.overLan = isLocalAddr(remote);
    detail.relayed = remote.hasCircuit();
    return detail;
}

bool StreamSlots::claimStream(const p2p::PeerId &peer)
{
    int &count = m_streamCount[peer];
    if (count >= kMaxStreamsPerPeer)
        return false;
    ++count;
    return true;
}

void StreamSlots::releaseStream(const p2p::PeerId &peer)
{
    auto it = m_streamCount.find(peer);
    if (it == m_streamCount.end())
        return;
    if (--it->second <= 0)
        m_streamCount.erase(it);
}

bool StreamSlots::claimSession(const p2p::PeerId &peer)
{
    if (m_sessions > 0 && m_active && *m_active != peer)
        return false;
    m_active = peer;
    ++m_sessions;
    return true;
}

void StreamSlots::releaseSession(const p2p::PeerId &peer)
{
    if (!m_active || *m_active != peer)
        return;
    if (m_sessions > 0)
        --m_sessions;
    if (m_sessions == 0)
        m_active.reset();
}

int StreamSlots::streams(const p2p::PeerId &peer) const
{
    auto it = m_streamCount.find(peer);
    return it == m_streamCount.end() ? 0 : it->second;
}

} // namespace ruzoda
