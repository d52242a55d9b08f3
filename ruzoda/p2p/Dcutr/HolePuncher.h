#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/Context.h"
#include "p2p/Host/Connection.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

class Host;
class MuxedStream;

// Hole punching over a relayed connection (/libp2p/dcutr). The side the circuit came in on (B) opens a
// stream, sends its addresses (CONNECT), hears the other side's, sends SYNC and, half the measured round
// trip later, punches; the other side (A) dials as soon as SYNC arrives. Over TCP both dial from their
// listen ports, so the two SYNs cross in the NATs and TCP opens one connection from both ends: A runs
// Noise as the initiator, B as the responder. Over QUIC, A dials B's addresses from its listen socket
// while B sends datagrams of random bytes from its own to A's, which opens B's NAT for A's handshake;
// B accepts the connection as a listener does. When both sides told QUIC addresses, the TCP dials wait a
// moment on both sides alike and are left out once a direct connection is up. The direct connection
// then carries new streams and the circuit is closed once it is idle.
class HolePuncher final : public std::enable_shared_from_this<HolePuncher>
{
public:
    static constexpr int kAttempts = 3;
    // One exchange and its dials.
    static constexpr auto kAttemptLimit = std::chrono::seconds(10);
    static constexpr auto kRetryPause = std::chrono::seconds(1);
    // Added to half the round trip before the side that sent SYNC dials over TCP.
    static constexpr auto kDialMargin = std::chrono::milliseconds(300);
    // With QUIC addresses on both sides, the TCP dials start this much later (on both sides, so theirs
    // still cross): time for a QUIC handshake whose first packet met B's NAT still closed.
    static constexpr auto kTcpAfterQuic = std::chrono::seconds(2);
    // B's punching datagrams leave at random pauses in this range until a direct connection is up.
    static constexpr auto kPunchPauseMin = std::chrono::milliseconds(10);
    static constexpr auto kPunchPauseMax = std::chrono::milliseconds(200);
    // A circuit that still carries streams once the direct connection is up is closed after this long.
    static constexpr auto kCircuitGrace = std::chrono::seconds(30);
    // Exchanges answered at once, over all peers.
    static constexpr std::size_t kMaxRunning = 8;

    struct Options {
        // Which addresses are worth telling and dialling (the default: TCP, or QUIC of a family the host
        // listens on, neither relayed nor loopback nor unspecified).
        std::function<bool(const Multiaddr &)> usable;
        // Each finished punch, with the direct connection's remote address or why it failed.
        std::function<void(const PeerId &, const P2pResult<Multiaddr> &)> report;
    };

    static std::shared_ptr<HolePuncher> create(std::shared_ptr<Host> host, Options options);
    // Serves the protocol (so identify lists it).
    void start();
    void close();

    // Identify with the peer completed: when its only connections are circuits that came in and it
    // speaks the protocol, punching starts as B.
    void peerIdentified(const PeerId &peer);
    // Up to kAttempts punches as B over the relayed connection with the peer.
    asio::awaitable<P2pResult<Multiaddr>> punch(Context context, PeerId peer);

    // The addresses CONNECT carries: the host's usable ones.
    std::vector<Multiaddr> ownAddrs() const;

private:
    HolePuncher(std::shared_ptr<Host> host, Options options);
    bool usable(const Multiaddr &addr) const;
    std::vector<Multiaddr> usableOf(const std::vector<Multiaddr> &addrs) const;
    std::optional<Connection> directConnection(const PeerId &peer) const;
    std::optional<Connection> relayedConnection(const PeerId &peer) const;
    bool claim(const PeerId &peer);
    void release(const PeerId &peer);
    asio::awaitable<void> handleStream(std::shared_ptr<MuxedStream> stream);
    // One CONNECT/SYNC exchange on a new stream of the relayed connection, then the dials; `hopeless`
    // is set when the peer gave no usable address (trying again cannot help).
    asio::awaitable<P2pResult<Multiaddr>> attempt(Context limit, PeerId peer, Connection relayed, bool &hopeless);
    // Dials (A, `upgradeAs` Outbound) or punches towards (B) the QUIC addresses at once and dials the
    // TCP ones after `tcpDelay`; done at the first direct connection with the peer, whichever side made
    // it.
    asio::awaitable<P2pResult<Multiaddr>> dialAll(Context limit, PeerId peer, std::vector<Multiaddr> addrs,
        Direction upgradeAs, std::chrono::steady_clock::duration tcpDelay);
    // Until `dials` ends: B's punching datagrams towards one QUIC address of the peer.
    asio::awaitable<void> punchQuic(Context dials, PeerId peer, Multiaddr addr);
    void finished(const PeerId &peer, const P2pResult<Multiaddr> &outcome);
    asio::awaitable<void> retireCircuits(PeerId peer);

    std::shared_ptr<Host> m_host;
    Options m_options;
    Context m_life;
    mutable std::mutex m_mutex;
    // Peers with a punch under way, either role: one at a time each.
    std::set<PeerId> m_running;
};

} // namespace ruzoda::p2p
