#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/Context.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Host/BandwidthCounter.h"
#include "p2p/Host/ConnManager.h"
#include "p2p/Host/ConnectionGater.h"
#include "p2p/Host/Network.h"
#include "p2p/Host/Peerstore.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Muxer/MuxedStream.h"

namespace ruzoda::p2p
{

class ByteStream;
class NoiseConnection;
class QuicConnection;
class QuicEndpoint;

struct HostOptions {
    PrivateKey identity;
    std::vector<Multiaddr> listenAddrs;
    std::string agentVersion = "ruzoda-p2p/1.0";
    std::string protocolVersion = "ipfs/0.1.0";
    std::shared_ptr<ConnectionGater> gater;
    std::shared_ptr<ConnManager> connManager;
    std::shared_ptr<BandwidthCounter> bandwidth;
    std::chrono::steady_clock::duration dialTimeout = std::chrono::seconds(15);
    // TCP to yamux (multistream, Noise, multistream); a peer silent past it is dropped.
    std::chrono::steady_clock::duration upgradeTimeout = std::chrono::seconds(15);
    std::chrono::steady_clock::duration negotiateTimeout = std::chrono::seconds(30);
    std::chrono::steady_clock::duration identifyTimeout = std::chrono::seconds(30);
    // Inbound connections still being set up (before the peer is authenticated), in all and from one
    // remote address; more are closed as soon as they are accepted.
    std::size_t maxPendingInbound = 64;
    std::size_t maxPendingPerAddress = 8;
    // QUIC handshakes under way from one address: fewer, as an Initial costs its sender one datagram and
    // no connection of its own, and a few addresses must not fill the whole table for a real dial.
    std::size_t maxPendingQuicPerAddress = 4;
    // Keepalive and write deadline of every connection.
    MuxerTiming muxerTiming;
    // Peers whose peer-store entries are kept while they are not connected (the paired devices).
    std::function<bool(const PeerId &)> keepPeer;
    // When set, the connections of peers that are not kept get these bounds instead of the defaults,
    // with one budget of receive windows (`strangersWindowBudget` bytes) over all of them together.
    std::optional<MuxerLimits> strangerLimits;
    std::size_t strangersWindowBudget = 16 * 1024 * 1024;
    // QUIC connections of peers that are not kept, at once, when `strangerLimits` is set; more are closed
    // once their handshake is done. Of those, at most `maxUntrustedQuicPerAddress` come in from one remote
    // address, so that one stranger cannot hold them all. Past either bound, a connection this host
    // dialled, or one that comes in while `welcomeStrangers` says so (a pairing window is open), takes the
    // slot of the oldest stranger's connection with no stream open (of its own address, past that
    // address's bound); with none idle it is closed too.
    std::size_t maxUntrustedQuic = 8;
    std::size_t maxUntrustedQuicPerAddress = 2;
    std::function<bool()> welcomeStrangers;
    // What all those QUIC connections together may hold unread (each within `strangerLimits`'s
    // maxBuffered); past it the stream that brings more is reset. QUIC's windows cannot be narrowed
    // for them as yamux's are, so the bytes held are bounded instead.
    std::size_t strangersQuicUnreadBudget = 8 * 1024 * 1024;
};

// A libp2p host over muxed connections (TCP + Noise + yamux), with identify and ping. Runs on one
// executor: its coroutines are awaited there; the peer store, network queries and handler table may be
// used from any thread.
class Host final : public std::enable_shared_from_this<Host>
{
public:
    using StreamHandler = std::function<asio::awaitable<void>(std::shared_ptr<MuxedStream>)>;
    using IdentifiedHandler = std::function<void(const PeerId &)>;
    static constexpr auto kTempAddrTtl = std::chrono::minutes(2);
    static constexpr auto kIdentifiedAddrTtl = std::chrono::hours(1);

    // Listens on the options' addresses ("/ip4/0.0.0.0/tcp/0" etc.); a failure to listen fails here.
    static P2pResult<std::shared_ptr<Host>> create(const asio::any_io_executor &executor, HostOptions options);
    ~Host();

    const PeerId &id() const
    {
        return m_id;
    }
    // Listen addresses, unspecified ones expanded to the interfaces' addresses.
    std::vector<Multiaddr> addrs() const;
    asio::awaitable<P2pResult<void>> connect(Context context, AddrInfo info);
    // One direct dial of `addr` (TCP or QUIC) from the listen port, whether or not the peer is connected already
    // (hole punching). `upgradeAs` Inbound runs multistream and Noise as the responding side, as the
    // side that did not start the simultaneous open must.
    asio::awaitable<P2pResult<Connection>> dialDirect(Context context, PeerId peer, Multiaddr addr, Direction upgradeAs);
    // Whether `addr` is a TCP address, or a QUIC one of a family this host listens on over QUIC.
    bool canDialDirect(const Multiaddr &addr) const;
    // canDialDirect, with a concrete IP and port, neither loopback nor relayed: an address of this host's
    // worth telling peers (hole punching, AutoNAT), or one of theirs worth dialling.
    bool isConcreteDirectAddr(const Multiaddr &addr) const;
    // One datagram of random bytes to a QUIC address from the listen socket of its family, which opens
    // this side's NAT for the peer's dial there (hole punching); false when nothing could be sent.
    bool punchQuic(const PeerId &peer, const Multiaddr &addr);
    // Connects when needed, opens a stream (on a direct connection when there is one) and proposes the
    // protocols in order.
    asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> newStream(
        Context context, PeerId peer, std::vector<std::string> protocols);
    asio::awaitable<P2pResult<std::chrono::steady_clock::duration>> ping(Context context, PeerId peer);

    // One coroutine per inbound stream that negotiated this protocol.
    void setStreamHandler(const std::string &protocol, StreamHandler handler);
    void removeStreamHandler(const std::string &protocol);
    std::vector<std::string> protocols() const;
    // Called each time identify with a peer completes.
    void setIdentifiedHandler(IdentifiedHandler handler);
    // Called when an inbound connection ends before it is set up (the daemon's debug lines, tests).
    using UpgradeErrorHandler = std::function<void(const ConnMultiaddrs &, const Error &)>;
    void setUpgradeErrorHandler(UpgradeErrorHandler handler);

    // Relayed connections: dials "/p2p-circuit" addresses (the relay client sets it; such addresses are
    // skipped while none is set), and upgrades a raw relayed stream as a TCP connection is upgraded
    // (Noise, gater, yamux), with `addrs` naming the circuit.
    using CircuitDialer = std::function<asio::awaitable<P2pResult<void>>(Context, PeerId, Multiaddr)>;
    void setCircuitDialer(CircuitDialer dialer);
    asio::awaitable<P2pResult<Connection>> upgradeRelayed(
        std::unique_ptr<ByteStream> raw, Direction direction, ConnMultiaddrs addrs, std::optional<PeerId> expected);
    // Addresses announced beside the listen addresses (relayed, mapped, observed), by source; an empty
    // list removes the source.
    void setExtraAddrs(const std::string &source, std::vector<Multiaddr> addrs);
    std::vector<Multiaddr> extraAddrs() const;
    std::vector<Multiaddr> extraAddrs(const std::string &source) const;
    // Every address a peer reported seeing this host at on a listen port, confirmed by two or not.
    std::vector<Multiaddr> observedAddrs() const;
    // The source of the observed addresses (see noteObserved).
    static constexpr const char *kObservedSource = "observed";

    Peerstore &peerstore()
    {
        return m_peerstore;
    }
    Network &network()
    {
        return m_network;
    }
    const asio::any_io_executor &executor() const
    {
        return m_executor;
    }
    // Listeners, then every connection.
    void close();
    // The peer became kept or stopped being kept: its connections take the bounds of its class. Any
    // thread.
    void trustChanged(const PeerId &peer);

private:
    Host(const asio::any_io_executor &executor, HostOptions options);
    struct Listener {
        asio::ip::tcp::acceptor acceptor;
        asio::ip::tcp::endpoint bound;
    };
    asio::awaitable<void> acceptLoop(std::shared_ptr<Listener> listener);
    // QUIC: one endpoint (UDP socket) per listen address, which the dials of its family share.
    asio::awaitable<void> acceptQuicLoop(std::shared_ptr<QuicEndpoint> endpoint);
    asio::awaitable<void> handleQuicInbound(std::shared_ptr<QuicConnection> quic);
    std::shared_ptr<QuicEndpoint> quicEndpointFor(bool v6) const;
    asio::awaitable<P2pResult<Connection>> dialQuic(PeerId peer, Multiaddr addr);
    // The gater's secured and upgraded stages, then the network, for a QUIC connection whose
    // handshake is done.
    P2pResult<Connection> addQuic(std::shared_ptr<QuicConnection> quic, Direction direction);
    std::vector<Multiaddr> listenAddrs() const;
    asio::awaitable<void> handleInbound(asio::ip::tcp::socket socket, std::string from);
    // Counts an inbound connection as being set up; false (and nothing counted) past a limit.
    bool admitPending(const std::string &from);
    void releasePending(const std::string &from);
    // connect's direct dials (HostDial.cpp): the addresses of one transport one after another, and one
    // transport's side of the race between QUIC and TCP, starting after `headStart`.
    struct DialRace;
    asio::awaitable<P2pResult<Connection>> dialInTurn(
        Context direct, PeerId peer, std::vector<Multiaddr> addrs, std::shared_ptr<DialRace> race);
    asio::awaitable<P2pResult<Connection>> dialBranch(Context direct,
        PeerId peer,
        std::vector<Multiaddr> addrs,
        std::shared_ptr<DialRace> race,
        std::chrono::steady_clock::duration headStart);
    // `portFallback`: when the listen port cannot make the connection, try once from any port.
    asio::awaitable<P2pResult<Connection>> dialAddr(PeerId peer, Multiaddr addr, Direction upgradeAs, bool portFallback);
    asio::awaitable<P2pResult<Connection>> upgrade(
        std::unique_ptr<ByteStream> raw, Direction direction, ConnMultiaddrs addrs, std::optional<PeerId> expected);
    void addConnection(const Connection &connection);
    MuxerLimits limitsFor(const PeerId &peer) const;
    // Hands memory the allocator keeps from closed connections back to the system, a moment after
    // the last of a burst of closes.
    void scheduleTrim();
    asio::awaitable<void> handleStream(std::shared_ptr<MuxedStream> stream);
    asio::awaitable<void> identifyPeer(Connection connection);
    asio::awaitable<void> serveIdentify(std::shared_ptr<MuxedStream> stream);
    std::optional<StreamHandler> handlerFor(const std::string &protocol) const;
    // An address a peer reports seeing this host at: announced once two different peers report it,
    // when it carries a listen port (a NAT that keeps ports maps dials as it maps the listeners).
    void noteObserved(const PeerId &reporter, const Multiaddr &addr);

    asio::any_io_executor m_executor;
    HostOptions m_options;
    PeerId m_id;
    Peerstore m_peerstore;
    Network m_network;
    std::vector<std::shared_ptr<Listener>> m_listeners;
    std::vector<std::shared_ptr<QuicEndpoint>> m_quicEndpoints;
    mutable std::mutex m_mutex;
    std::map<std::string, StreamHandler> m_handlers;
    IdentifiedHandler m_onIdentified;
    UpgradeErrorHandler m_onUpgradeError;
    CircuitDialer m_circuitDialer;
    std::map<std::string, std::vector<Multiaddr>> m_extraAddrs;
    // Addresses peers saw this host at, with who reported each (bounded, see noteObserved).
    std::map<Multiaddr, std::set<PeerId>> m_observed;
    // Per peer: whether TCP won its last dial (then it is tried first next time).
    std::map<PeerId, bool> m_tcpWorked;
    std::uint64_t m_nextConnection = 1;
    // On the executor: inbound connections being set up, in all and by remote address.
    std::size_t m_pending = 0;
    std::map<std::string, std::size_t> m_pendingFrom;
    bool m_closed = false;
    std::shared_ptr<MuxerBudget> m_strangerBudget;
    bool m_trimPending = false;
};

} // namespace ruzoda::p2p
