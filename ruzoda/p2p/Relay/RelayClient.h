#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/Context.h"
#include "p2p/Host/Connection.h"
#include "p2p/Relay/RelayMessages.h"

namespace ruzoda::p2p
{

class ConnManager;
class Host;

// The circuit relay v2 client: reservations at relays (renewed before they expire, announced as
// "/p2p-circuit" addresses of the host), dials of "/p2p-circuit" addresses through a relay, and the
// stop handler that takes circuits the relays open towards this peer. A circuit is upgraded with Noise
// and yamux like any connection, so relayed traffic stays end-to-end encrypted.
class RelayClient final : public std::enable_shared_from_this<RelayClient>
{
public:
    static constexpr const char *kProtectTag = "relay";
    static constexpr auto kRequestLimit = std::chrono::seconds(15);
    // A reservation is renewed half-way to its expiry, at least this long before it.
    static constexpr auto kRenewMargin = std::chrono::seconds(60);
    static constexpr auto kRetryAfter = std::chrono::seconds(30);

    using Sleep = std::function<asio::awaitable<void>(std::chrono::steady_clock::duration)>;
    static std::shared_ptr<RelayClient> create(
        std::shared_ptr<Host> host, std::shared_ptr<ConnManager> connManager, Sleep sleep = nullptr);
    // Registers the stop handler and the host's circuit dialer.
    void start();
    void close();

    // One reservation request; the relay's addresses are added to the peer store first.
    asio::awaitable<P2pResult<RelayMessage::Reservation>> reserve(Context context, AddrInfo relay);
    // Holds a reservation at the relay until the context ends or a renewal fails; `changed` hears true
    // when it is held and false when it is lost. The host announces its circuit addresses meanwhile.
    asio::awaitable<void> keepReservation(Context context, AddrInfo relay, std::function<void(bool)> changed);
    // "…/p2p/<relay>/p2p-circuit/p2p/<target>" through the relay, upgraded as an outbound connection.
    asio::awaitable<P2pResult<void>> dialCircuit(Context context, PeerId target, Multiaddr addr);
    // This host's circuit addresses, one per address of each relay it holds a reservation with.
    std::vector<Multiaddr> circuitAddrs() const;
    std::vector<PeerId> relays() const;

private:
    RelayClient(std::shared_ptr<Host> host, std::shared_ptr<ConnManager> connManager, Sleep sleep);
    asio::awaitable<void> handleStop(std::shared_ptr<class MuxedStream> stream);
    void setHeld(const PeerId &relay, std::vector<Multiaddr> addrs);
    void announce();
    asio::awaitable<void> sleep(std::chrono::steady_clock::duration d);

    std::shared_ptr<Host> m_host;
    std::shared_ptr<ConnManager> m_connManager;
    Sleep m_sleep;
    Context m_life;
    mutable std::mutex m_mutex;
    // Relays holding a reservation, with the circuit addresses they give this host.
    std::map<PeerId, std::vector<Multiaddr>> m_held;
};

} // namespace ruzoda::p2p
