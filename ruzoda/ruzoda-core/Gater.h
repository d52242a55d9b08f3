#pragma once

#include <functional>
#include <optional>

#include "p2p/Host/ConnectionGater.h"

namespace ruzoda
{

// The node's admission rules, asked by the host at every stage of every connection: a device whose
// reconnection is suppressed is neither dialled nor accepted, and an unpaired device may connect in only
// while the pairing window is open, or while this device awaits its AutoNAT dial-back.
class Gater final : public p2p::ConnectionGater
{
public:
    // What the node knows of one peer, read under its mutex. None once the node is gone: refuse all.
    struct Facts {
        bool pinned = false;
        bool suppressed = false;
        bool pairingOpen = false;
        // This device asked the peer (AutoNAT) to dial it back and awaits the answer.
        bool dialBackAwaited = false;
    };
    using FactsSource = std::function<std::optional<Facts>(const p2p::PeerId &)>;

    struct Verdict {
        bool allow = false;
        const char *reason = "";
    };
    static Verdict securedVerdict(p2p::Direction direction, const Facts &facts);

    explicit Gater(FactsSource facts);

    bool interceptPeerDial(const p2p::PeerId &peer) override;
    bool interceptAddrDial(const p2p::PeerId &peer, const p2p::Multiaddr &addr) override;
    bool interceptAccept(const p2p::ConnMultiaddrs &addrs) override;
    bool interceptSecured(p2p::Direction direction, const p2p::PeerId &peer, const p2p::ConnMultiaddrs &addrs) override;
    bool interceptUpgraded(const p2p::Connection &connection) override;

private:
    FactsSource m_facts;
};

} // namespace ruzoda
