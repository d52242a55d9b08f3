// ngtcp2 runs QUIC; GnuTLS, through ngtcp2's crypto helpers, runs the TLS 1.3 handshake inside it; the
// peer's certificate is checked by verifyTlsCertificate. Everything runs on the endpoint's executor.
#include "p2p/Transport/Quic/QuicConnection.h"

#include <algorithm>
#include <cstring>
#include <span>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <asio/post.hpp>

#include "p2p/Security/Tls/TlsCertificate.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"

namespace ruzoda::p2p
{

namespace
{

// TLS 1.3 only, with the AEADs QUIC defines; no middlebox compatibility records (QUIC has none).
constexpr const char *kPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
                                  "+CHACHA20-POLY1305:%DISABLE_TLS13_COMPAT_MODE";
// Packets one flush writes before it lets the executor read: a sender must not starve its own acks.
constexpr std::size_t kMaxPacketsPerFlush = QuicEndpoint::kMaxBatch;
constexpr std::size_t kMaxPacket = NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE;
// Upper bound on the buffers one stream offers in a single write call. A stream with more pieces
// than this simply gets another turn, so the FIN test in flush has to compare byte counts rather
// than assume the whole backlog was offered.
constexpr std::size_t kMaxVecs = 16;

// ngtcp2 keeps no clock of its own: it compares the times it is handed. The settings, reads,
// writes and timer checks must therefore share this one monotonic nanosecond clock; a wall clock
// that jumps would upset its loss and idle timing.
ngtcp2_tstamp timestamp()
{
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void randomBytes(std::uint8_t *dest, std::size_t size)
{
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, size);
}

// Writes just the first len bytes of out and leaves the rest unset, so the two outputs must be
// used together. The length differs between IPv4 and IPv6.
void toSockaddr(const asio::ip::udp::endpoint &endpoint, sockaddr_storage &out, socklen_t &len)
{
    std::memcpy(&out, endpoint.data(), endpoint.size());
    len = static_cast<socklen_t>(endpoint.size());
}

// The reverse of toSockaddr. The address family travels inside the copied bytes, so a default
// endpoint becomes IPv4 or IPv6 by the copy itself.
asio::ip::udp::endpoint fromAddr(const ngtcp2_addr &addr)
{
    asio::ip::udp::endpoint endpoint;
    std::memcpy(endpoint.data(), addr.addr, addr.addrlen);
    endpoint.resize(addr.addrlen);
    return endpoint;
}

// The number is kept in the text even when GnuTLS knows no name for the alert, so an unknown code
// still tells something.
std::string alertText(std::uint8_t alert)
{
    const char *name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
    return "TLS alert " + std::to_string(alert) + (name ? " (" + std::string(name) + ")" : std::string());
}

// The pointer is the one dial and accept give to ngtcp2 and the constructor puts into m_connRef.
// It is a bare pointer that keeps nothing alive, which is why receive and flush hold a shared_ptr
// while ngtcp2 may call back.
QuicConnection *connectionOf(void *user)
{
    return static_cast<QuicConnection *>(user);
}

// The connection whose datagram ngtcp2 reads on this thread: the decrypt callback is told nothing of it.
thread_local QuicConnection *t_reading = nullptr;

} // namespace

// Hooks that ngtcp2 and GnuTLS call synchronously from inside calls this class makes, such as
// reading or writing a packet. They therefore record state, wake waiters or post a flush, and do
// not write packets themselves. A nonzero return makes the surrounding ngtcp2 call fail, and
// receive or flush then ends the connection.
struct QuicConnection::Callbacks {
    // ngtcp2's crypto helpers know just the TLS session. They get from its session pointer to
    // m_connRef, and from there through this function to the ngtcp2 connection; setupTls must have
    // set that pointer before the handshake starts.
    static ngtcp2_conn *getConn(ngtcp2_crypto_conn_ref *ref)
    {
        return connectionOf(ref->user_data)->m_conn;
    }
    static int verify(gnutls_session_t session)
    {
        auto *ref = static_cast<ngtcp2_crypto_conn_ref *>(gnutls_session_get_ptr(session));
        return connectionOf(ref->user_data)->verifyPeer(session);
    }
    static void rand(std::uint8_t *dest, std::size_t size, const ngtcp2_rand_ctx *)
    {
        randomBytes(dest, size);
    }
    // ngtcp2 asks for a further id it can announce to the peer. It is routed before this returns,
    // so packets sent to it find this connection as soon as the peer learns it. The reset token
    // comes from the endpoint, computed from the id, and must fit ngtcp2's token buffer of
    // NGTCP2_STATELESS_RESET_TOKENLEN bytes.
    static int newConnectionId(ngtcp2_conn *, ngtcp2_cid *cid, std::uint8_t *token, std::size_t cidlen, void *user)
    {
        QuicConnection *c = connectionOf(user);
        Bytes id(cidlen);
        randomBytes(id.data(), cidlen);
        ngtcp2_cid_init(cid, id.data(), cidlen);
        const auto reset = c->m_endpoint->resetToken(id);
        std::memcpy(token, reset.data(), reset.size());
        c->m_endpoint->route(id, c->shared_from_this());
        c->m_cids.push_back(std::move(id));
        return 0;
    }
    // Undoes newConnectionId once an id is retired. The route and the entry in m_cids go together,
    // so that m_cids keeps naming the ids still routed here.
    static int removeConnectionId(ngtcp2_conn *, const ngtcp2_cid *cid, void *user)
    {
        QuicConnection *c = connectionOf(user);
        const Bytes id(cid->data, cid->data + cid->datalen);
        c->m_endpoint->unroute(id);
        std::erase(c->m_cids, id);
        return 0;
    }
    static int handshakeCompleted(ngtcp2_conn *, void *user)
    {
        QuicConnection *c = connectionOf(user);
        gnutls_datum_t alpn {};
        const std::string_view want = QuicEndpoint::kAlpn;
        // The client offers its protocol without making it mandatory (see setupTls), so a server
        // that picked none gets this far and is turned away here. The text left in m_tlsError is
        // what failConnection reports in place of the bare callback error.
        if (gnutls_alpn_get_selected_protocol(c->m_tls, &alpn) != 0
            || std::string_view(reinterpret_cast<const char *>(alpn.data), alpn.size) != want) {
            c->m_tlsError = "peer did not agree on ALPN \"libp2p\"";
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        // verifyPeer fills m_remotePeer when it accepts a certificate. Still empty here means that
        // the check never succeeded, and a connection without a known peer must not be reported as
        // finished.
        if (c->m_remotePeer.empty()) {
            c->m_tlsError = "peer sent no certificate";
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        // The server is done here; the client only once the server confirms, since the server checks
        // the client's certificate after the client has finished.
        if (c->m_server)
            c->handshakeFinished("");
        return 0;
    }
    static int handshakeConfirmed(ngtcp2_conn *, void *user)
    {
        QuicConnection *c = connectionOf(user);
        if (!c->m_server)
            c->handshakeFinished("");
        return 0;
    }
    // Data with a stream object is credited back later, through streamConsumed, when the reader
    // has taken it. Data without one will never be read, so its bytes go back to the connection
    // window at once; otherwise they would shrink that window for good.
    static int recvStreamData(ngtcp2_conn *, std::uint32_t flags, std::int64_t id, std::uint64_t,
        const std::uint8_t *data, std::size_t size, void *user, void *streamUser)
    {
        QuicConnection *c = connectionOf(user);
        if (auto *stream = static_cast<QuicStream *>(streamUser))
            stream->receiveData(data, size, flags & NGTCP2_STREAM_DATA_FLAG_FIN);
        else
            c->m_connectionCredit += size;
        return 0;
    }
    static int ackedStreamData(
        ngtcp2_conn *, std::int64_t, std::uint64_t offset, std::uint64_t size, void *, void *streamUser)
    {
        // The stream is told the end of the acknowledged range, not its length: offset 1000 with
        // size 200 reports 1200. ngtcp2 reports these ranges in order and without gaps, so the end
        // alone is enough.
        if (auto *stream = static_cast<QuicStream *>(streamUser))
            stream->acked(offset + size);
        return 0;
    }
    // ngtcp2 stores a bare pointer to the stream, and the entry in m_streams is what keeps the
    // object alive behind it. The accept queue holds a second reference until acceptStream hands
    // the stream out.
    static int streamOpen(ngtcp2_conn *conn, std::int64_t id, void *user)
    {
        QuicConnection *c = connectionOf(user);
        if (!ngtcp2_is_bidi_stream(id))
            return 0;
        auto stream = std::make_shared<QuicStream>(c->shared_from_this(), id, c->m_executor);
        ngtcp2_conn_set_stream_user_data(conn, id, stream.get());
        c->m_streams[id] = stream;
        ++c->m_inboundStreams;
        c->m_acceptQueue.push_back(std::move(stream));
        c->m_streamSignal.notify();
        return 0;
    }
    static int streamClose(
        ngtcp2_conn *conn, std::uint32_t, std::int64_t id, std::uint64_t, void *user, void *streamUser)
    {
        QuicConnection *c = connectionOf(user);
        if (ngtcp2_is_bidi_stream(id) && !ngtcp2_conn_is_local_stream(conn, id)) {
            // Room for one more: the peer's stream limit slides on as its streams end.
            ngtcp2_conn_extend_max_streams_bidi(conn, 1);
            --c->m_inboundStreams;
        }
        // Waiters are woken before the map entry goes, because erasing it may drop the last
        // reference to the stream. A stream still in the accept queue, or held by its user,
        // outlives the erase and is seen as finished.
        if (auto *stream = static_cast<QuicStream *>(streamUser)) {
            stream->m_finished = true;
            stream->m_writable.notify();
            stream->m_readable.notify();
        }
        c->m_streams.erase(id);
        return 0;
    }
    static int streamReset(
        ngtcp2_conn *, std::int64_t, std::uint64_t, std::uint64_t, void *, void *streamUser)
    {
        if (auto *stream = static_cast<QuicStream *>(streamUser))
            stream->receiveReset();
        return 0;
    }
    static int streamStopSending(ngtcp2_conn *, std::int64_t, std::uint64_t, void *, void *streamUser)
    {
        if (auto *stream = static_cast<QuicStream *>(streamUser))
            stream->receiveStopSending();
        return 0;
    }
    // The peer has raised this stream's limit, so it may take part in sending again. The flush is
    // posted rather than run, since this callback can come from the middle of a packet being read.
    static int extendMaxStreamData(ngtcp2_conn *, std::int64_t, std::uint64_t, void *user, void *streamUser)
    {
        if (auto *stream = static_cast<QuicStream *>(streamUser))
            stream->m_blocked = false;
        connectionOf(user)->scheduleFlush();
        return 0;
    }
    // The client's Handshake flight shows it does the work a handshake takes, not only bring a token.
    static int recvCryptoData(ngtcp2_conn *conn, ngtcp2_crypto_level level, std::uint64_t offset,
        const std::uint8_t *data, std::size_t size, void *user)
    {
        if (level == NGTCP2_CRYPTO_LEVEL_HANDSHAKE)
            connectionOf(user)->m_clientAnswered = true;
        return ngtcp2_crypto_recv_crypto_data_cb(conn, level, offset, data, size, user);
    }
    // So does any Handshake packet of its that decrypts (only its key exchange yields the keys), an
    // acknowledgement among them: its flight may have been lost on the way and come again later.
    static int decrypt(std::uint8_t *dest, const ngtcp2_crypto_aead *aead, const ngtcp2_crypto_aead_ctx *aeadCtx,
        const std::uint8_t *ciphertext, std::size_t ciphertextLen, const std::uint8_t *nonce, std::size_t nonceLen,
        const std::uint8_t *aad, std::size_t aadLen)
    {
        const int rv = ngtcp2_crypto_decrypt_cb(dest, aead, aeadCtx, ciphertext, ciphertextLen, nonce, nonceLen, aad, aadLen);
        // The associated data of a QUIC packet is its header with header protection already
        // removed, so its first byte shows the packet type. t_reading is set by receive around the
        // read, and without it the packet cannot be credited to a connection.
        if (rv == 0 && t_reading && aadLen > 0 && isHandshakePacket(aad[0], ngtcp2_conn_get_negotiated_version(t_reading->m_conn)))
            t_reading->m_clientAnswered = true;
        return rv;
    }
    static bool isHandshakePacket(std::uint8_t first, std::uint32_t version)
    {
        // A long header whose type bits say Handshake: 2 in version 1, 3 in version 2.
        const std::uint8_t type = version == NGTCP2_PROTO_VER_V2_DRAFT ? 0x30 : 0x20;
        // The top bit marks a long header and the mask 0x30 picks the two type bits. For example,
        // 0xe3 & 0x30 is 0x20, a Handshake packet in version 1; 0xf3 gives 0x30, which is
        // Handshake in version 2 but Retry in version 1. A short header such as 0x63 has the same
        // type bits as 0xe3 and is ruled out by the top bit.
        return (first & 0x80) && (first & 0x30) == type;
    }
    // Just a note for receive: the read then ends in NGTCP2_ERR_DRAINING, the same code as for an
    // ordinary close by the peer, and this flag tells the two apart.
    static int recvStatelessReset(ngtcp2_conn *, const ngtcp2_pkt_stateless_reset *, void *user)
    {
        connectionOf(user)->m_statelessReset = true;
        return 0;
    }
    // Wakes openStream calls that ran into the peer's stream limit. acceptStream waits on the same
    // signal, so both recheck their own condition after waking.
    static int extendMaxLocalStreams(ngtcp2_conn *, std::uint64_t, void *user)
    {
        connectionOf(user)->m_streamSignal.notify();
        return 0;
    }

    // Both roles share most of the table. They differ in who starts the handshake, and in that the
    // server wraps the crypto-data and decrypt helpers to learn when the client has answered; a
    // client has no use for m_clientAnswered.
    static ngtcp2_callbacks make(bool server)
    {
        ngtcp2_callbacks cb {};
        if (server) {
            cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
        } else {
            cb.client_initial = ngtcp2_crypto_client_initial_cb;
            cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
        }
        cb.recv_crypto_data = server ? recvCryptoData : ngtcp2_crypto_recv_crypto_data_cb;
        cb.encrypt = ngtcp2_crypto_encrypt_cb;
        cb.decrypt = server ? decrypt : ngtcp2_crypto_decrypt_cb;
        cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
        cb.update_key = ngtcp2_crypto_update_key_cb;
        cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
        cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
        cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
        cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
        cb.rand = rand;
        cb.get_new_connection_id = newConnectionId;
        cb.remove_connection_id = removeConnectionId;
        cb.handshake_completed = handshakeCompleted;
        cb.handshake_confirmed = handshakeConfirmed;
        cb.recv_stream_data = recvStreamData;
        cb.acked_stream_data_offset = ackedStreamData;
        cb.stream_open = streamOpen;
        cb.stream_close = streamClose;
        cb.stream_reset = streamReset;
        cb.stream_stop_sending = streamStopSending;
        cb.extend_max_stream_data = extendMaxStreamData;
        cb.extend_max_local_streams_bidi = extendMaxLocalStreams;
        cb.recv_stateless_reset = recvStatelessReset;
        return cb;
    }

    // initial_ts must come from the same clock as the later calls, since ngtcp2 measures its
    // timers from it. The handshake timeout is converted to the nanoseconds ngtcp2 counts in.
    static void settings(ngtcp2_settings &s, const QuicOptions &options)
    {
        ngtcp2_settings_default(&s);
        s.initial_ts = timestamp();
        // The windows grow here (growWindow), not in ngtcp2: its own growth raises a window before it
        // knows the MAX_STREAM_DATA frame fits the packet, and a frame that did not fit goes out later
        // with a limit this side never enforces, so the peer's data past the old limit is refused for
        // ever and the connection stalls. The connection's window stays at kConnectionWindow.
        s.max_window = 0;
        s.max_stream_window = 0;
        s.handshake_timeout = static_cast<ngtcp2_duration>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(options.handshakeTimeout).count());
    }

    // The limits announced to the peer. It may open up to maxInboundStreams bidirectional streams
    // and no unidirectional ones, which is why streamOpen creates nothing for the latter. The
    // windows are starting values: streams may grow theirs through growWindow, while the
    // connection's window just slides on as data is read.
    static void params(ngtcp2_transport_params &p, const QuicOptions &options)
    {
        ngtcp2_transport_params_default(&p);
        p.initial_max_stream_data_bidi_local = kInitialStreamWindow;
        p.initial_max_stream_data_bidi_remote = kInitialStreamWindow;
        p.initial_max_stream_data_uni = 0;
        p.initial_max_data = kConnectionWindow;
        p.initial_max_streams_bidi = options.maxInboundStreams;
        p.initial_max_streams_uni = 0;
        // kIdleTimeout counts seconds and ngtcp2 wants nanoseconds: a count of 30 would become
        // 30,000,000,000.
        p.max_idle_timeout = static_cast<ngtcp2_duration>(kIdleTimeout.count()) * NGTCP2_SECONDS;
        p.active_connection_id_limit = 8;
    }
};

// The executor is taken from the member m_endpoint because the parameter has been moved from by
// then; m_endpoint must stay declared before m_executor. Both addresses are kept as members in
// socket form, as dial and accept build the first path with pointers into them. There is no ngtcp2
// connection or TLS session yet.
QuicConnection::QuicConnection(Private, std::shared_ptr<QuicEndpoint> endpoint, bool server,
    asio::ip::udp::endpoint remote, std::optional<PeerId> expected)
    : m_endpoint(std::move(endpoint))
    , m_executor(m_endpoint->m_executor)
    , m_server(server)
    , m_remote(remote)
    , m_expected(std::move(expected))
    , m_connRef(std::make_unique<ngtcp2_crypto_conn_ref>())
    , m_timer(m_executor)
    , m_handshakeSignal(m_executor)
    , m_streamSignal(m_executor)
{
    toSockaddr(m_endpoint->m_local, m_localAddr, m_localLen);
    toSockaddr(m_remote, m_remoteAddr, m_remoteLen);
    m_connRef->get_conn = Callbacks::getConn;
    m_connRef->user_data = this;
}

// Either handle may be null when dial or accept gave up halfway. The ngtcp2 connection goes first
// because it holds a pointer to the TLS session. Nothing is sent to the peer here: a polite
// goodbye takes close().
QuicConnection::~QuicConnection()
{
    if (m_conn)
        ngtcp2_conn_del(m_conn);
    if (m_tls)
        gnutls_deinit(m_tls);
}

// While the connection lives, the answer comes from ngtcp2's current path, which follows a peer
// whose address has moved. Before that and after closing, it is the address the connection was
// made with.
asio::ip::udp::endpoint QuicConnection::remoteEndpoint() const
{
    if (!m_conn || m_closed)
        return m_remote;
    return fromAddr(ngtcp2_conn_get_path(m_conn)->remote);
}

std::size_t QuicConnection::pathPacketSize() const
{
    return m_conn ? ngtcp2_conn_get_path_max_tx_udp_payload_size(m_conn) : NGTCP2_MAX_UDP_PAYLOAD_SIZE;
}

asio::ip::udp::endpoint QuicConnection::localEndpoint() const
{
    return m_endpoint->localEndpoint();
}

// Prepares a client connection but sends nothing: the first packet leaves when flush first runs.
// The server's id is not known yet, so a random one stands for it until the server answers with
// its own. The source id comes from the endpoint, since answers are routed by it.
P2pResult<std::shared_ptr<QuicConnection>> QuicConnection::dial(
    std::shared_ptr<QuicEndpoint> endpoint, const asio::ip::udp::endpoint &remote, const PeerId &expected)
{
    using R = P2pResult<std::shared_ptr<QuicConnection>>;
    auto c = std::make_shared<QuicConnection>(Private {}, endpoint, false, remote, expected);
    Bytes dcidBytes(QuicEndpoint::kCidLength);
    randomBytes(dcidBytes.data(), dcidBytes.size());
    const Bytes scidBytes = endpoint->newCid();
    ngtcp2_cid dcid, scid;
    ngtcp2_cid_init(&dcid, dcidBytes.data(), dcidBytes.size());
    ngtcp2_cid_init(&scid, scidBytes.data(), scidBytes.size());
    ngtcp2_path path { { reinterpret_cast<ngtcp2_sockaddr *>(&c->m_localAddr), c->m_localLen },
        { reinterpret_cast<ngtcp2_sockaddr *>(&c->m_remoteAddr), c->m_remoteLen }, nullptr };
    const ngtcp2_callbacks cb = Callbacks::make(false);
    ngtcp2_settings settings;
    Callbacks::settings(settings, endpoint->m_options);
    ngtcp2_transport_params params;
    Callbacks::params(params, endpoint->m_options);
    if (int rv = ngtcp2_conn_client_new(
            &c->m_conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params, nullptr, c.get());
        rv != 0)
        return R::failure(Error(std::string("quic: ") + ngtcp2_strerror(rv)));
    if (auto r = c->setupTls(); !r)
        return R::failure(r.error());
    // Routed last, so that a setup that failed above leaves no route to a connection nobody will
    // use.
    endpoint->route(scidBytes, c);
    c->m_cids.push_back(scidBytes);
    return c;
}

// Builds the server side from the header of a client's Initial packet. The packet itself is not
// read here; it still has to go through receive. The retried argument is the id the client first
// used when a Retry came before, and null otherwise. No peer is expected in advance, so the
// identity is whatever the client's certificate proves.
P2pResult<std::shared_ptr<QuicConnection>> QuicConnection::accept(std::shared_ptr<QuicEndpoint> endpoint,
    const asio::ip::udp::endpoint &remote, const ngtcp2_pkt_hd &hd, const ngtcp2_cid *retried)
{
    using R = P2pResult<std::shared_ptr<QuicConnection>>;
    auto c = std::make_shared<QuicConnection>(Private {}, endpoint, true, remote, std::nullopt);
    const Bytes scidBytes = endpoint->newCid();
    ngtcp2_cid scid;
    ngtcp2_cid_init(&scid, scidBytes.data(), scidBytes.size());
    ngtcp2_path path { { reinterpret_cast<ngtcp2_sockaddr *>(&c->m_localAddr), c->m_localLen },
        { reinterpret_cast<ngtcp2_sockaddr *>(&c->m_remoteAddr), c->m_remoteLen }, nullptr };
    const ngtcp2_callbacks cb = Callbacks::make(true);
    ngtcp2_settings settings;
    Callbacks::settings(settings, endpoint->m_options);
    ngtcp2_transport_params params;
    Callbacks::params(params, endpoint->m_options);
    params.original_dcid = hd.dcid;
    if (retried) {
        // The client checks both ids against what it sent and what the Retry said; the token lifts
        // the limit on what may be sent before the client's address is shown.
        params.original_dcid = *retried;
        params.retry_scid = hd.dcid;
        params.retry_scid_present = 1;
        settings.token = hd.token;
    }
    params.stateless_reset_token_present = 1;
    // newConnectionId supplies tokens for later ids; the first id has no such callback, so its
    // token travels in the transport parameters.
    const auto token = endpoint->resetToken(scidBytes);
    std::memcpy(params.stateless_reset_token, token.data(), token.size());
    // The client's source id becomes the destination of what this side sends, and scid is the id
    // the client will use from now on.
    if (int rv = ngtcp2_conn_server_new(
            &c->m_conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params, nullptr, c.get());
        rv != 0)
        return R::failure(Error(std::string("quic: ") + ngtcp2_strerror(rv)));
    if (auto r = c->setupTls(); !r)
        return R::failure(r.error());
    // The destination id of the client's Initial (its first, or the one a Retry gave it) routes here
    // too, for its Initial packets sent again.
    const Bytes original(hd.dcid.data, hd.dcid.data + hd.dcid.datalen);
    for (const Bytes &id : { scidBytes, original }) {
        endpoint->route(id, c);
        c->m_cids.push_back(id);
    }
    return c;
}

// Needs m_conn to exist, because the session is attached to it near the end. On failure the
// half-made session stays in m_tls and the destructor frees it.
P2pResult<void> QuicConnection::setupTls()
{
    auto failed = [](const char *step, int rv) { return fail<void>(std::string("tls setup: ") + step + ": " + gnutls_strerror(rv)); };
    // QUIC leaves out TLS 1.3's EndOfEarlyData message, and the flag keeps GnuTLS from sending or
    // expecting it.
    if (int rv = gnutls_init(&m_tls, (m_server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA); rv != 0)
        return failed("init", rv);
    if (int rv = gnutls_priority_set_direct(m_tls, kPriority, nullptr); rv != 0)
        return failed("priorities", rv);
    const int configured = m_server ? ngtcp2_crypto_gnutls_configure_server_session(m_tls)
                                    : ngtcp2_crypto_gnutls_configure_client_session(m_tls);
    if (configured != 0)
        return fail<void>("tls setup: ngtcp2 could not take the session");
    if (int rv = gnutls_credentials_set(m_tls, GNUTLS_CRD_CERTIFICATE, m_endpoint->m_credentials); rv != 0)
        return failed("credentials", rv);
    // A TLS server does not ask for a client certificate by default. Peers are identified by
    // theirs on both sides, so without this an inbound connection would have no m_remotePeer and
    // fail in handshakeCompleted.
    if (m_server)
        gnutls_certificate_server_set_request(m_tls, GNUTLS_CERT_REQUIRE);
    gnutls_session_set_verify_function(m_tls, Callbacks::verify);
    gnutls_datum_t alpn { reinterpret_cast<unsigned char *>(const_cast<char *>(QuicEndpoint::kAlpn)),
        static_cast<unsigned>(std::strlen(QuicEndpoint::kAlpn)) };
    if (int rv = gnutls_alpn_set_protocols(m_tls, &alpn, 1, m_server ? GNUTLS_ALPN_MANDATORY : 0); rv != 0)
        return failed("alpn", rv);
    // The session pointer must be the connection reference and not this object: ngtcp2's helpers
    // as well as Callbacks::verify read it as ngtcp2_crypto_conn_ref.
    gnutls_session_set_ptr(m_tls, m_connRef.get());
    ngtcp2_conn_set_tls_native_handle(m_conn, m_tls);
    ngtcp2_conn_set_keep_alive_timeout(m_conn, static_cast<ngtcp2_duration>(kKeepAlive.count()) * NGTCP2_SECONDS);
    return ok();
}

// Called by GnuTLS during the handshake. A missing certificate gives an empty chain, which goes
// through the same check. On refusal the reason is kept in m_tlsError, because GnuTLS carries just
// a code onward; failConnection later puts the text into the error. Peer id and key are stored
// together and only on success.
int QuicConnection::verifyPeer(gnutls_session_t session)
{
    unsigned count = 0;
    const gnutls_datum_t *certs = gnutls_certificate_get_peers(session, &count);
    std::vector<BytesView> chain;
    for (unsigned i = 0; certs && i < count; ++i)
        chain.emplace_back(certs[i].data, certs[i].size);
    auto peer = verifyTlsCertificate(chain, m_expected, std::time(nullptr));
    if (!peer) {
        m_tlsError = peer.error().text;
        return GNUTLS_E_CERTIFICATE_ERROR;
    }
    m_remotePeer = peer.value().id;
    m_remoteKey = peer.value().key;
    return 0;
}

asio::awaitable<P2pResult<void>> QuicConnection::handshakeDone()
{
    auto self = shared_from_this();
    // Returns at once if the handshake is already over. The flag is tested again after each wake,
    // so a wake without a result just waits on; self keeps the object alive while the coroutine is
    // suspended.
    while (!m_handshakeEnded) {
        co_await m_handshakeSignal.wait();
        if (co_await cancelled())
            co_return failWith(Error("quic handshake: cancelled", Error::Kind::Timeout));
    }
    if (!m_handshakeError.empty())
        co_return fail<void>(m_handshakeError);
    co_return ok();
}

// The first outcome stands. terminate calls this with its reason even long after a good handshake,
// and the early return keeps that from turning success into failure. An empty text means success,
// so a failure must bring a non-empty one. The result is stored before the waiters and the
// endpoint are told.
void QuicConnection::handshakeFinished(const std::string &error)
{
    if (m_handshakeEnded)
        return;
    m_handshakeEnded = true;
    m_handshakeError = error;
    m_handshakeSignal.notify();
    m_endpoint->handshakeEnded(*this, error.empty());
}

void QuicConnection::receive(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from)
{
    if (m_closed)
        return;
    // Callbacks, or terminate through the endpoint, may drop the last outside reference while this
    // function still uses the members.
    auto self = shared_from_this();
    sockaddr_storage remote;
    socklen_t remoteLen;
    toSockaddr(from, remote, remoteLen);
    // The sender's actual address goes into the path, not the remembered one, so ngtcp2 can notice
    // that the peer has moved and probe the new path.
    ngtcp2_path path { { reinterpret_cast<ngtcp2_sockaddr *>(&m_localAddr), m_localLen },
        { reinterpret_cast<ngtcp2_sockaddr *>(&remote), remoteLen }, nullptr };
    ngtcp2_pkt_info pi {};
    t_reading = this;
    const int rv = ngtcp2_conn_read_pkt(m_conn, &path, &pi, data, size, timestamp());
    t_reading = nullptr;
    if (rv != 0) {
        // Three outcomes end the connection differently. A peer that has closed gets no reply, a
        // dropped connection ends silently, and a TLS, callback or fatal error is reported to the
        // peer by failConnection before the end.
        if (rv == NGTCP2_ERR_DRAINING) {
            terminate(m_statelessReset ? "quic: the peer no longer knows this connection (stateless reset)"
                                       : peerCloseText());
            return;
        }
        if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
            terminate("quic: connection dropped");
            return;
        }
        if (rv == NGTCP2_ERR_CRYPTO || rv == NGTCP2_ERR_CALLBACK_FAILURE || ngtcp2_err_is_fatal(rv)) {
            failConnection(rv, "quic");
            return;
        }
        // A packet ngtcp2 would not take (undecryptable, out of place): dropped, the connection stays.
    }
    // Posted: the endpoint reads all that has arrived first, and the answer covers it all.
    scheduleFlush();
}

// Tells the peer why the connection ends, then ends it here. A TLS failure is sent as its alert,
// anything else as a transport error. If verifyPeer refused the certificate with the text X,
// m_tlsError is X, the packet carries X as its reason, and local callers see "quic handshake: X"
// rather than the alert's name. When no close packet can be written, the connection is ended all
// the same.
void QuicConnection::failConnection(int liberr, const std::string &context)
{
    ngtcp2_connection_close_error ccerr;
    std::string why;
    const std::string reason = m_tlsError.empty() ? std::string(ngtcp2_strerror(liberr)) : m_tlsError;
    if (liberr == NGTCP2_ERR_CRYPTO) {
        const std::uint8_t alert = ngtcp2_conn_get_tls_alert(m_conn);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(
            &ccerr, alert, reinterpret_cast<const std::uint8_t *>(reason.data()), reason.size());
        why = "quic handshake: " + (m_tlsError.empty() ? alertText(alert) : m_tlsError);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(
            &ccerr, liberr, reinterpret_cast<const std::uint8_t *>(reason.data()), reason.size());
        why = (m_handshakeEnded ? context : "quic handshake") + ": " + reason;
    }
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi;
    const auto n = ngtcp2_conn_write_connection_close(m_conn, &ps.path, &pi, buf.data(), buf.size(), &ccerr, timestamp());
    if (n > 0)
        m_endpoint->send(fromAddr(ps.path.remote), buf.data(), static_cast<std::size_t>(n));
    terminate(why);
}

void QuicConnection::close()
{
    if (m_closed)
        return;
    ngtcp2_connection_close_error ccerr;
    // Application code 0 with no reason is an ordinary goodbye. A peer running this same code
    // reports it as "peer closed the connection" without an error number, since peerCloseText
    // leaves out code 0.
    ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi;
    const auto n = ngtcp2_conn_write_connection_close(m_conn, &ps.path, &pi, buf.data(), buf.size(), &ccerr, timestamp());
    if (n > 0)
        m_endpoint->send(fromAddr(ps.path.remote), buf.data(), static_cast<std::size_t>(n));
    terminate("connection closed");
}

void QuicConnection::terminate(const std::string &why)
{
    if (m_closed)
        return;
    // The calls below can release the references held by the endpoint and by waiting users.
    // m_closed is set first, so a call that comes back here during the teardown returns at once.
    auto self = shared_from_this();
    m_closed = true;
    m_closeReason = why;
    // What its streams hold is no longer the class's: the budget is free for other connections at once.
    if (m_budget) {
        m_budget->held -= std::min<std::size_t>(m_budget->held, static_cast<std::size_t>(m_unread));
        m_budget = nullptr;
    }
    handshakeFinished(why);
    for (auto &[id, stream] : m_streams)
        stream->closed(why);
    m_streams.clear();
    // A stream that ended before anyone accepted it has already left m_streams and is found only
    // in this queue. Others are in both places, so closed() may run twice on the same stream.
    for (auto &stream : m_acceptQueue)
        stream->closed(why);
    m_acceptQueue.clear();
    m_streamSignal.notify();
    m_timer.cancel();
    m_endpoint->connectionEnded(*this);
}

// Puts the peer's close into words. Transport codes 0x100 to 0x1ff carry a TLS alert in their low
// byte: 0x12a minus 0x100 is 42, shown as TLS alert 42. Other nonzero codes are shown as plain
// numbers, and the peer's own reason text, if it sent one, comes last.
std::string QuicConnection::peerCloseText() const
{
    ngtcp2_connection_close_error closeError;
    ngtcp2_conn_get_connection_close_error(m_conn, &closeError);
    const ngtcp2_connection_close_error *ccerr = &closeError;
    std::string reason;
    if (ccerr && ccerr->reason && ccerr->reasonlen > 0)
        reason = std::string(reinterpret_cast<const char *>(ccerr->reason), ccerr->reasonlen);
    std::string what = "peer closed the connection";
    if (ccerr && ccerr->type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT && ccerr->error_code >= 0x100
        && ccerr->error_code < 0x200)
        what += ": " + alertText(static_cast<std::uint8_t>(ccerr->error_code - 0x100));
    else if (ccerr && ccerr->error_code != 0)
        what += ": error " + std::to_string(ccerr->error_code);
    if (!reason.empty())
        what += ": " + reason;
    return (m_handshakeEnded ? "quic: " : "quic handshake: ") + what;
}

// Reading frees room in the stream's window and in the connection's, so both are credited. The
// amounts are just collected here; flush hands them to ngtcp2, and several small reads then share
// one update.
void QuicConnection::streamConsumed(QuicStream &stream, std::size_t n)
{
    if (m_closed)
        return;
    stream.m_credit += n;
    m_connectionCredit += n;
    dropUnread(n);
    scheduleFlush();
}

void QuicConnection::addUnread(std::size_t n)
{
    m_unread += n;
    if (m_budget)
        m_budget->held += n;
}

// The counters are unsigned, so both subtractions are capped. With 100 bytes unread, a drop of 150
// takes 100 from m_unread and at most 100 from the shared budget instead of wrapping round to a
// huge number.
void QuicConnection::dropUnread(std::uint64_t n)
{
    n = std::min(m_unread, n);
    m_unread -= n;
    if (m_budget)
        m_budget->held -= std::min<std::size_t>(m_budget->held, static_cast<std::size_t>(n));
}

// A limit of 0 means no limit, and reaching a limit is still within it: with a limit of 1000, 1000
// unread bytes pass and 1001 do not. The shared budget counts bytes of several connections, so one
// can be past the bounds because of the others.
bool QuicConnection::pastUnreadBounds() const
{
    return (m_unreadLimit && m_unread > m_unreadLimit) || (m_budget && m_budget->maxHeld && m_budget->held > m_budget->maxHeld);
}

void QuicConnection::setUntrustedBounds(std::size_t streamSendBytes, std::size_t unreadBytes, std::shared_ptr<MuxerBudget> shared)
{
    m_streamSendLimit = streamSendBytes ? streamSendBytes : QuicStream::kSendBuffer;
    m_unreadLimit = unreadBytes;
    if (shared == m_budget)
        return;
    // What this connection holds moves to the new class's budget.
    const std::uint64_t held = m_unread;
    // The order matters: the drop is charged to the old budget, the pointer changes, and the add
    // is charged to the new one. With 300 bytes held, the old budget falls by 300, the new one
    // rises by 300, and m_unread ends at 300 again. A closed connection joins no budget, since
    // nothing would later take its bytes out.
    dropUnread(held);
    m_budget = m_closed ? nullptr : std::move(shared);
    addUnread(static_cast<std::size_t>(held));
}

// Ends both directions of the stream with application code 0. ngtcp2 just queues the frames, so a
// flush is needed to send them.
void QuicConnection::resetStream(QuicStream &stream)
{
    ngtcp2_conn_shutdown_stream(m_conn, stream.m_id, 0);
    scheduleFlush();
}

// Many requests before the next turn of the executor become one flush. The posted task holds a
// weak pointer, so it does not keep a dropped connection alive. The flag is cleared before flush
// runs, because flush may need to post the next round itself.
void QuicConnection::scheduleFlush()
{
    if (m_flushPosted || m_closed)
        return;
    m_flushPosted = true;
    asio::post(m_executor, [weak = weak_from_this()] {
        if (auto c = weak.lock()) {
            c->m_flushPosted = false;
            c->flush();
        }
    });
}

// Hands ngtcp2 the read credit, then lets the streams take turns filling packets until nothing
// more may be sent or the packet limit is reached. m_inFlush keeps a nested call from entering
// while a packet is half built, and must be cleared on each way out after it is set.
void QuicConnection::flush()
{
    if (m_closed || m_inFlush)
        return;
    auto self = shared_from_this();
    m_inFlush = true;
    // Credit back what the readers took: ngtcp2 sends the window updates when they are due.
    if (m_connectionCredit > 0) {
        ngtcp2_conn_extend_max_offset(m_conn, m_connectionCredit);
        m_connectionCredit = 0;
    }
    const ngtcp2_tstamp ts = timestamp();
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(m_conn, &stat);
    // Held, not borrowed: a callback during the writes may drop a stream from m_streams.
    std::vector<std::shared_ptr<QuicStream>> ready;
    for (auto &[id, stream] : m_streams) {
        if (stream->m_credit > 0) {
            const std::uint64_t read = stream->m_credit;
            stream->m_credit = 0;
            // Returns what was read plus any growth of the window. If 500 bytes were read and
            // growWindow adds 1000, the peer's limit moves up by 1500.
            ngtcp2_conn_extend_max_stream_offset(m_conn, id, read + growWindow(*stream, read, ts, stat.smoothed_rtt));
        }
        // Asked afresh each time: credit can come back without a callback (MAX_DATA has none).
        stream->m_blocked = ngtcp2_conn_get_max_stream_data_left(m_conn, id) == 0;
        if (stream->hasUnsent() && !stream->m_resetLocally)
            ready.push_back(stream);
    }

    // The packets go out together at the end (or when the path changes): one system call, not one each.
    // The endpoint's buffer object stays; sendBatch swaps a fresh one into it.
    std::vector<std::uint8_t> &batch = m_endpoint->m_batch.data;
    // Sized for the worst case: each packet is at most kMaxPacket bytes and at most
    // kMaxPacketsPerFlush are written, so a write at offset used has destLen bytes of room.
    batch.resize(kMaxPacketsPerFlush * kMaxPacket);
    std::array<std::size_t, kMaxPacketsPerFlush> sizes;
    std::size_t batched = 0;
    std::size_t used = 0;
    asio::ip::udp::endpoint batchTo;
    auto sendBatch = [&] {
        m_endpoint->sendBatch(batchTo, std::span<const std::size_t>(sizes.data(), batched));
        batched = 0;
        used = 0;
    };
    // Room for the largest packet this side sends: ngtcp2 keeps ordinary packets to what the path has
    // shown it carries, and needs the room for the larger probes that find more (a buffer of the
    // path's size left every packet at the 1200-byte minimum).
    const std::size_t destLen = std::min(kMaxPacket, ngtcp2_conn_get_max_tx_udp_payload_size(m_conn));
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi;
    std::size_t packets = 0;
    // The round goes on, in stream id order, from where the last flush left it: started afresh, the
    // first streams would take every flush's packets and the others wait for them to end.
    std::sort(ready.begin(), ready.end(), [](const auto &a, const auto &b) { return a->m_id < b->m_id; });
    std::size_t cursor = 0;
    // Finds the first ready stream at or after the remembered id, wrapping round at the end. With
    // streams 0, 4 and 8 ready, a remembered 4 starts at 4, and a remembered 12 starts at 0 again.
    while (cursor < ready.size() && ready[cursor]->m_id < m_nextStream)
        ++cursor;
    if (cursor == ready.size())
        cursor = 0;
    // Leaves cursor on the stream it returns, so the caller can move on by one from there. The
    // state is tested afresh on each call because the writes in this loop, and the callbacks they
    // trigger, change it. Null means no stream can send now.
    auto pick = [&]() -> QuicStream * {
        for (std::size_t i = 0; i < ready.size(); ++i) {
            QuicStream *s = ready[(cursor + i) % ready.size()].get();
            if (s->hasUnsent() && !s->m_blocked && !s->m_resetLocally && !s->m_finished) {
                cursor = (cursor + i) % ready.size();
                return s;
            }
        }
        return nullptr;
    };
    while (packets < kMaxPacketsPerFlush) {
        QuicStream *stream = pick();
        ngtcp2_vec vecs[kMaxVecs];
        std::size_t nvec = 0;
        std::uint64_t total = 0;
        // With this flag ngtcp2 may keep a packet open after one stream's data, so that several
        // small streams share it. When no stream is left, the call with stream id -1 closes the
        // open packet and also sends what needs no stream, such as acknowledgements.
        std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        std::int64_t sid = -1;
        if (stream) {
            sid = stream->m_id;
            nvec = stream->unsent(vecs, kMaxVecs);
            for (std::size_t i = 0; i < nvec; ++i)
                total += vecs[i].len;
            // FIN may go just with the last byte, and unsent() may offer less than the full
            // backlog. With 1000 bytes sent and 5000 written, an offer of 3000 goes without FIN
            // and an offer of 4000 goes with it.
            if (stream->m_localFin && stream->m_sent + total == stream->m_written)
                flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        }
        ngtcp2_ssize accepted = -1;
        const ngtcp2_ssize n = ngtcp2_conn_writev_stream(
            m_conn, &ps.path, &pi, batch.data() + used, destLen, &accepted, flags, sid, vecs, nvec, ts);
        // Must come before the checks on n: NGTCP2_ERR_WRITE_MORE is negative although the data
        // has been taken. Skipping it would offer the same bytes again at the wrong offset.
        if (stream && accepted >= 0) {
            stream->m_sent += static_cast<std::uint64_t>(accepted);
            // ngtcp2 may take fewer bytes than offered, and then the FIN has not gone out either
            // and must be asked for again.
            if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(accepted) == total)
                stream->m_finSent = true;
        }
        if (n < 0) {
            if (n == NGTCP2_ERR_WRITE_MORE) {
                // The packet still has room, so the next stream gets to add to it. The max guards
                // the division when there are no ready streams.
                cursor = (cursor + 1) % std::max<std::size_t>(ready.size(), 1);
                continue;
            }
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED && stream) {
                stream->m_blocked = true;
                continue;
            }
            if ((n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) && stream) {
                // The stream was reset meanwhile: what is left is never sent.
                stream->m_sent = stream->m_written;
                stream->m_finSent = true;
                continue;
            }
            // Packets already built count as sent for ngtcp2, so they leave before the close
            // packet that failConnection writes.
            if (batched > 0)
                sendBatch();
            m_inFlush = false;
            failConnection(static_cast<int>(n), "quic");
            return;
        }
        // Zero means that there is nothing to send or that congestion control or pacing allows no
        // more now; the timer armed below brings the connection back when time is what it waits
        // for.
        if (n == 0)
            break;
        const auto to = fromAddr(ps.path.remote);
        if (batched > 0 && to != batchTo) {
            // Another path (a probe while the peer's address moves): what is batched goes first.
            std::vector<std::uint8_t> packet(batch.data() + used, batch.data() + used + n);
            sendBatch();
            std::memcpy(batch.data(), packet.data(), packet.size());
        }
        batchTo = to;
        sizes[batched++] = static_cast<std::size_t>(n);
        used += static_cast<std::size_t>(n);
        ++packets;
        if (stream)
            cursor = (cursor + 1) % ready.size();
    }
    if (batched > 0)
        sendBatch();
    m_inFlush = false;
    // Remembered as a stream id rather than an index, because the set of ready streams may be
    // quite different at the next flush.
    if (!ready.empty())
        m_nextStream = ready[cursor]->m_id;
    // A full round suggests that more is waiting. Posting it gives received packets, with the
    // acknowledgements in them, a turn first.
    if (packets == kMaxPacketsPerFlush)
        scheduleFlush();
    armTimer();
}

// Decides each time half a window has been read, and returns how far to widen it beyond the bytes
// read. With a window of 1000, 499 bytes read decide nothing and 500 do. If the last decision was
// 80 ms ago and the round trip is 50 ms, 80 is under 100 and the window doubles to 2000, or goes
// just to kMaxStreamWindow if that is nearer. The first decision merely records the time, as there
// is nothing to compare with.
std::uint64_t QuicConnection::growWindow(QuicStream &stream, std::uint64_t read, std::uint64_t now, std::uint64_t rtt)
{
    stream.m_windowRead += read;
    if (stream.m_windowRead * 2 < stream.m_window)
        return 0;
    // Half a window read in under two round trips: the window, not the reader, holds the peer back.
    std::uint64_t grow = 0;
    if (stream.m_windowWeighed != 0 && now - stream.m_windowWeighed < 2 * rtt && stream.m_window < kMaxStreamWindow) {
        grow = std::min(stream.m_window, kMaxStreamWindow - stream.m_window);
        stream.m_window += grow;
    }
    stream.m_windowWeighed = now;
    stream.m_windowRead = 0;
    return grow;
}

void QuicConnection::armTimer()
{
    if (m_closed)
        return;
    const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(m_conn);
    // Most flushes leave the expiry where it was: the timer is left alone then.
    if (expiry == m_timerExpiry)
        return;
    m_timerExpiry = expiry;
    // ngtcp2 gives UINT64_MAX when it waits for nothing, so there is no moment to arm the timer
    // for.
    if (expiry == UINT64_MAX) {
        m_timer.cancel();
        return;
    }
    const ngtcp2_tstamp now = timestamp();
    // An expiry already in the past becomes a zero wait; the subtraction is unsigned and would
    // wrap otherwise. Setting a new time cancels the earlier wait, whose handler then sees an
    // error and returns.
    m_timer.expires_after(std::chrono::nanoseconds(expiry > now ? expiry - now : 0));
    m_timer.async_wait([weak = weak_from_this()](const std::error_code &ec) {
        if (ec)
            return;
        if (auto c = weak.lock())
            c->onTimer();
    });
}

void QuicConnection::onTimer()
{
    // The timer is no longer armed. Without this, armTimer would take an unchanged expiry for one
    // still being waited on and never set it again.
    m_timerExpiry = UINT64_MAX;
    if (m_closed)
        return;
    const int rv = ngtcp2_conn_handle_expiry(m_conn, timestamp());
    // Idle and handshake timeouts end the connection without a packet to the peer, which has not
    // been answering. Other errors go through failConnection, which does try to send one.
    if (rv == NGTCP2_ERR_IDLE_CLOSE) {
        terminate(m_handshakeEnded ? "quic: idle timeout: nothing from the peer within "
                    + std::to_string(std::chrono::milliseconds(kIdleTimeout).count()) + " ms"
                                   : "quic handshake: no answer from the peer");
        return;
    }
    if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        terminate("quic handshake: timed out");
        return;
    }
    if (rv != 0) {
        failConnection(rv, "quic");
        return;
    }
    // An expiry often means something is due now, such as a lost packet or a delayed
    // acknowledgement. The flush writes it and arms the timer for the next one.
    flush();
}

// Waits while the peer's stream limit is reached and tries again after each wake. Another caller
// may have taken the new slot first, so a wake promises nothing. Opening sends nothing by itself;
// the peer learns of the stream from its first frame.
asio::awaitable<P2pResult<std::shared_ptr<QuicStream>>> QuicConnection::openStream()
{
    using R = P2pResult<std::shared_ptr<QuicStream>>;
    auto self = shared_from_this();
    while (true) {
        if (m_closed)
            co_return R::failure(Error(m_closeReason, Error::Kind::Reset));
        std::int64_t id = -1;
        const int rv = ngtcp2_conn_open_bidi_stream(m_conn, &id, nullptr);
        if (rv == 0) {
            auto stream = std::make_shared<QuicStream>(self, id, m_executor);
            // As in streamOpen, ngtcp2 gets a bare pointer, and the entry in m_streams must keep
            // the stream alive behind it.
            ngtcp2_conn_set_stream_user_data(m_conn, id, stream.get());
            m_streams[id] = stream;
            co_return stream;
        }
        if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED)
            co_return R::failure(Error(std::string("quic open stream: ") + ngtcp2_strerror(rv)));
        co_await m_streamSignal.wait();
        if (co_await cancelled())
            co_return R::failure(Error("quic open stream: cancelled", Error::Kind::Timeout));
    }
}

// Hands out the peer's streams in the order they were opened to this side. terminate empties the
// queue, so after closing a waiter finds it empty and gets the close reason instead of a dead
// stream.
asio::awaitable<P2pResult<std::shared_ptr<QuicStream>>> QuicConnection::acceptStream()
{
    using R = P2pResult<std::shared_ptr<QuicStream>>;
    auto self = shared_from_this();
    while (m_acceptQueue.empty()) {
        if (m_closed)
            co_return R::failure(Error(m_closeReason, Error::Kind::Reset));
        co_await m_streamSignal.wait();
        if (co_await cancelled())
            co_return R::failure(Error("quic accept stream: cancelled", Error::Kind::Timeout));
    }
    auto stream = std::move(m_acceptQueue.front());
    m_acceptQueue.pop_front();
    co_return stream;
}

} // namespace ruzoda::p2p
