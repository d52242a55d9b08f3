/*
 * Turns peer ids and connection directions into short display text; shortPeer converts the id and
 * leaves the shortening to shortPeerText.
 */
#include "ruzoda-core/PeerText.h"

namespace ruzoda
{

std::string shortPeerText(const std::string &id)
{
    if (id.size() < 9)
        return id;
    // "abcdefghijkl" becomes "Device ghijkl".
    return "Device " + id.substr(id.size() - 6);
}

std::string shortPeer(const p2p::PeerId &peer)
{
    return shortPeerText(peer.toString());
}

const char *directionText(p2p::Direction direction)
{
    switch (direction) {
    case p2p::Direction::Inbound:
        return "inbound";
    case p2p::Direction::Outbound:
        return "outbound";
    case p2p::Direction::Unknown:
        break;
    }
    return "unknown";
}

} // namespace ruzoda
