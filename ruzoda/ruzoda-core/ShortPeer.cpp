#include "ruzoda-core/ShortPeer.h"

namespace ruzoda
{

std::string shortPeerText(const std::string &id)
{
    if (id.size() < 9)
        return id;
    return "Device " + id.substr(id.size() - 6);
}

std::string shortPeer(const p2p::PeerId &peer)
{
    return shortPeerText(peer.toString());
}

} // namespace ruzoda
