#pragma once
// The QUIC tests' shared pieces: a listener serving test protocols, a raw UDP peer, a relay
// that can rebind or drop, and the fixture that makes endpoints on the loopback addresses.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "AsyncTest.h"
#include "NetnsChild.h"
#include "StreamEcho.h"
#include "p2p/Crypto/Hash.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"

#include <netinet/udp.h>
#include <sys/socket.h>

namespace ruzoda::p2p::quic_test
{

using Endpoint = std::shared_ptr<QuicEndpoint>;
using Conn = std::shared_ptr<QuicConnection>;
using Stream = std::shared_ptr<QuicStream>;

constexpr const char *kEcho = "/test/echo/1.0.0";
constexpr const char *kFin = "/test/fin/1.0.0"; // says "hello" and ends with FIN
constexpr const char *kReset = "/test/reset/1.0.0"; // reads until the dialler's end, then reports how it ended

// The listener's side: multistream-select on each stream the peer opens, then the protocol.
struct Server {
    std::vector<std::string> protocols { kEcho, kFin, kReset };
    std::vector<std::string> endings; // how the reset protocol's reads ended: "eof", "reset", "other"
    std::vector<std::string> writeEndings; // and its writes after a reset
    int refusals = 0; // streams whose negotiation found no protocol

    asio::awaitable<void> serve(Conn connection)
    {
        while (true) {
            auto stream = co_await connection->acceptStream();
            if (!stream)
                co_return;
            asio::co_spawn(co_await asio::this_coro::executor, handle(std::move(stream).value()), asio::detached);
        }
    }

    asio::awaitable<void> handle(Stream stream)
    {
        auto chosen = co_await Multistream::handle(
            *stream, [this](const std::string &p) { return std::find(protocols.begin(), protocols.end(), p) != protocols.end(); },
            [this] { return protocols; });
        if (!chosen) {
            ++refusals;
            co_return;
        }
        if (chosen.value() == kEcho) {
            std::vector<std::uint8_t> buffer(64 * 1024);
            while (true) {
                auto n = co_await stream->readSome(buffer);
                if (!n) {
                    if (n.error().kind == Error::Kind::Eof)
                        co_await stream->closeWrite();
                    else
                        stream->reset();
                    co_return;
                }
                if (!co_await stream->write(BytesView(buffer.data(), n.value()))) {
                    stream->reset();
                    co_return;
                }
            }
        }
        if (chosen.value() == kFin) {
            co_await stream->write(toBytes("hello"));
            co_await stream->closeWrite();
            co_return;
        }
        std::vector<std::uint8_t> buffer(4096);
        while (true) {
            auto n = co_await stream->readSome(buffer);
            if (!n) {
                endings.push_back(n.error().kind == Error::Kind::Eof ? "eof"
                        : n.error().kind == Error::Kind::Reset      ? "reset"
                                                                    : "other");
                break;
            }
        }
        if (endings.back() != "reset")
            co_return;
        // The dialler's reset also asked this side to stop sending: writes fail from then on.
        Bytes more(64 * 1024, 0x55);
        std::string ending = "ok";
        for (int i = 0; i < 64 && ending == "ok"; ++i)
            if (auto w = co_await stream->write(more); !w)
                ending = w.error().kind == Error::Kind::Reset ? "reset" : "other";
        writeEndings.push_back(ending);
    }
};

// Outside the coroutines: GCC cannot keep a braced list alive across co_await.
template <typename... Names> std::vector<std::string> protocolList(Names... names)
{
    return std::vector<std::string> { names... };
}

constexpr std::uint64_t kEchoPerStream = 8 * 1024 * 1024;

struct EchoOutcome {
    bool done = false;
    std::string error;
    Digest sent {};
    Digest received {};
    std::uint64_t receivedBytes = 0;
};

// Every stream the peer opens, unread.
inline asio::awaitable<void> collectStreams(Conn connection, std::vector<Stream> &into)
{
    while (true) {
        auto s = co_await connection->acceptStream();
        if (!s)
            co_return;
        into.push_back(s.value());
    }
}

// One stream: negotiate echo, then write the pattern and read it back at the same time.
inline asio::awaitable<void> echoStream(Conn connection, int index, EchoOutcome &out, std::uint64_t size = kEchoPerStream)
{
    using namespace asio::experimental::awaitable_operators;
    auto opened = co_await connection->openStream();
    if (!opened) {
        out.error = opened.error().text;
        out.done = true;
        co_return;
    }
    Stream stream = opened.value();
    auto chosen = co_await Multistream::select(*stream, protocolList(kEcho));
    if (!chosen) {
        out.error = chosen.error().text;
        out.done = true;
        co_return;
    }
    auto ends = co_await (test::echoWriter(stream, index, size, out.sent) && test::echoReader(stream, out.received, out.receivedBytes));
    out.error = std::get<0>(ends) + std::get<1>(ends);
    out.done = true;
}

// A plain UDP socket the test speaks raw datagrams through; what comes back is collected.
class RawPeer
{
public:
    RawPeer(asio::io_context &io, const asio::ip::address &address)
        : m_socket(io, asio::ip::udp::endpoint(address, 0))
    {
        receive();
    }
    ~RawPeer()
    {
        *m_alive = false;
        std::error_code ec;
        m_socket.close(ec);
    }
    void send(const asio::ip::udp::endpoint &to, BytesView data)
    {
        m_socket.send_to(asio::buffer(data.data(), data.size()), to);
    }
    asio::ip::udp::endpoint local() const
    {
        return m_socket.local_endpoint();
    }
    std::vector<Bytes> received;
    std::vector<asio::ip::udp::endpoint> senders;

private:
    void receive()
    {
        m_socket.async_receive_from(asio::buffer(m_buffer), m_from, [this, alive = m_alive](const std::error_code &ec, std::size_t n) {
            if (ec || !*alive)
                return;
            received.emplace_back(m_buffer.begin(), m_buffer.begin() + static_cast<long>(n));
            senders.push_back(m_from);
            receive();
        });
    }
    // Completions queued before the destructor must not touch it afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    asio::ip::udp::socket m_socket;
    asio::ip::udp::endpoint m_from;
    std::array<std::uint8_t, 65536> m_buffer {};
};

inline Bytes randomBytes(std::size_t n, std::uint64_t seed)
{
    Bytes out(n);
    test::pattern(seed, 0, out);
    return out;
}

// A short-header packet for a connection id nobody has: the endpoint answers it with a stateless reset
// (one byte shorter, the fixed bit set, the long-header bit clear).
inline Bytes strangerPacket(std::size_t size, std::uint64_t seed)
{
    Bytes packet = randomBytes(size, seed);
    packet[0] = 0x40 | (packet[0] & 0x3f);
    return packet;
}

inline bool isStatelessReset(const Bytes &reply, std::size_t triggerSize)
{
    return reply.size() < triggerSize && reply.size() >= 21 && (reply[0] & 0xc0) == 0x40;
}

// A long-header Initial of a version nobody speaks, full size.
inline Bytes otherVersionPacket(std::size_t size, BytesView scid)
{
    Bytes packet { 0xc0, 0x1a, 0x2a, 0x3a, 0x4a, 8 };
    Bytes dcid = randomBytes(8, 99);
    append(packet, dcid);
    packet.push_back(static_cast<std::uint8_t>(scid.size()));
    append(packet, scid);
    packet.resize(size, 0);
    return packet;
}

inline bool hasToken(const Bytes &p);

// Relays datagrams between one dialler and the listener until told to stop: then each side hears
// nothing more, as when a link goes dead. `rebind` sends on towards the listener from a new port, as a
// NAT that forgot its mapping does. Towards the listener it sends from `from` (the listener's own
// address when none).
class Relay
{
public:
    Relay(asio::io_context &io, const asio::ip::udp::endpoint &listener, std::optional<asio::ip::address> from = {})
        : m_front(io, asio::ip::udp::endpoint(listener.address(), 0))
        , m_listener(listener)
    {
        const asio::ip::udp::endpoint back(from.value_or(listener.address()), 0);
        m_backs.push_back(std::make_unique<asio::ip::udp::socket>(io, back));
        m_backs.push_back(std::make_unique<asio::ip::udp::socket>(io, back));
        receiveFront();
        for (auto &back : m_backs)
            receiveBack(*back);
    }
    ~Relay()
    {
        *m_alive = false;
    }
    asio::ip::udp::endpoint local() const
    {
        return m_front.local_endpoint();
    }
    asio::ip::udp::endpoint towardsListener() const
    {
        return m_backs[m_current]->local_endpoint();
    }
    void rebind()
    {
        m_current = 1;
    }
    // A datagram to the listener from the port the dialler's go out on, forwarding or not.
    void sendTowardsListener(BytesView data)
    {
        std::error_code ignored;
        m_backs[m_current]->send_to(asio::buffer(data.data(), data.size()), m_listener, 0, ignored);
    }
    bool forwarding = true;
    // Set: forwarding stops once the dialler's Initial that brings a Retry's token back has gone on, as
    // a client that shows its address and then says nothing more.
    bool silentAfterToken = false;
    // Set: once that Initial has gone on, the dialler's datagrams wait in `held` till release().
    bool holdAfterToken = false;
    std::vector<Bytes> held;
    void release()
    {
        holdAfterToken = false;
        m_holding = false;
        for (const Bytes &datagram : held)
            sendTowardsListener(datagram);
        held.clear();
    }
    // Set: the listener's datagrams reach the dialler this much later, as over a long path.
    std::chrono::milliseconds delayFromListener { 0 };
    // Set: for this long after the token has gone on, the dialler's datagrams but small ones are lost, as
    // on a path that drops large ones: its acknowledgements reach the listener, its Handshake flight not.
    std::chrono::milliseconds loseLargeAfterToken { 0 };
    static constexpr std::size_t kSmallDatagram = 200;
    std::vector<Bytes> fromDialler; // every datagram the dialler sent
    std::vector<Bytes> fromListener; // and every one the listener sent back
    // Set: the dialler's first short-header datagram of at least this many bytes for each of two
    // connection ids goes on together with the other as one coalesced run (one segmented message, as
    // a sender batching its connections' packets sends it); any later one that large is dropped, so
    // what the run carries arrives through it or never.
    std::size_t pairFrom = 0;
    std::size_t pairedRuns = 0;

private:
    void receiveFront()
    {
        m_front.async_receive_from(asio::buffer(m_frontBuffer), m_dialler, [this, alive = m_alive](const std::error_code &ec, std::size_t n) {
            if (ec || !*alive)
                return;
            std::error_code ignored;
            fromDialler.emplace_back(m_frontBuffer.begin(), m_frontBuffer.begin() + static_cast<long>(n));
            if (pairFrom > 0 && n >= pairFrom && (m_frontBuffer[0] & 0x80) == 0)
                pair(fromDialler.back());
            else if (m_holding)
                held.push_back(fromDialler.back());
            else if (m_loseLargeUntil && std::chrono::steady_clock::now() < *m_loseLargeUntil && n > kSmallDatagram)
                ; // lost
            else if (forwarding) {
                m_backs[m_current]->send_to(asio::buffer(m_frontBuffer.data(), n), m_listener, 0, ignored);
                if (silentAfterToken && hasToken(fromDialler.back()))
                    forwarding = false;
                m_holding = holdAfterToken && hasToken(fromDialler.back());
                if (loseLargeAfterToken.count() > 0 && !m_loseLargeUntil && hasToken(fromDialler.back()))
                    m_loseLargeUntil = std::chrono::steady_clock::now() + loseLargeAfterToken;
            }
            receiveFront();
        });
    }
    void pair(const Bytes &datagram)
    {
        const auto cidOf = [](const Bytes &d) { return Bytes(d.begin() + 1, d.begin() + 1 + QuicEndpoint::kCidLength); };
        if (pairedRuns > 0 || (m_held && cidOf(*m_held) == cidOf(datagram)))
            return;
        if (!m_held) {
            m_held = datagram;
            return;
        }
        // Every segment but the last has the run's segment size: the longer goes first.
        Bytes first = std::move(*m_held);
        Bytes second = datagram;
        if (first.size() < second.size())
            std::swap(first, second);
        const auto segment = static_cast<std::uint16_t>(first.size());
        append(first, second);
        iovec iov { first.data(), first.size() };
        alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof segment)> control {};
        msghdr message {};
        message.msg_name = m_listener.data();
        message.msg_namelen = static_cast<socklen_t>(m_listener.size());
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof segment);
        std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
        if (::sendmsg(m_backs[m_current]->native_handle(), &message, 0) == static_cast<ssize_t>(first.size()))
            ++pairedRuns;
    }
    void receiveBack(asio::ip::udp::socket &back)
    {
        back.async_receive_from(asio::buffer(m_backBuffer), m_from, [this, &back, alive = m_alive](const std::error_code &ec, std::size_t n) {
            if (ec || !*alive)
                return;
            std::error_code ignored;
            if (forwarding && delayFromListener.count() > 0) {
                auto timer = std::make_shared<asio::steady_timer>(m_front.get_executor(), delayFromListener);
                timer->async_wait([this, timer, alive = m_alive, datagram = Bytes(m_backBuffer.begin(), m_backBuffer.begin() + static_cast<long>(n))](
                                      const std::error_code &ec) {
                    std::error_code ignored;
                    if (!ec && *alive)
                        m_front.send_to(asio::buffer(datagram.data(), datagram.size()), m_dialler, 0, ignored);
                });
            } else if (forwarding)
                m_front.send_to(asio::buffer(m_backBuffer.data(), n), m_dialler, 0, ignored);
            fromListener.emplace_back(m_backBuffer.begin(), m_backBuffer.begin() + static_cast<long>(n));
            receiveBack(back);
        });
    }
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    asio::ip::udp::socket m_front;
    std::vector<std::unique_ptr<asio::ip::udp::socket>> m_backs;
    std::size_t m_current = 0;
    std::optional<Bytes> m_held; // waiting for a datagram of another connection to pair with
    bool m_holding = false; // holdAfterToken, once the token has gone on
    std::optional<std::chrono::steady_clock::time_point> m_loseLargeUntil;
    asio::ip::udp::endpoint m_listener;
    asio::ip::udp::endpoint m_dialler;
    asio::ip::udp::endpoint m_from;
    std::array<std::uint8_t, 65536> m_frontBuffer {};
    std::array<std::uint8_t, 65536> m_backBuffer {};
};

// First packets of real dials whose answers nobody reads: each starts a handshake that stays pending
// on the listener until its handshake timeout.
inline std::vector<Bytes> captureInitials(asio::io_context &io, const Endpoint &dialler, RawPeer &sink, std::size_t count,
    const std::function<bool(const std::function<bool()> &)> &runUntil)
{
    const PeerId nobody = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    for (std::size_t i = 0; i < count; ++i)
        asio::co_spawn(io, [&]() -> asio::awaitable<void> { co_await dialler->dial(sink.local(), nobody); }, asio::detached);
    std::map<Bytes, Bytes> byDcid;
    runUntil([&] {
        for (const Bytes &p : sink.received)
            if (p.size() >= 1200 && (p[0] & 0xf0) == 0xc0 && p[5] <= 20)
                byDcid.emplace(Bytes(p.begin() + 6, p.begin() + 6 + p[5]), p);
        return byDcid.size() >= count;
    });
    dialler->close();
    std::vector<Bytes> out;
    for (auto &[dcid, packet] : byDcid)
        out.push_back(packet);
    out.resize(std::min(out.size(), count));
    return out;
}

inline bool isRetry(const Bytes &packet)
{
    return packet.size() > 6 && (packet[0] & 0xf0) == 0xf0;
}

inline std::size_t retriesIn(const std::vector<Bytes> &packets)
{
    return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), isRetry));
}

inline bool isInitial(const Bytes &packet)
{
    return packet.size() > 6 && (packet[0] & 0xf0) == 0xc0;
}

// Where the token of a client Initial lies in it: its offset and length (0 when it has none).
inline std::pair<std::size_t, std::size_t> tokenSpan(const Bytes &p)
{
    if (p.size() < 7 || !isInitial(p))
        return {};
    std::size_t at = 6 + p[5];
    if (at >= p.size())
        return {};
    at += 1 + p[at];
    if (at >= p.size())
        return {};
    const std::size_t lengthBytes = std::size_t(1) << (p[at] >> 6);
    if (at + lengthBytes > p.size())
        return {};
    std::uint64_t length = p[at] & 0x3f;
    for (std::size_t i = 1; i < lengthBytes; ++i)
        length = (length << 8) | p[at + i];
    at += lengthBytes;
    if (length > p.size() - at)
        return {};
    return { at, static_cast<std::size_t>(length) };
}

inline bool hasToken(const Bytes &p)
{
    return tokenSpan(p).second > 0;
}

class QuicTest : public testing::TestWithParam<const char *>
{
protected:
    asio::io_context m_io;
    std::vector<Endpoint> m_endpoints;

    void TearDown() override
    {
        for (auto &e : m_endpoints)
            e->close();
        m_io.restart();
        m_io.run_for(std::chrono::milliseconds(50));
    }

    Multiaddr listenAddr() const
    {
        return Multiaddr::parse(std::string(GetParam()) + "/udp/0/quic-v1").value();
    }

    Endpoint endpoint(QuicOptions options)
    {
        auto e = QuicEndpoint::listen(m_io.get_executor(), listenAddr(), std::move(options));
        EXPECT_TRUE(e.ok()) << (e.ok() ? "" : e.error().text);
        m_endpoints.push_back(e.value());
        return e.value();
    }
    Endpoint endpoint()
    {
        return endpoint(QuicOptions { .identity = PrivateKey::generate().value() });
    }

    // Dials b from a and accepts on b; both ends, or the dial's error.
    P2pResult<std::pair<Conn, Conn>> connect(const Endpoint &a, const Endpoint &b, std::optional<PeerId> expect = {})
    {
        using namespace asio::experimental::awaitable_operators;
        auto task = [&]() -> asio::awaitable<P2pResult<std::pair<Conn, Conn>>> {
            auto dialled = co_await a->dial(b->localEndpoint(), expect.value_or(b->localPeer()));
            if (!dialled)
                co_return P2pResult<std::pair<Conn, Conn>>::failure(dialled.error());
            auto accepted = co_await b->accept();
            if (!accepted)
                co_return P2pResult<std::pair<Conn, Conn>>::failure(accepted.error());
            co_return std::pair { std::move(dialled).value(), std::move(accepted).value() };
        };
        return test::run(m_io, task());
    }

    // a dials b through the relay.
    std::pair<Conn, Conn> connectThrough(const Endpoint &a, const Endpoint &b, Relay &relay)
    {
        auto task = [&]() -> asio::awaitable<P2pResult<std::pair<Conn, Conn>>> {
            auto d = co_await a->dial(relay.local(), b->localPeer());
            if (!d)
                co_return P2pResult<std::pair<Conn, Conn>>::failure(d.error());
            auto l = co_await b->accept();
            if (!l)
                co_return P2pResult<std::pair<Conn, Conn>>::failure(l.error());
            co_return std::pair { d.value(), l.value() };
        };
        auto both = test::run(m_io, task());
        EXPECT_TRUE(both.ok()) << (both.ok() ? "" : both.error().text);
        return both.ok() ? both.value() : std::pair<Conn, Conn> {};
    }

    // The accepted side serves the test protocols, and an echo stream of 64 KiB from the dialled side
    // comes back whole.
    void expectEcho(const Conn &dialled, const Conn &accepted)
    {
        m_servers.push_back(std::make_unique<Server>());
        asio::co_spawn(m_io, m_servers.back()->serve(accepted), asio::detached);
        std::vector<EchoOutcome> outcome(1);
        asio::co_spawn(m_io, echoStream(dialled, 0, outcome[0], 64 * 1024), asio::detached);
        ASSERT_TRUE(runUntil([&] { return outcome[0].done; }));
        EXPECT_EQ(outcome[0].error, "");
        EXPECT_EQ(toHex(outcome[0].received), toHex(outcome[0].sent));
    }
    std::vector<std::unique_ptr<Server>> m_servers;

    // Two fresh endpoints, the second dialled from the first.
    std::pair<Conn, Conn> connectedPair()
    {
        auto both = connect(endpoint(), endpoint());
        EXPECT_TRUE(both.ok()) << (both.ok() ? "" : both.error().text);
        return both.ok() ? both.value() : std::pair<Conn, Conn> {};
    }

    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        m_io.restart();
        while (!done() && std::chrono::steady_clock::now() < deadline)
            m_io.run_one_for(std::chrono::milliseconds(10));
        return done();
    }
};


} // namespace ruzoda::p2p::quic_test
