#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <asio/steady_timer.hpp>

#include <asio/ip/udp.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/Error.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Security/Tls/TlsCertificate.h"
#include "p2p/Transport/Quic/QuicConnection.h"
#include "p2p/Transport/Quic/QuicSendThread.h"

typedef struct gnutls_certificate_credentials_st *gnutls_certificate_credentials_t;

namespace ruzoda::p2p
{

struct QuicOptions {
    PrivateKey identity;
    // The certificate this endpoint shows; empty: a fresh one made from `identity`.
    std::optional<TlsCertificate> certificate;
    // Inbound handshakes under way, in all and from one remote address. An Initial packet that would
    // start one more is answered with a Retry, and the client's Initial that brings the Retry's token
    // back (its address shown to be real) starts a handshake among those of shown addresses, which
    // have the same two bounds; past those it is dropped.
    std::size_t maxPendingHandshakes = 64;
    std::size_t maxPendingPerAddress = 8;
    // How long a Retry's token is good for: a client answers within a round trip, so this leaves room
    // for a busy machine, not for a token kept to be replayed later.
    std::chrono::steady_clock::duration retryTokenLifetime = std::chrono::seconds(10);
    // A handshake among the shown addresses whose client has sent nothing of its Handshake flight this
    // long after its Initial ends: bringing a token back once costs a client nothing more, and such
    // clients must not hold slots for the whole handshake timeout. A real client answers within a
    // round trip or two. Past a quarter of it, a silent one also gives its slot to a new client when
    // the shown addresses' table or its address's share of it is full (the oldest first).
    std::chrono::steady_clock::duration silentHandshakeLimit = std::chrono::seconds(2);
    // Streams the peer may have open at once on one connection (QUIC's own stream limit).
    std::uint64_t maxInboundStreams = 256;
    std::chrono::steady_clock::duration handshakeTimeout = QuicConnection::kHandshakeTimeout;
    // Off: every datagram leaves as a message of its own, never as one run the kernel splits (UDP
    // segmentation offload), so that a packet filter sees each.
    bool segmentationOffload = true;
};

// One UDP socket on one listen address: it accepts QUIC connections and carries this side's dials, so
// that the address a peer observes for a dial is the listen address. Datagrams are routed by their
// destination connection id; what matches nothing is answered with a version negotiation (unknown
// version), a stateless reset (short header) or dropped.
class QuicEndpoint final : public std::enable_shared_from_this<QuicEndpoint>
{
public:
    static constexpr std::size_t kCidLength = 18;
    // Datagrams one batched send takes at most.
    static constexpr std::size_t kMaxBatch = 64;
    static constexpr const char *kAlpn = "libp2p";

    // /ip4/<a>/udp/<p>/quic-v1 and /ip6/<a>/udp/<p>/quic-v1 (ip6zone allowed), /p2p/<id> allowed after;
    // the draft /quic form is not taken.
    static std::optional<asio::ip::udp::endpoint> endpointOf(const Multiaddr &addr);
    static Multiaddr multiaddrOf(const asio::ip::udp::endpoint &endpoint);

    static P2pResult<std::shared_ptr<QuicEndpoint>> listen(
        const asio::any_io_executor &executor, const Multiaddr &addr, QuicOptions options);
    ~QuicEndpoint();

    // A connection to `remote` whose certificate must name `expected`, once its handshake is done.
    asio::awaitable<P2pResult<std::shared_ptr<QuicConnection>>> dial(
        const asio::ip::udp::endpoint &remote, const PeerId &expected);
    // The next inbound connection whose handshake is done; fails once the endpoint is closed.
    asio::awaitable<P2pResult<std::shared_ptr<QuicConnection>>> accept();
    // A datagram of random bytes from this socket, for the NAT in front of it to let `remote` in:
    // shaped as a short-header packet too small to draw a stateless reset, so no endpoint answers it.
    void sendPunch(const asio::ip::udp::endpoint &remote);
    static constexpr std::size_t kPunchSize = 32;
    // Closes every connection and the socket.
    void close();

    asio::ip::udp::endpoint localEndpoint() const
    {
        return m_local;
    }
    Multiaddr localAddr() const
    {
        return multiaddrOf(m_local);
    }
    const PeerId &localPeer() const
    {
        return m_localPeer;
    }
    std::size_t pendingHandshakes() const
    {
        return m_unvalidated.total + m_validated.total;
    }
    // Of those, the ones whose client brought a Retry's token back.
    std::size_t validatedHandshakes() const
    {
        return m_validated.total;
    }
    std::size_t connectionCount() const
    {
        return m_connections.size();
    }
    bool closed() const
    {
        return m_closed;
    }

private:
    friend class QuicConnection;
    struct Private {};

public:
    QuicEndpoint(Private, const asio::any_io_executor &executor, QuicOptions options);

private:
    asio::awaitable<void> receiveLoop();
    // One received message: its datagram, or each of a coalesced run's.
    void deliver(const ::msghdr &header, const std::uint8_t *data, std::size_t size);
    void dispatch(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from);
    void sendVersionNegotiation(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from);
    void sendStatelessReset(const std::uint8_t *dcid, std::size_t dcidLen, std::size_t size,
        const asio::ip::udp::endpoint &from);
    // A client Initial for a new connection: a handshake within the pending bounds, or a Retry.
    void acceptInitial(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from);
    void sendRetry(const ::ngtcp2_pkt_hd &hd, const asio::ip::udp::endpoint &from);
    // Ends the oldest handshake of a shown address (of `address` only, when given) whose client has been
    // silent a quarter of the limit; false when there is none.
    bool evictSilent(const asio::ip::address *address);
    // The time up to which everything that came has been read: now when nothing waits on the socket,
    // else when the receive loop last found it empty.
    std::chrono::steady_clock::time_point readUpTo();
    // Ends the handshakes of shown addresses silent past the limit; looks again while any are pending.
    void endSilentHandshakes();
    void watchSilentHandshakes();
    // Whether the Retry token has started a handshake within its lifetime already (then it starts none).
    bool tokenUsed(std::uint64_t key);
    void rememberToken(std::uint64_t key);
    // Sends one datagram; a full socket buffer drops it (QUIC's loss recovery sends it again). Behind
    // whatever this endpoint sent before, as every send is.
    void send(const asio::ip::udp::endpoint &to, const std::uint8_t *data, std::size_t size);
    // Sends the datagrams of m_batch's first `sizes.size()` slots to `to` (on the send thread while the
    // endpoint is open) and gives m_batch a buffer of the same size to fill next.
    void sendBatch(const asio::ip::udp::endpoint &to, std::span<const std::size_t> sizes);
    // Sends datagrams laid end to end in `data`, `sizes[i]` bytes each, in as few system calls as the
    // kernel allows: runs of equal sizes (the last may be shorter) as one segmented message each, all
    // messages in one sendmmsg. A datagram the kernel refuses is skipped; a full buffer drops the rest.
    void sendNow(const asio::ip::udp::endpoint &to, const std::uint8_t *data, std::span<const std::size_t> sizes);

    // Connection ids: ours are random; each has its stateless reset token derived from the secret.
    Bytes newCid();
    std::array<std::uint8_t, 16> resetToken(BytesView cid) const;
    void route(BytesView cid, const std::shared_ptr<QuicConnection> &connection);
    void unroute(BytesView cid);
    void connectionEnded(QuicConnection &connection);
    void handshakeEnded(QuicConnection &connection, bool ok);

    asio::any_io_executor m_executor;
    QuicOptions m_options;
    PeerId m_localPeer;
    asio::ip::udp::socket m_socket;
    asio::ip::udp::endpoint m_local;
    gnutls_certificate_credentials_t m_credentials = nullptr;
    std::array<std::uint8_t, 32> m_resetSecret {};
    // Looked up by the id's bytes in place: no copy of it for each packet.
    struct CidLess {
        using is_transparent = void;
        bool operator()(BytesView a, BytesView b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };
    std::map<Bytes, QuicConnection *, CidLess> m_routes;
    std::unordered_map<QuicConnection *, std::shared_ptr<QuicConnection>> m_connections;
    // Handshakes under way: those of clients not shown to be at their address yet, and those that
    // brought a Retry's token back. Spoofed sources fill only the first.
    struct Pending {
        std::size_t total = 0;
        std::map<asio::ip::address, std::size_t> perAddress;
    };
    Pending m_unvalidated;
    Pending m_validated;
    // The key of the Retry tokens this endpoint hands out (random per endpoint).
    std::array<std::uint8_t, 32> m_tokenSecret {};
    // Tokens that started a handshake, by a hash of their bytes, oldest first: a token starts one
    // handshake, however often it comes back within its lifetime. At most kRememberedTokens.
    static constexpr std::size_t kRememberedTokens = 4096;
    std::unordered_set<std::uint64_t> m_usedTokens;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> m_usedTokenOrder;
    asio::steady_timer m_silenceTimer;
    std::chrono::steady_clock::time_point m_readAllAt = std::chrono::steady_clock::now();
    bool m_silenceWatched = false;
    std::deque<std::shared_ptr<QuicConnection>> m_acceptQueue;
    AsyncSignal m_acceptSignal;
    // Stateless resets are answers to strangers: at most this many per second.
    std::chrono::steady_clock::time_point m_resetWindow {};
    std::size_t m_resetsInWindow = 0;
    QuicDatagrams m_batch; // a connection's packets of one flush, end to end
    // The kernel takes UDP_SEGMENT on this socket (until it refuses one); the send thread's while it runs.
    bool m_segmentation = false;
    bool m_closed = false;
    // Open endpoints send on it; gone before the socket closes, so it never writes to a closed one.
    std::unique_ptr<QuicSendThread> m_sender;
};

} // namespace ruzoda::p2p
