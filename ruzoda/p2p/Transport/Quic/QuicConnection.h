#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unordered_map>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/Error.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Peer/PeerId.h"
#include "p2p/Transport/Quic/QuicStream.h"

struct ngtcp2_conn;
struct ngtcp2_crypto_conn_ref;
struct ngtcp2_pkt_hd;
struct ngtcp2_cid;
typedef struct gnutls_session_int *gnutls_session_t;

namespace ruzoda::p2p
{

class QuicEndpoint;

// One QUIC v1 connection secured by the libp2p TLS handshake, on its endpoint's UDP socket. Streams
// carry one protocol each (multistream-select per stream); the connection pings the peer after 10 s of
// quiet and closes 16 s after that ping went unanswered (the ping restarts the idle timer), so a dead
// link ends it after 26 s, as it ends a TCP connection's session.
class QuicConnection final : public std::enable_shared_from_this<QuicConnection>
{
public:
    static constexpr std::uint64_t kInitialStreamWindow = 256 * 1024;
    static constexpr std::uint64_t kMaxStreamWindow = 16 * 1024 * 1024;
    static constexpr std::uint64_t kConnectionWindow = 32 * 1024 * 1024;
    static constexpr std::chrono::seconds kKeepAlive { 10 };
    static constexpr std::chrono::seconds kIdleTimeout { 16 };
    static constexpr std::chrono::seconds kHandshakeTimeout { 10 };

    ~QuicConnection();
    QuicConnection(const QuicConnection &) = delete;
    QuicConnection &operator=(const QuicConnection &) = delete;

    // A new outbound stream; waits while the peer's stream limit is reached.
    asio::awaitable<P2pResult<std::shared_ptr<QuicStream>>> openStream();
    // The next stream the peer opened; fails once the connection has closed.
    asio::awaitable<P2pResult<std::shared_ptr<QuicStream>>> acceptStream();
    // CONNECTION_CLOSE with no error towards the peer; every stream's reads and writes then fail.
    void close();

    const PeerId &remotePeer() const
    {
        return m_remotePeer;
    }
    // The identity key the peer's certificate carries.
    const PublicKey &remoteKey() const
    {
        return m_remoteKey;
    }
    // Streams open on this connection, both ways.
    std::size_t streamCount() const
    {
        return m_streams.size();
    }
    // The peer's address on the path in use: it moves when the peer's address changes (a NAT rebinding)
    // and the new path is validated.
    asio::ip::udp::endpoint remoteEndpoint() const;
    asio::ip::udp::endpoint localEndpoint() const;
    bool outbound() const
    {
        return !m_server;
    }
    bool closed() const
    {
        return m_closed;
    }
    // Why it closed: the local reason, or the peer's CONNECTION_CLOSE.
    const std::string &closeReason() const
    {
        return m_closeReason;
    }
    std::size_t inboundStreams() const
    {
        return m_inboundStreams;
    }
    // The peer's streams not accepted yet.
    std::size_t unacceptedStreams() const
    {
        return m_acceptQueue.size();
    }
    // The largest UDP payload this side sends on the current path: 1200 bytes until path MTU discovery
    // has shown the path carries more.
    std::size_t pathPacketSize() const;
    // Data received on this connection's streams that nobody has read yet: at most kConnectionWindow.
    std::uint64_t unreadBytes() const
    {
        return m_unread;
    }
    // Bounds for a peer not trusted yet: what each stream may hold to send (its bytes and their
    // bookkeeping; writers wait past it), and the unread data of all streams past which the stream that
    // receives more is reset; `shared`: the class's budget, whose `held` this connection's unread data
    // counts towards (past its `maxHeld` the stream that receives more is reset too). 0 and none: the
    // stream's own send buffer, and no bound past the connection window.
    void setUntrustedBounds(std::size_t streamSendBytes, std::size_t unreadBytes, std::shared_ptr<MuxerBudget> shared = nullptr);

private:
    friend class QuicEndpoint;
    friend class QuicStream;
    struct Private {};
    struct Callbacks;

public:
    QuicConnection(Private, std::shared_ptr<QuicEndpoint> endpoint, bool server, asio::ip::udp::endpoint remote,
        std::optional<PeerId> expected);

private:
    // Made by the endpoint: a dial, or the server side of a first Initial packet. `retried`: the
    // Initial brought back the token of this endpoint's Retry, which held the client's first
    // destination id (the Initial's own is then the Retry's source id).
    static P2pResult<std::shared_ptr<QuicConnection>> dial(
        std::shared_ptr<QuicEndpoint> endpoint, const asio::ip::udp::endpoint &remote, const PeerId &expected);
    static P2pResult<std::shared_ptr<QuicConnection>> accept(std::shared_ptr<QuicEndpoint> endpoint,
        const asio::ip::udp::endpoint &remote, const ::ngtcp2_pkt_hd &hd, const ::ngtcp2_cid *retried);
    P2pResult<void> setupTls();
    // The handshake's end, success or failure, for the dialler's wait and the endpoint's pending count.
    asio::awaitable<P2pResult<void>> handshakeDone();

    void receive(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from);
    // Writes what ngtcp2 has to send (stream data, acks, control frames) and re-arms the timer.
    void flush();
    void scheduleFlush();
    void armTimer();
    void onTimer();
    // Ends the connection here: streams fail with `why`, the endpoint forgets it. Whatever the peer is
    // to hear (a CONNECTION_CLOSE) is sent before.
    void terminate(const std::string &why);
    void failConnection(int liberr, const std::string &context);
    void handshakeFinished(const std::string &error);
    void streamConsumed(QuicStream &stream, std::size_t n);
    // Received data that nobody has read yet, counted here and in the class's budget.
    void addUnread(std::size_t n);
    void dropUnread(std::uint64_t n);
    // Past this connection's unread bound or its class's.
    bool pastUnreadBounds() const;
    std::uint64_t growWindow(QuicStream &stream, std::uint64_t read, std::uint64_t now, std::uint64_t rtt);
    void resetStream(QuicStream &stream);
    int verifyPeer(gnutls_session_t session);
    std::string peerCloseText() const;

    std::shared_ptr<QuicEndpoint> m_endpoint;
    asio::any_io_executor m_executor;
    bool m_server;
    asio::ip::udp::endpoint m_remote;
    sockaddr_storage m_localAddr {};
    socklen_t m_localLen = 0;
    sockaddr_storage m_remoteAddr {};
    socklen_t m_remoteLen = 0;
    std::optional<PeerId> m_expected;
    PeerId m_remotePeer;
    PublicKey m_remoteKey;
    std::unique_ptr<ngtcp2_crypto_conn_ref> m_connRef;
    ngtcp2_conn *m_conn = nullptr;
    gnutls_session_t m_tls = nullptr;
    std::string m_tlsError;
    std::vector<Bytes> m_cids; // our connection ids the endpoint routes to this connection
    asio::steady_timer m_timer;
    std::uint64_t m_timerExpiry = UINT64_MAX; // the ngtcp2 expiry m_timer waits for; UINT64_MAX: none
    AsyncSignal m_handshakeSignal;
    bool m_handshakeEnded = false;
    std::string m_handshakeError;
    bool m_counted = false; // in the endpoint's pending handshakes
    bool m_validated = false; // counted among those whose client brought a Retry's token back
    // The server side's handshake: when the client's first Initial came, and whether the client has
    // sent its Handshake flight since (until then it holds a slot for nothing it has done).
    std::chrono::steady_clock::time_point m_startedAt = std::chrono::steady_clock::now();
    bool m_clientAnswered = false;
    AsyncSignal m_streamSignal; // a stream to accept, or room to open one
    std::deque<std::shared_ptr<QuicStream>> m_acceptQueue;
    std::unordered_map<std::int64_t, std::shared_ptr<QuicStream>> m_streams;
    std::size_t m_inboundStreams = 0;
    std::uint64_t m_unread = 0;
    std::size_t m_streamSendLimit = QuicStream::kSendBuffer;
    std::size_t m_unreadLimit = 0; // 0: only the connection window
    std::shared_ptr<MuxerBudget> m_budget; // the class's, which m_unread counts towards
    std::uint64_t m_connectionCredit = 0; // read since the last connection window update
    bool m_statelessReset = false;
    std::int64_t m_nextStream = 0; // the stream the writer's round over the streams goes on with
    bool m_flushPosted = false;
    bool m_inFlush = false;
    bool m_closed = false;
    std::string m_closeReason;
};

} // namespace ruzoda::p2p
