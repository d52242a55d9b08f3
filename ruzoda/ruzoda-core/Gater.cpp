#include "ruzoda-core/Gater.h"

#include <string>

#include "ruzoda-core/Debug.h"
#include "ruzoda-core/PeerText.h"

namespace ruzoda
{

namespace
{

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

Gater::Verdict Gater::securedVerdict(p2p::Direction direction, const Facts &facts)
{
    if (facts.suppressed)
        return { false, "disconnected" };
    if (direction == p2p::Direction::Inbound && !facts.pinned && !facts.pairingOpen) {
        // Refused, the dial-back would say this device cannot be reached.
        if (facts.dialBackAwaited)
            return { true, "autonat-dial-back" };
        return { false, "inbound-unpinned" };
    }
    return { true, "ok" };
}

Gater::Gater(FactsSource facts)
    : m_facts(std::move(facts))
{
}

bool Gater::interceptPeerDial(const p2p::PeerId &peer)
{
    const auto facts = m_facts(peer);
    const bool allow = facts && !facts->suppressed;
    if (facts && debugLogOn())
        debugLog("gater: dial-peer " + shortPeer(peer) + " pinned=" + boolText(facts->pinned)
            + " suppressed=" + boolText(facts->suppressed) + " → " + (allow ? "ALLOW" : "REJECT"));
    return allow;
}

bool Gater::interceptAddrDial(const p2p::PeerId &peer, const p2p::Multiaddr &)
{
    const auto facts = m_facts(peer);
    return facts && !facts->suppressed;
}

bool Gater::interceptAccept(const p2p::ConnMultiaddrs &)
{
    return true;
}

bool Gater::interceptSecured(p2p::Direction direction, const p2p::PeerId &peer, const p2p::ConnMultiaddrs &)
{
    const auto facts = m_facts(peer);
    if (!facts)
        return false;
    const Verdict verdict = securedVerdict(direction, *facts);
    if (debugLogOn())
        debugLog(std::string("gater: secured dir=") + directionText(direction) + " peer=" + shortPeer(peer)
            + " pinned=" + boolText(facts->pinned) + " pairingOpen=" + boolText(facts->pairingOpen) + " suppressed="
            + boolText(facts->suppressed) + " → " + (verdict.allow ? "ALLOW" : "REJECT") + " (" + verdict.reason + ")");
    return verdict.allow;
}

bool Gater::interceptUpgraded(const p2p::Connection &connection)
{
    // A disconnect can come while a TCP connection negotiates its muxer, after its secured check and
    // before it joins the network where the disconnect's close reaches: it is refused here, the last
    // step before it joins.
    const auto facts = m_facts(connection.peer);
    return facts && !facts->suppressed;
}

} // namespace ruzoda
