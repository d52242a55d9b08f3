#pragma once

#include "p2p/Host/Connection.h"

namespace ruzoda::p2p
{

// Asked at each stage of every connection; a refusal ends the connection at that stage, before any
// Connected notice. The defaults allow everything.
class ConnectionGater
{
public:
    virtual ~ConnectionGater() = default;
    virtual bool interceptPeerDial(const PeerId &peer)
    {
        return true;
    }
    virtual bool interceptAddrDial(const PeerId &peer, const Multiaddr &addr)
    {
        return true;
    }
    virtual bool interceptAccept(const ConnMultiaddrs &addrs)
    {
        return true;
    }
    virtual bool interceptSecured(Direction direction, const PeerId &peer, const ConnMultiaddrs &addrs)
    {
        return true;
    }
    virtual bool interceptUpgraded(const Connection &connection)
    {
        return true;
    }
};

} // namespace ruzoda::p2p
