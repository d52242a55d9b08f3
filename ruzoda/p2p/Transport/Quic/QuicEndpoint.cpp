#include "p2p/Transport/Quic/QuicEndpoint.h"

#include <cstring>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>

#include <net/if.h>
#include <netinet/udp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace ruzoda::p2p
{

namespace
{
constexpr std::size_t kMaxDatagram = 64 * 1024;
// Messages one recvmmsg takes at most, each up to kMaxDatagram (a coalesced run).
constexpr std::size_t kReceiveSlots = 8;
constexpr int kSocketBuffer = 4 * 1024 * 1024;
constexpr std::size_t kMaxResetsPerSecond = 256;
// One segmented message: the kernel takes at most 64 segments, and a UDP datagram's 64 KiB.
constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxSegmentedBytes = 65000;
// A stateless reset must be shorter than what triggers it, and no shorter than a real short-header
// packet could be, or two endpoints could answer each other's resets for ever.
constexpr std::size_t kMinResetTrigger = 1 + QuicEndpoint::kCidLength + 22;
// The clock the Retry tokens are stamped and checked with.
ngtcp2_tstamp quicNow()
{
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
} // namespace

std::optional<asio::ip::udp::endpoint> QuicEndpoint::endpointOf(const Multiaddr &addr)
{
    const Multiaddr transport = addr.splitPeer().first;
    const auto &parts = transport.components();
    std::size_t i = 0;
    std::string zone;
    if (i < parts.size() && parts[i].code == Multiaddr::Code::Ip6Zone)
        zone = toString(parts[i++].value);
    if (parts.size() != i + 3 || parts[i + 1].code != Multiaddr::Code::Udp || parts[i + 2].code != Multiaddr::Code::QuicV1)
        return std::nullopt;
    const auto &host = parts[i];
    const unsigned short port = static_cast<unsigned short>((parts[i + 1].value[0] << 8) | parts[i + 1].value[1]);
    if (host.code == Multiaddr::Code::Ip4 && zone.empty()) {
        asio::ip::address_v4::bytes_type b;
        std::copy(host.value.begin(), host.value.end(), b.begin());
        return asio::ip::udp::endpoint(asio::ip::address_v4(b), port);
    }
    if (host.code == Multiaddr::Code::Ip6) {
        asio::ip::address_v6::bytes_type b;
        std::copy(host.value.begin(), host.value.end(), b.begin());
        asio::ip::address_v6 v6(b);
        if (!zone.empty()) {
            const unsigned index = if_nametoindex(zone.c_str());
            if (index == 0)
                return std::nullopt;
            v6.scope_id(index);
        }
        return asio::ip::udp::endpoint(v6, port);
    }
    return std::nullopt;
}

Multiaddr QuicEndpoint::multiaddrOf(const asio::ip::udp::endpoint &endpoint)
{
    const auto address = endpoint.address();
    const std::string text = (address.is_v4() ? "/ip4/" : "/ip6/") + address.to_string() + "/udp/"
        + std::to_string(endpoint.port()) + "/quic-v1";
    auto parsed = Multiaddr::parse(text);
    return parsed ? std::move(parsed).value() : Multiaddr();
}

QuicEndpoint::QuicEndpoint(Private, const asio::any_io_executor &executor, QuicOptions options)
    : m_executor(executor)
    , m_options(std::move(options))
    , m_localPeer(PeerId::fromPublicKey(m_options.identity.publicKey()))
    , m_socket(executor)
    , m_silenceTimer(executor)
    , m_acceptSignal(executor)
{
}

QuicEndpoint::~QuicEndpoint()
{
    m_sender.reset();
    if (m_credentials)
        gnutls_certificate_free_credentials(m_credentials);
}

P2pResult<std::shared_ptr<QuicEndpoint>> QuicEndpoint::listen(
    const asio::any_io_executor &executor, const Multiaddr &addr, QuicOptions options)
{
    using R = P2pResult<std::shared_ptr<QuicEndpoint>>;
    auto endpoint = endpointOf(addr);
    if (!endpoint)
        return R::failure(Error("cannot listen on " + addr.toString()));
    auto e = std::make_shared<QuicEndpoint>(Private {}, executor, std::move(options));
    if (!e->m_options.certificate) {
        auto made = TlsCertificate::make(e->m_options.identity);
        if (!made)
            return R::failure(made.error());
        e->m_options.certificate = std::move(made).value();
    }
    if (gnutls_certificate_allocate_credentials(&e->m_credentials) != 0)
        return R::failure(Error("quic: cannot allocate TLS credentials"));
    const TlsCertificate &cert = *e->m_options.certificate;
    gnutls_datum_t certDatum { const_cast<unsigned char *>(cert.certificateDer.data()),
        static_cast<unsigned>(cert.certificateDer.size()) };
    gnutls_datum_t keyDatum { const_cast<unsigned char *>(cert.privateKeyDer.data()),
        static_cast<unsigned>(cert.privateKeyDer.size()) };
    if (int rv = gnutls_certificate_set_x509_key_mem2(
            e->m_credentials, &certDatum, &keyDatum, GNUTLS_X509_FMT_DER, nullptr, 0);
        rv < 0)
        return R::failure(Error(std::string("quic: TLS certificate refused: ") + gnutls_strerror(rv)));
    gnutls_rnd(GNUTLS_RND_KEY, e->m_resetSecret.data(), e->m_resetSecret.size());
    gnutls_rnd(GNUTLS_RND_KEY, e->m_tokenSecret.data(), e->m_tokenSecret.size());

    std::error_code ec;
    e->m_socket.open(endpoint->protocol(), ec);
    if (!ec && endpoint->address().is_v6())
        e->m_socket.set_option(asio::ip::v6_only(true), ec);
    if (!ec)
        e->m_socket.bind(*endpoint, ec);
    if (!ec)
        e->m_socket.non_blocking(true, ec);
    if (ec)
        return R::failure(Error("quic: cannot listen on " + addr.toString() + ": " + ec.message()));
    std::error_code ignored;
    e->m_socket.set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ignored);
    e->m_socket.set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ignored);
    e->m_segmentation = e->m_options.segmentationOffload;
    // Where the kernel coalesces, a run of datagrams arrives as one read (split again in deliver); a
    // kernel without it delivers them one by one.
    const int on = 1;
    ::setsockopt(e->m_socket.native_handle(), SOL_UDP, UDP_GRO, &on, sizeof on);
    e->m_local = e->m_socket.local_endpoint(ec);
    if (ec)
        return R::failure(Error("quic: " + ec.message()));
    e->m_sender = std::make_unique<QuicSendThread>(
        [raw = e.get()](const QuicDatagrams &batch) { raw->sendNow(batch.to, batch.data.data(), batch.sizes); });
    asio::co_spawn(executor, e->receiveLoop(), asio::detached);
    return e;
}

asio::awaitable<void> QuicEndpoint::receiveLoop()
{
    auto self = shared_from_this();
    // Datagrams come in batches (recvmmsg), and with UDP_GRO the kernel hands a run of equal-sized ones
    // from one sender as one buffer of up to 64 KiB: one system call for many packets, not one each.
    struct Slot {
        sockaddr_storage from;
        iovec iov;
        alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(int))> control;
    };
    std::vector<std::uint8_t> buffer(kReceiveSlots * kMaxDatagram);
    std::array<Slot, kReceiveSlots> slots;
    std::array<mmsghdr, kReceiveSlots> headers;
    bool drained = true;
    while (!m_closed) {
        if (drained) {
            auto [ec] = co_await m_socket.async_wait(
                asio::socket_base::wait_read, asio::experimental::as_tuple(asio::use_awaitable));
            if (m_closed || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
                break;
        } else {
            // More may be waiting: the connections' posted flushes (the acks for what was read) go
            // first, then the reads go on without a wait (the socket may not signal again).
            co_await asio::post(m_executor, asio::use_awaitable);
            if (m_closed)
                break;
        }
        for (std::size_t i = 0; i < kReceiveSlots; ++i) {
            Slot &slot = slots[i];
            slot.iov = iovec { buffer.data() + i * kMaxDatagram, kMaxDatagram };
            mmsghdr &h = headers[i];
            h = {};
            h.msg_hdr.msg_name = &slot.from;
            h.msg_hdr.msg_namelen = sizeof slot.from;
            h.msg_hdr.msg_iov = &slot.iov;
            h.msg_hdr.msg_iovlen = 1;
            h.msg_hdr.msg_control = slot.control.data();
            h.msg_hdr.msg_controllen = slot.control.size();
        }
        const int n = ::recvmmsg(m_socket.native_handle(), headers.data(), kReceiveSlots, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            // An interruption, or an ICMP error for an earlier datagram now taken off the socket: read
            // on. Anything else (nothing more to read): back to waiting.
            drained = !(errno == EINTR || errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH
                || errno == EHOSTDOWN || errno == ENETDOWN || errno == EMSGSIZE);
            if (drained)
                m_readAllAt = std::chrono::steady_clock::now();
            continue;
        }
        drained = false;
        for (int i = 0; i < n && !m_closed; ++i) {
            const auto at = static_cast<std::size_t>(i);
            deliver(headers[at].msg_hdr, buffer.data() + at * kMaxDatagram, headers[at].msg_len);
        }
    }
}

void QuicEndpoint::deliver(const msghdr &header, const std::uint8_t *data, std::size_t size)
{
    if (header.msg_flags & MSG_TRUNC)
        return; // larger than any datagram this endpoint takes
    asio::ip::udp::endpoint from;
    if (header.msg_namelen > from.capacity())
        return;
    std::memcpy(from.data(), header.msg_name, header.msg_namelen);
    from.resize(header.msg_namelen);
    std::size_t segment = size;
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(const_cast<msghdr *>(&header), c)) {
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
            int value = 0;
            std::memcpy(&value, CMSG_DATA(c), sizeof value);
            if (value > 0)
                segment = static_cast<std::size_t>(value);
        }
    }
    // Each segment is a datagram of its own; only the last may be shorter.
    for (std::size_t at = 0; at < size && !m_closed; at += segment)
        dispatch(data + at, std::min(segment, size - at), from);
}

void QuicEndpoint::dispatch(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from)
{
    // ngtcp2 asserts on an empty datagram, which anyone can send.
    if (size == 0)
        return;
    ngtcp2_version_cid vc {};
    const int rv = ngtcp2_pkt_decode_version_cid(&vc, data, size, kCidLength);
    if (rv == NGTCP2_ERR_VERSION_NEGOTIATION) {
        sendVersionNegotiation(data, size, from);
        return;
    }
    if (rv != 0)
        return; // not a QUIC packet
    if (auto it = m_routes.find(BytesView(vc.dcid, vc.dcidlen)); it != m_routes.end()) {
        it->second->receive(data, size, from);
        return;
    }
    if (m_closed)
        return;
    if (data[0] & 0x80) {
        acceptInitial(data, size, from);
        return;
    }
    sendStatelessReset(vc.dcid, vc.dcidlen, size, from);
}

void QuicEndpoint::acceptInitial(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from)
{
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, size) != 0)
        return; // a long-header packet that cannot start a connection
    const auto *remote = reinterpret_cast<const ngtcp2_sockaddr *>(from.data());
    const auto remoteLen = static_cast<ngtcp2_socklen>(from.size());
    ngtcp2_cid original {};
    const bool retried = hd.token.len > 0 && hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY;
    if (retried
        && ngtcp2_crypto_verify_retry_token(&original, hd.token.base, hd.token.len, m_tokenSecret.data(),
               m_tokenSecret.size(), hd.version, remote, remoteLen, &hd.dcid,
               static_cast<ngtcp2_duration>(
                   std::chrono::duration_cast<std::chrono::nanoseconds>(m_options.retryTokenLifetime).count()),
               quicNow())
            != 0) {
        // Not this endpoint's, for another address or too old. The client takes no second Retry, so it
        // is told at once (a small packet, never more than came).
        std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> out;
        const auto n = ngtcp2_crypto_write_connection_close(
            out.data(), out.size(), hd.version, &hd.scid, &hd.dcid, NGTCP2_INVALID_TOKEN, nullptr, 0);
        if (n > 0 && static_cast<std::size_t>(n) < size)
            send(from, out.data(), static_cast<std::size_t>(n));
        return;
    }
    // Other tokens (this endpoint hands out no NEW_TOKEN ones) show nothing: as if none came.
    const std::uint64_t tokenKey = retried
        ? std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char *>(hd.token.base), hd.token.len))
        : 0;
    if (retried && tokenUsed(tokenKey))
        return;
    Pending &table = retried ? m_validated : m_unvalidated;
    const auto addressFull = [&] {
        const auto held = table.perAddress.find(from.address());
        return held != table.perAddress.end() && held->second >= m_options.maxPendingPerAddress;
    };
    if (table.total >= m_options.maxPendingHandshakes || addressFull()) {
        // A source that may be spoofed gets a Retry, which costs this side nothing to keep: a real
        // client brings its token back and is let in among the shown addresses, while sources that
        // never answer cannot hold a slot a real dial needs.
        if (!retried) {
            sendRetry(hd, from);
            return;
        }
        // Among the shown addresses, a client that went silent after bringing its token gives its slot
        // to this one: of its own address when that address is at its bound, else the oldest of all.
        // With none silent (real clients' Initials only) the packet is dropped and that dial times out.
        const asio::ip::address address = from.address();
        if (!evictSilent(addressFull() ? &address : nullptr) || table.total >= m_options.maxPendingHandshakes || addressFull())
            return;
    }
    auto connection = QuicConnection::accept(shared_from_this(), from, hd, retried ? &original : nullptr);
    if (!connection)
        return;
    auto c = std::move(connection).value();
    ++table.total;
    ++table.perAddress[from.address()];
    c->m_counted = true;
    c->m_validated = retried;
    m_connections[c.get()] = c;
    if (retried) {
        rememberToken(tokenKey);
        watchSilentHandshakes();
    }
    c->receive(data, size, from);
}

bool QuicEndpoint::evictSilent(const asio::ip::address *address)
{
    const auto now = std::chrono::steady_clock::now();
    QuicConnection *oldest = nullptr;
    for (const auto &[raw, connection] : m_connections) {
        if (!raw->m_counted || !raw->m_validated || raw->m_clientAnswered || raw->m_closed
            || now - raw->m_startedAt < m_options.silentHandshakeLimit / 4
            || (address && raw->m_remote.address() != *address))
            continue;
        if (!oldest || raw->m_startedAt < oldest->m_startedAt)
            oldest = raw;
    }
    if (!oldest)
        return false;
    oldest->terminate("quic handshake: the client went silent");
    return true;
}

std::chrono::steady_clock::time_point QuicEndpoint::readUpTo()
{
    int waiting = 0;
    if (::ioctl(m_socket.native_handle(), FIONREAD, &waiting) == 0 && waiting == 0)
        return std::chrono::steady_clock::now();
    return m_readAllAt;
}

void QuicEndpoint::endSilentHandshakes()
{
    // Silent only if nothing of the client waits unread: behind a backlog (a flood, a starved process)
    // its Handshake flight may have come long ago.
    const auto now = readUpTo();
    std::vector<std::shared_ptr<QuicConnection>> silent;
    for (const auto &[raw, connection] : m_connections)
        if (raw->m_counted && raw->m_validated && !raw->m_clientAnswered && !raw->m_closed
            && now - raw->m_startedAt >= m_options.silentHandshakeLimit)
            silent.push_back(connection);
    for (auto &connection : silent)
        connection->terminate("quic handshake: the client went silent");
}

void QuicEndpoint::watchSilentHandshakes()
{
    if (m_silenceWatched || m_closed)
        return;
    m_silenceWatched = true;
    m_silenceTimer.expires_after(m_options.silentHandshakeLimit / 4);
    m_silenceTimer.async_wait([weak = weak_from_this()](const std::error_code &ec) {
        auto self = weak.lock();
        if (!self || ec)
            return;
        self->m_silenceWatched = false;
        self->endSilentHandshakes();
        if (self->m_validated.total > 0)
            self->watchSilentHandshakes();
    });
}

bool QuicEndpoint::tokenUsed(std::uint64_t key)
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_usedTokenOrder.empty() && now - m_usedTokenOrder.front().first > m_options.retryTokenLifetime) {
        m_usedTokens.erase(m_usedTokenOrder.front().second);
        m_usedTokenOrder.pop_front();
    }
    return m_usedTokens.contains(key);
}

void QuicEndpoint::rememberToken(std::uint64_t key)
{
    if (m_usedTokenOrder.size() >= kRememberedTokens) {
        m_usedTokens.erase(m_usedTokenOrder.front().second);
        m_usedTokenOrder.pop_front();
    }
    m_usedTokens.insert(key);
    m_usedTokenOrder.emplace_back(std::chrono::steady_clock::now(), key);
}

void QuicEndpoint::sendRetry(const ngtcp2_pkt_hd &hd, const asio::ip::udp::endpoint &from)
{
    // The Retry's source id is the client's next destination id; the token, sealed with this endpoint's
    // secret, holds it, the client's first destination id, its address and the time.
    const Bytes retryId = newCid();
    ngtcp2_cid scid;
    ngtcp2_cid_init(&scid, retryId.data(), retryId.size());
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    const auto tokenLen = ngtcp2_crypto_generate_retry_token(token.data(), m_tokenSecret.data(), m_tokenSecret.size(),
        hd.version, reinterpret_cast<const ngtcp2_sockaddr *>(from.data()), static_cast<ngtcp2_socklen>(from.size()),
        &scid, &hd.dcid, quicNow());
    if (tokenLen < 0)
        return;
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> out;
    const auto n = ngtcp2_crypto_write_retry(out.data(), out.size(), hd.version, &hd.scid, &scid, &hd.dcid,
        token.data(), static_cast<std::size_t>(tokenLen));
    if (n > 0)
        send(from, out.data(), static_cast<std::size_t>(n));
}

void QuicEndpoint::sendVersionNegotiation(const std::uint8_t *data, std::size_t size, const asio::ip::udp::endpoint &from)
{
    // Only in answer to a full-size first packet, so the answer is never larger than what came.
    if (size < NGTCP2_MAX_UDP_PAYLOAD_SIZE)
        return;
    ngtcp2_version_cid vc {};
    if (ngtcp2_pkt_decode_version_cid(&vc, data, size, kCidLength) != NGTCP2_ERR_VERSION_NEGOTIATION)
        return;
    std::uint8_t unused = 0;
    gnutls_rnd(GNUTLS_RND_NONCE, &unused, 1);
    const std::uint32_t versions[] = { NGTCP2_PROTO_VER_V1 };
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> out;
    const auto n = ngtcp2_pkt_write_version_negotiation(
        out.data(), out.size(), unused, vc.scid, vc.scidlen, vc.dcid, vc.dcidlen, versions, 1);
    if (n > 0)
        send(from, out.data(), static_cast<std::size_t>(n));
}

void QuicEndpoint::sendStatelessReset(
    const std::uint8_t *dcid, std::size_t dcidLen, std::size_t size, const asio::ip::udp::endpoint &from)
{
    if (size < kMinResetTrigger || m_closed)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_resetWindow >= std::chrono::seconds(1)) {
        m_resetWindow = now;
        m_resetsInWindow = 0;
    }
    if (++m_resetsInWindow > kMaxResetsPerSecond)
        return;
    const auto token = resetToken(BytesView(dcid, dcidLen));
    // One byte shorter than the trigger, at most as long as a small packet.
    const std::size_t total = std::min<std::size_t>(size - 1, 1 + kCidLength + 22 + 16);
    std::array<std::uint8_t, 64> random;
    gnutls_rnd(GNUTLS_RND_NONCE, random.data(), random.size());
    std::array<std::uint8_t, 64> out;
    const std::size_t randLen = total - 1 - NGTCP2_STATELESS_RESET_TOKENLEN + 1;
    const auto n = ngtcp2_pkt_write_stateless_reset(out.data(), total, token.data(), random.data(), randLen);
    if (n > 0)
        send(from, out.data(), static_cast<std::size_t>(n));
}

void QuicEndpoint::sendPunch(const asio::ip::udp::endpoint &remote)
{
    static_assert(kPunchSize < kMinResetTrigger && kPunchSize > 1 + kCidLength);
    if (m_closed || remote.protocol() != m_local.protocol())
        return;
    std::array<std::uint8_t, kPunchSize> out;
    gnutls_rnd(GNUTLS_RND_NONCE, out.data(), out.size());
    // The fixed bit set, the long-header bit clear.
    out[0] = static_cast<std::uint8_t>((out[0] & 0x3f) | 0x40);
    send(remote, out.data(), out.size());
}

void QuicEndpoint::send(const asio::ip::udp::endpoint &to, const std::uint8_t *data, std::size_t size)
{
    if (!m_sender) {
        sendNow(to, data, std::span<const std::size_t>(&size, 1));
        return;
    }
    QuicDatagrams one = m_sender->spare();
    one.to = to;
    one.data.assign(data, data + size);
    one.sizes.assign(1, size);
    m_sender->hand(std::move(one));
}

void QuicEndpoint::sendBatch(const asio::ip::udp::endpoint &to, std::span<const std::size_t> sizes)
{
    if (!m_sender) {
        sendNow(to, m_batch.data.data(), sizes);
        return;
    }
    const std::size_t room = m_batch.data.size();
    m_batch.to = to;
    m_batch.sizes.assign(sizes.begin(), sizes.end());
    m_sender->hand(std::move(m_batch));
    m_batch = m_sender->spare();
    m_batch.data.resize(room);
}

void QuicEndpoint::sendNow(const asio::ip::udp::endpoint &to, const std::uint8_t *data, std::span<const std::size_t> sizes)
{
    if (!m_socket.is_open() || sizes.empty())
        return;
    struct Message {
        std::size_t count; // datagrams in it
        iovec iov;
        alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(std::uint16_t))> control;
    };
    std::array<Message, kMaxBatch> messages;
    std::array<mmsghdr, kMaxBatch> headers;
    std::size_t next = 0; // the first datagram not sent yet
    std::size_t offset = 0; // where it starts in `data`
    while (next < sizes.size()) {
        // Messages from `next` on: a run of equal-sized datagrams each when segmenting, else one each.
        std::size_t count = 0;
        for (std::size_t i = next, at = offset; i < sizes.size() && count < kMaxBatch; ++count) {
            Message &m = messages[count];
            m.count = 1;
            std::size_t bytes = sizes[i];
            if (m_segmentation) {
                while (i + m.count < sizes.size() && m.count < kMaxSegments && sizes[i + m.count] <= sizes[i]
                    && bytes + sizes[i + m.count] <= kMaxSegmentedBytes) {
                    bytes += sizes[i + m.count];
                    if (sizes[i + m.count++] < sizes[i])
                        break; // a shorter one ends the run
                }
            }
            m.iov = iovec { const_cast<std::uint8_t *>(data) + at, bytes };
            mmsghdr &h = headers[count];
            h = {};
            h.msg_hdr.msg_name = const_cast<void *>(static_cast<const void *>(to.data()));
            h.msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
            h.msg_hdr.msg_iov = &m.iov;
            h.msg_hdr.msg_iovlen = 1;
            if (m.count > 1) {
                h.msg_hdr.msg_control = m.control.data();
                h.msg_hdr.msg_controllen = m.control.size();
                cmsghdr *c = CMSG_FIRSTHDR(&h.msg_hdr);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
                const auto segment = static_cast<std::uint16_t>(sizes[i]);
                std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
            }
            i += m.count;
            at += bytes;
        }
        std::size_t done = 0;
        while (done < count) {
            const int n = ::sendmmsg(m_socket.native_handle(), headers.data() + done, static_cast<unsigned>(count - done), 0);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
                return; // the socket buffer is full: what is left is lost, and sent again by recovery
            if (messages[done].count > 1 && (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP)) {
                // The kernel or the device does not segment: from here on one datagram per message.
                m_segmentation = false;
                break;
            }
            ++done; // refused (a filter, an unreachable address): the others still go
        }
        // Past what went (or was refused); after a refused segmentation, its datagrams again singly.
        for (std::size_t k = 0; k < done; ++k)
            for (std::size_t j = 0; j < messages[k].count; ++j)
                offset += sizes[next++];
    }
}

Bytes QuicEndpoint::newCid()
{
    Bytes id(kCidLength);
    do
        gnutls_rnd(GNUTLS_RND_NONCE, id.data(), id.size());
    while (m_routes.contains(id));
    return id;
}

std::array<std::uint8_t, 16> QuicEndpoint::resetToken(BytesView cid) const
{
    std::array<std::uint8_t, 16> token {};
    ngtcp2_cid id;
    ngtcp2_cid_init(&id, cid.data(), cid.size());
    ngtcp2_crypto_generate_stateless_reset_token(token.data(), m_resetSecret.data(), m_resetSecret.size(), &id);
    return token;
}

void QuicEndpoint::route(BytesView cid, const std::shared_ptr<QuicConnection> &connection)
{
    m_routes[Bytes(cid.begin(), cid.end())] = connection.get();
    m_connections.try_emplace(connection.get(), connection);
}

void QuicEndpoint::unroute(BytesView cid)
{
    m_routes.erase(Bytes(cid.begin(), cid.end()));
}

void QuicEndpoint::handshakeEnded(QuicConnection &connection, bool ok)
{
    if (connection.m_counted) {
        connection.m_counted = false;
        Pending &table = connection.m_validated ? m_validated : m_unvalidated;
        --table.total;
        auto it = table.perAddress.find(connection.m_remote.address());
        if (it != table.perAddress.end() && --it->second == 0)
            table.perAddress.erase(it);
    }
    if (ok && connection.m_server) {
        m_acceptQueue.push_back(connection.shared_from_this());
        m_acceptSignal.notify();
    }
}

void QuicEndpoint::connectionEnded(QuicConnection &connection)
{
    for (const Bytes &id : connection.m_cids)
        if (auto it = m_routes.find(id); it != m_routes.end() && it->second == &connection)
            m_routes.erase(it);
    auto it = m_connections.find(&connection);
    if (it == m_connections.end())
        return;
    // Released after the caller, which is inside the connection, has returned.
    asio::post(m_executor, [owned = std::move(it->second)] {});
    m_connections.erase(it);
}

asio::awaitable<P2pResult<std::shared_ptr<QuicConnection>>> QuicEndpoint::dial(
    const asio::ip::udp::endpoint &remote, const PeerId &expected)
{
    using R = P2pResult<std::shared_ptr<QuicConnection>>;
    auto self = shared_from_this();
    const std::string what = "quic dial " + multiaddrOf(remote).toString();
    if (m_closed)
        co_return R::failure(Error(what + ": endpoint closed"));
    if (remote.protocol() != m_local.protocol())
        co_return R::failure(Error(what + ": wrong address family for this endpoint"));
    auto made = QuicConnection::dial(self, remote, expected);
    if (!made)
        co_return R::failure(made.error().wrap(what));
    auto connection = std::move(made).value();
    connection->flush();
    auto done = co_await connection->handshakeDone();
    if (!done) {
        if (!connection->closed())
            connection->close();
        co_return R::failure(done.error().wrap(what));
    }
    co_return connection;
}

asio::awaitable<P2pResult<std::shared_ptr<QuicConnection>>> QuicEndpoint::accept()
{
    using R = P2pResult<std::shared_ptr<QuicConnection>>;
    auto self = shared_from_this();
    while (true) {
        while (!m_acceptQueue.empty()) {
            auto connection = std::move(m_acceptQueue.front());
            m_acceptQueue.pop_front();
            if (!connection->closed())
                co_return connection;
        }
        if (m_closed)
            co_return R::failure(Error("quic endpoint closed"));
        co_await m_acceptSignal.wait();
        if (co_await cancelled())
            co_return R::failure(Error("quic accept: cancelled", Error::Kind::Timeout));
    }
}

void QuicEndpoint::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_silenceTimer.cancel();
    std::vector<std::shared_ptr<QuicConnection>> all;
    for (auto &[raw, connection] : m_connections)
        all.push_back(connection);
    for (auto &connection : all)
        connection->close();
    m_acceptQueue.clear();
    // The connections' last packets go out before the socket closes.
    m_sender.reset();
    std::error_code ec;
    m_socket.close(ec);
    m_acceptSignal.notify();
}

} // namespace ruzoda::p2p
