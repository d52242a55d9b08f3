// Two hosts of our own on loopback, and hand-made misbehaving peers against one (the QUIC hosts in
// HostQuicTest.cpp).
#include "p2p/Host/Host.h"

#include <sys/socket.h>

#include <array>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "StreamEcho.h"
#include "p2p/Security/Noise.h"
#include "p2p/Security/NoiseHandshake.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/TcpStream.h"
#include "p2p/Transport/TcpTransport.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"
#include "p2p/Transport/Quic/QuicMuxed.h"

using namespace ruzoda::p2p;

namespace
{

// Counts a network's connection events. The tests read the counters between runs of m_io, on the
// thread that drives it, so plain ints are enough.
class CountingNotifiee final : public Notifiee
{
public:
    int connects = 0;
    int disconnects = 0;
    void connected(Network &, const Connection &) override
    {
        ++connects;
    }
    void disconnected(Network &, const Connection &) override
    {
        ++disconnects;
    }
};

class HostPair : public testing::Test
{
protected:
    // Declared first and so destroyed last: the hosts below are built on its executor, and
    // coroutines still suspended on it end with it.
    asio::io_context m_io;
    std::shared_ptr<Host> m_a;
    std::shared_ptr<Host> m_b;
    std::shared_ptr<CountingNotifiee> m_bEvents = std::make_shared<CountingNotifiee>();
    std::vector<std::string> m_upgradeErrors;
    // Port 0 lets the system choose a free port, so tests read the real address from addrs().
    // SetUp() uses this value through makeHost(), so a derived fixture must change it in its
    // constructor; after SetUp() it has no effect on m_a and m_b.
    std::string m_listen = "/ip4/127.0.0.1/tcp/0";

    std::shared_ptr<Host> makeHost(std::chrono::milliseconds upgradeLimit = std::chrono::seconds(15))
    {
        HostOptions options;
        options.identity = PrivateKey::generate().value();
        options.listenAddrs = { Multiaddr::parse(m_listen).value() };
        options.upgradeTimeout = upgradeLimit;
        auto host = Host::create(m_io.get_executor(), options);
        EXPECT_TRUE(host) << host.error().text;
        return host.value();
    }
    void SetUp() override
    {
        m_a = makeHost();
        // Only b gets the short limit: 300 ms lets the silent dialer case end quickly. a keeps 15
        // s, longer than the 10-s loop of the half-open test, so idle connections there are not
        // ended by the upgrade limit while they are being counted.
        m_b = makeHost(std::chrono::milliseconds(300));
        // Registered before anything dials, so b's first connection is counted too.
        m_b->network().notify(m_bEvents);
        m_b->setUpgradeErrorHandler(
            [this](const ConnMultiaddrs &, const Error &e) { m_upgradeErrors.push_back(e.text); });
    }
    void TearDown() override
    {
        m_a->close();
        m_b->close();
    }
    // A raw TCP connection to b.
    std::unique_ptr<TcpStream> rawToB()
    {
        asio::ip::tcp::socket socket(m_io);
        // This connect blocks, yet needs no run of m_io: the kernel completes the TCP handshake
        // from the listen backlog, and b takes the connection once the context is driven.
        socket.connect(TcpTransport::endpointOf(m_b->addrs().front()).value());
        return std::make_unique<TcpStream>(std::move(socket));
    }
    // Runs until b reports the failed upgrade.
    std::string upgradeErrorOfB()
    {
        // A context that ran out of work or was stopped returns from its run functions at once
        // until it is restarted, hence the restart before each waiting loop.
        m_io.restart();
        for (int i = 0; i < 100000 && m_upgradeErrors.empty(); ++i)
            m_io.run_one_for(std::chrono::milliseconds(100));
        // An empty string means that no error came; the first one is returned when there are
        // several.
        return m_upgradeErrors.empty() ? "" : m_upgradeErrors.front();
    }
};

TEST_F(HostPair, ConnectsPingsAndNamesThePeers)
{
    auto r = test::run(m_io,
        m_a->connect(
            Context::background().withTimeout(std::chrono::seconds(10)), AddrInfo { m_b->id(), m_b->addrs() }));
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(m_a->network().connsToPeer(m_b->id()).size(), 1u);
    EXPECT_EQ(m_b->network().connsToPeer(m_a->id()).front().direction, Direction::Inbound);
    auto rtt = test::run(m_io, m_a->ping(Context::background().withTimeout(std::chrono::seconds(10)), m_b->id()));
    EXPECT_TRUE(rtt) << rtt.error().text;
    // a closes its side at once, but b learns of it only from the wire, so the loop below has to
    // drive m_io before the disconnect can be counted.
    m_a->network().closePeer(m_b->id());
    m_io.restart();
    for (int i = 0; i < 1000 && m_bEvents->disconnects == 0; ++i)
        m_io.run_one_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_bEvents->connects, 1);
    EXPECT_EQ(m_bEvents->disconnects, 1);
}

TEST_F(HostPair, WrongExpectedPeerIdEndsTheDial)
{
    // A well-formed id that belongs to nobody here. The address still leads to b, so the dial gets
    // as far as b's proof of its identity and fails on the comparison.
    const PeerId impostor = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    auto r = test::run(m_io,
        m_a->connect(Context::background().withTimeout(std::chrono::seconds(10)), AddrInfo { impostor, m_b->addrs() }));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("peer id mismatch: expected " + impostor.toString()), std::string::npos)
        << r.error().text;
    // Neither side may keep a trace: a has no connection under the expected id, and b has not
    // reported one as connected.
    EXPECT_EQ(m_a->network().connectedness(impostor), Connectedness::NotConnected);
    EXPECT_EQ(m_bEvents->connects, 0);
}

TEST_F(HostPair, ContextDeadlineEndsADialToASilentListener)
{
    // A listener that accepts and never answers.
    asio::ip::tcp::acceptor silent(m_io, { asio::ip::make_address("127.0.0.1"), 0 });
    // Nothing calls accept on this socket; the kernel completes the TCP connection by itself. The
    // dial therefore gets past connect and hangs waiting for the first negotiation bytes.
    const auto port = silent.local_endpoint().port();
    const PeerId peer = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    auto addr = Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(port)).value();
    // 200 ms is far below the 15-s upgrade limit of a, so it is the caller's context that ends the
    // dial.
    auto r = test::run(m_io,
        m_a->connect(Context::background().withTimeout(std::chrono::milliseconds(200)), AddrInfo { peer, { addr } }));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("deadline exceeded"), std::string::npos) << r.error().text;
}

// Misbehaving dialers against b; each must end that connection with a clear error and nothing else.
struct BadDialer {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in the table.
    const char *name;
    std::function<asio::awaitable<void>(TcpStream &)> act;
    // Compared as a whole, prefixes included, so it also fixes the stage at which b gave up.
    const char *error;
    friend void PrintTo(const BadDialer &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Takes a raw connection to the point where b expects the first Noise frame. The header and the
// proposal go out in one write; the two reads then consume b's header and its answer to the
// proposal, so that the next bytes read belong to the handshake.
asio::awaitable<void> noiseProposal(TcpStream &raw)
{
    Bytes hello = Multistream::encode(Multistream::kProtocolId);
    append(hello, Multistream::encode(Noise::kProtocolId));
    co_await raw.write(hello);
    co_await Multistream::readMessage(raw);
    co_await Multistream::readMessage(raw);
}

const BadDialer kBadDialers[] = {
    { "oversized_multistream_line",
        [](TcpStream &raw) -> asio::awaitable<void> {
            // 2000 characters and the closing newline make the 2001 bytes named in the expected
            // error. The valid header sent ahead of it makes this line, not the greeting, the one
            // that is refused.
            Bytes line = Multistream::encode(std::string(2000, 'x'));
            Bytes all = Multistream::encode(Multistream::kProtocolId);
            append(all, line);
            co_await raw.write(all);
            co_await readToEnd(raw, 1 << 20);
        },
        "upgrade: security negotiation: multistream: message of 2001 bytes is over the limit of 1024" },
    { "truncated_noise_frame",
        [](TcpStream &raw) -> asio::awaitable<void> {
            co_await noiseProposal(raw);
            // The two-byte big-endian length announces 0x0020 = 32 bytes, but only three follow.
            // The closeWrite() after it matters: without the FIN, b would go on waiting for the
            // other 29 and end with the deadline error instead.
            const Bytes partial { 0x00, 0x20, 1, 2, 3 };
            co_await raw.write(partial);
            co_await raw.closeWrite();
            co_await readToEnd(raw, 1 << 20);
        },
        "upgrade: noise handshake: message is truncated" },
    { "short_noise_message",
        [](TcpStream &raw) -> asio::awaitable<void> {
            co_await noiseProposal(raw);
            // Here the frame is complete, five bytes announced and five sent, so the framing
            // accepts it. The handshake itself must refuse it, as a first message has to carry a
            // 32-byte X25519 key.
            const Bytes shortMessage { 0x00, 0x05, 1, 2, 3, 4, 5 };
            co_await raw.write(shortMessage);
            co_await readToEnd(raw, 1 << 20);
        },
        "upgrade: noise handshake: noise handshake message is too short" },
    { "tampered_signature",
        [](TcpStream &raw) -> asio::awaitable<void> {
            co_await noiseProposal(raw);
            auto identity = PrivateKey::generate().value();
            auto staticKey = X25519Key::generate().value();
            NoiseHandshake hs(NoiseHandshake::Role::Initiator, staticKey);
            Bytes m1 = hs.writeMessage({}).value();
            // The high length byte is fixed at 0, which holds only while the first message stays
            // below 256 bytes; with an empty payload it is just the ephemeral key.
            Bytes frame { 0, static_cast<std::uint8_t>(m1.size()) };
            append(frame, m1);
            co_await raw.write(frame);
            auto len = co_await readExact(raw, 2);
            // Puts the big-endian length together: bytes 0x01 and 0x2C give 256 + 44 = 300.
            auto m2 = co_await readExact(raw, (len.value()[0] << 8) | len.value()[1]);
            // The reply has to be fed in before the third message is written, because it advances
            // the handshake state and the keys which that message is encrypted with.
            hs.readMessage(m2.value());
            // The signed text is the prefix followed by the Noise static key, in this order. It
            // ties the identity key to the static key used in this handshake.
            Bytes signed_ = toBytes(Noise::kSignaturePrefix);
            append(signed_, staticKey.publicKey());
            Bytes sig = identity.sign(signed_).value();
            // Flips a single bit of an otherwise correct signature, leaving its length alone. This
            // must happen before writeMessage() encrypts the payload: a bit changed in the
            // finished frame would fail decryption, and the signature check would never be
            // reached.
            sig[3] ^= 0x40;
            Bytes m3 = hs.writeMessage(Noise::encodePayload({ identity.publicKey().marshal(), sig })).value();
            // Unlike the first message, this one carries a key and a signature, so both length
            // bytes are filled in; 300 would be sent as 0x01, 0x2C.
            Bytes frame3 { static_cast<std::uint8_t>(m3.size() >> 8), static_cast<std::uint8_t>(m3.size()) };
            append(frame3, m3);
            co_await raw.write(frame3);
            co_await readToEnd(raw, 1 << 20);
        },
        "upgrade: noise handshake: identity signature does not verify" },
    { "silent_past_the_upgrade_limit",
        [](TcpStream &raw) -> asio::awaitable<void> { co_await readToEnd(raw, 1 << 20); },
        "upgrade: deadline exceeded" },
};

class HostRefusesDialer : public HostPair, public testing::WithParamInterface<BadDialer>
{
};

TEST_P(HostRefusesDialer, EndsTheConnectionWithAClearError)
{
    auto raw = rawToB();
    // Only queues the dialer. It makes progress while upgradeErrorOfB() drives m_io, in turn with
    // b on the same context, and it uses the stream by reference, so raw must stay in scope
    // meanwhile.
    asio::co_spawn(m_io, GetParam().act(*raw), asio::detached);
    EXPECT_EQ(upgradeErrorOfB(), GetParam().error);
    EXPECT_EQ(m_bEvents->connects, 0);
    // b keeps serving others.
    auto r = test::run(m_io,
        m_a->connect(
            Context::background().withTimeout(std::chrono::seconds(10)), AddrInfo { m_b->id(), m_b->addrs() }));
    EXPECT_TRUE(r) << r.error().text;
}

INSTANTIATE_TEST_SUITE_P(Table, HostRefusesDialer, testing::ValuesIn(kBadDialers), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace

namespace
{

// Idle TCP connections that never start the handshake, from `sources` loopback addresses.
struct HalfOpenFlood {
    const char *name;
    int sources;
    int perSource;
    // The exact number of idle connections that a is expected to keep, over all sources together.
    std::size_t stayOpen;
    bool roomLeft; // another address still gets a handshake while the flood holds
    friend void PrintTo(const HalfOpenFlood &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The first row exceeds the limit for one address: 20 connections, of which 8 stay. In the second,
// each of the 12 sources opens just 8, which that limit allows, so the drop from 96 to 64 comes
// from the limit on the total.
const HalfOpenFlood kHalfOpen[] = {
    { "one_address", 1, 20, 8, true },
    { "many_addresses", 12, 8, 64, false },
};

class HostHalfOpen : public HostPair, public testing::WithParamInterface<HalfOpenFlood>
{
};

TEST_P(HostHalfOpen, OnlyAFewWaitForTheirHandshakeAndOthersStillConnect)
{
    const auto target = TcpTransport::endpointOf(m_a->addrs().front()).value();
    std::vector<asio::ip::tcp::socket> idle;
    for (int s = 0; s < GetParam().sources; ++s)
        for (int i = 0; i < GetParam().perSource; ++i) {
            asio::ip::tcp::socket socket(m_io);
            socket.open(asio::ip::tcp::v4());
            socket.bind({ asio::ip::make_address("127.0.0." + std::to_string(20 + s)), 0 });
            socket.connect(target);
            idle.push_back(std::move(socket));
        }
    // a accepts them all and drops what is past its limits at once; the rest wait for a handshake.
    std::size_t open = idle.size();
    m_io.restart();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // a has to run between two counts, since it accepts and drops connections only while m_io
        // is driven.
        m_io.run_for(std::chrono::milliseconds(50));
        open = 0;
        for (auto &socket : idle) {
            char byte;
            // Looks at the socket without waiting and without taking data. A result of 0 is the
            // FIN of a connection that a dropped, and an error other than EAGAIN, such as a reset,
            // also counts as closed.
            const auto n = ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            open += n > 0 || (n < 0 && errno == EAGAIN); // the handshake has begun, or waits
        }
        // Leaves the loop as soon as the count has come down far enough. The equality check after
        // it also catches a host that drops too many, and if the count never falls, the failure
        // shows the last one.
        if (open <= GetParam().stayOpen)
            break;
    }
    EXPECT_EQ(open, GetParam().stayOpen);
    // With room left, the idle sockets stay open during the connect below, which shows that a
    // flood from one address does not shut out another. With the total used up, a new peer can
    // only be served after they are gone.
    if (!GetParam().roomLeft)
        idle.clear(); // the flood leaves; its places are free again once a has seen it go
    m_io.restart();
    m_io.run_for(std::chrono::milliseconds(300));
    // A real peer from another address is served.
    auto r = test::run(m_io,
        m_b->connect(
            Context::background().withTimeout(std::chrono::seconds(10)), AddrInfo { m_a->id(), m_a->addrs() }));
    EXPECT_TRUE(r) << r.error().text;
}

INSTANTIATE_TEST_SUITE_P(Table, HostHalfOpen, testing::ValuesIn(kHalfOpen), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace

namespace
{

TEST_F(HostPair, APeerThatFallsSilentIsDisconnectedAndReported)
{
    HostOptions options;
    options.identity = PrivateKey::generate().value();
    options.listenAddrs = { Multiaddr::parse("/ip4/127.0.0.1/tcp/0").value() };
    // Both muxer timings are cut to fractions of a second, so that the silence is noticed well
    // within the 10-s wait below.
    options.muxerTiming = { std::chrono::milliseconds(200), std::chrono::milliseconds(300) };
    auto watcher = Host::create(m_io.get_executor(), options).value();
    // The fixture's counter listens to b, so this third host needs one of its own.
    auto events = std::make_shared<CountingNotifiee>();
    watcher->network().notify(events);
    // A peer that completes the upgrade and then never sends another byte (its machine vanished).
    auto silent = [&]() -> asio::awaitable<std::unique_ptr<NoiseConnection>> {
        asio::ip::tcp::socket socket(m_io);
        socket.connect(TcpTransport::endpointOf(watcher->addrs().front()).value());
        std::unique_ptr<ByteStream> raw = std::make_unique<TcpStream>(std::move(socket));
        if (!co_await Multistream::select(*raw, std::vector<std::string>(1, std::string(Noise::kProtocolId))))
            co_return nullptr;
        // The Noise connection takes over the raw stream. No peer id is expected, and a fresh
        // identity is enough, as the watcher accepts whoever proves one.
        auto noise = co_await Noise::secureOutbound(std::move(raw), PrivateKey::generate().value(), std::nullopt);
        if (!noise)
            co_return nullptr;
        auto connection = std::move(noise).value();
        // Negotiated inside the encrypted connection, unlike the first select. Once the muxer is
        // agreed the upgrade is complete, and the watcher reports the peer as connected.
        if (!co_await Multistream::select(*connection, std::vector<std::string>(1, "/yamux/1.0.0")))
            co_return nullptr;
        co_return connection;
    };
    // The connection must stay in scope to the end of the test. Letting it go would close the
    // socket, and the watcher would then see an ordinary close instead of silence.
    auto held = test::run(m_io, silent());
    ASSERT_NE(held, nullptr);
    m_io.restart();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events->disconnects == 0 && std::chrono::steady_clock::now() < until)
        m_io.run_one_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events->connects, 1);
    EXPECT_EQ(events->disconnects, 1);
    EXPECT_TRUE(watcher->network().conns().empty());
    watcher->close();
}

} // namespace

namespace
{

// Handlers written against the stream and connection interfaces, over a real connection between two
// hosts: what the protocols rely on whatever the muxer.
class HostStreams : public HostPair
{
protected:
    static constexpr const char *kEcho = "/test/echo/1.0.0";
    static constexpr const char *kHold = "/test/hold/1.0.0";

    // What b's handlers noted about the latest stream, for the test body to check.
    struct Seen {
        PeerId peer;
        std::string protocol;
        std::shared_ptr<MuxedConnection> connection;
        std::optional<Error> end; // how the handler's reading ended
    };
    std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();

    void SetUp() override
    {
        HostPair::SetUp();
        // The handlers copy the pointer instead of reaching through the fixture, so the record
        // lives as long as they do, even after m_seen itself is gone.
        auto seen = m_seen;
        // Echoes everything up to the peer's FIN, then FIN.
        m_b->setStreamHandler(kEcho, [seen](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
            // Noted before the first suspension, so these fields are set even while the data is
            // still arriving.
            seen->peer = s->remotePeer();
            seen->protocol = s->protocol();
            seen->connection = s->connection();
            auto all = co_await readToEnd(*s, 1 << 20);
            // The write is tried only if the read succeeded. After either failure the stream is
            // reset, so the opener gets an error and cannot take a cut-off echo with a clean FIN
            // for the whole.
            if (!all || !co_await s->write(all.value())) {
                s->reset();
                co_return;
            }
            co_await s->closeWrite();
        });
        // Reads until its input ends, and notes how.
        m_b->setStreamHandler(kHold, [seen](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
            std::array<std::uint8_t, 64> buffer {};
            while (true) {
                auto n = co_await s->readSome(buffer);
                // The end of the input also arrives as an error, of kind Eof, so this one branch
                // covers FIN, reset and a lost connection; the kind tells them apart.
                if (!n) {
                    seen->end = n.error();
                    break;
                }
            }
            s->reset();
        });
        auto r = test::run(m_io,
            m_a->connect(
                Context::background().withTimeout(std::chrono::seconds(10)), AddrInfo { m_b->id(), m_b->addrs() }));
        // A fatal failure in SetUp() keeps the test body from running, so the tests can count on
        // an existing connection.
        ASSERT_TRUE(r) << r.error().text;
    }
    std::shared_ptr<MuxedStream> open(const std::vector<std::string> &protocols)
    {
        auto s = test::run(
            m_io, m_a->newStream(Context::background().withTimeout(std::chrono::seconds(10)), m_b->id(), protocols));
        EXPECT_TRUE(s) << s.error().text;
        // Returns null after recording the failure, so callers must check the stream before they
        // use it.
        return s ? s.value() : nullptr;
    }
    bool runUntil(const std::function<bool()> &done)
    {
        m_io.restart();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Runs at most one handler between two checks, so it stops soon after the condition holds.
        // The 50-ms cap brings an idle context back to look at the deadline.
        while (!done() && std::chrono::steady_clock::now() < until)
            m_io.run_one_for(std::chrono::milliseconds(50));
        return done();
    }
};

TEST_F(HostStreams, KnowTheirPeerProtocolAndConnectionAndCarryDataBothWays)
{
    // b has no handler for the first protocol, so the negotiation must go on to the second one
    // offered.
    auto stream = open({ "/test/absent/1.0.0", kEcho });
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->protocol(), kEcho);
    EXPECT_EQ(stream->remotePeer(), m_b->id());
    ASSERT_EQ(m_a->network().connsToPeer(m_b->id()).size(), 1u);
    // Compares pointers: the stream must hand out the very session object the network keeps, not
    // another wrapper around it.
    EXPECT_EQ(stream->connection(), m_a->network().connsToPeer(m_b->id()).front().session);

    // 716800 bytes, still below the 1 MiB that the echo handler and the read back accept. The
    // sender cannot finish without window updates from the other side.
    Bytes payload(700 * 1024); // past the first receive window
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    auto echoed = test::run(m_io, test::sendAndReadBack(*stream, payload, 1 << 20));
    ASSERT_TRUE(echoed) << echoed.error().text;
    EXPECT_EQ(echoed.value(), payload);

    EXPECT_EQ(m_seen->peer, m_a->id());
    EXPECT_EQ(m_seen->protocol, kEcho);
    ASSERT_EQ(m_b->network().connsToPeer(m_a->id()).size(), 1u);
    EXPECT_EQ(m_seen->connection, m_b->network().connsToPeer(m_a->id()).front().session);
    // Both ends done: the stream leaves both connections (identify's stream went before).
    EXPECT_TRUE(runUntil(
        [&] { return stream->connection()->streamCount() == 0 && m_seen->connection->streamCount() == 0; }));
}

// How the dialling side ends a stream, and what the handler's reading sees.
struct StreamEnd {
    const char *name;
    // Gets the host and the peer as well as the stream, because one of the ends acts on the whole
    // connection.
    std::function<asio::awaitable<P2pResult<void>>(MuxedStream &, Host &dialler, const PeerId &listener)> end;
    Error::Kind seen;
    friend void PrintTo(const StreamEnd &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A finished stream reads as Eof, while an abandoned stream and a closed connection both read as
// Reset, so a handler can tell complete input from input that was cut off.
const StreamEnd kStreamEnds[] = {
    { "fin", [](MuxedStream &s, Host &, const PeerId &) { return s.closeWrite(); }, Error::Kind::Eof },
    { "close", [](MuxedStream &s, Host &, const PeerId &) { return s.close(); }, Error::Kind::Eof },
    { "reset",
        [](MuxedStream &s, Host &, const PeerId &) -> asio::awaitable<P2pResult<void>> {
            s.reset();
            co_return ok();
        },
        Error::Kind::Reset },
    { "connection_closed",
        [](MuxedStream &, Host &host, const PeerId &peer) -> asio::awaitable<P2pResult<void>> {
            host.network().closePeer(peer);
            co_return ok();
        },
        Error::Kind::Reset },
};

class HostStreamEnds : public HostStreams, public testing::WithParamInterface<StreamEnd>
{
protected:
    // Kept in the fixture so that the TCP and the QUIC suite run the same steps. A failed ASSERT
    // here returns from this method only, so a caller that adds steps after it has to check for
    // failure itself.
    void checkEnd()
    {
        auto stream = open({ kHold });
        ASSERT_TRUE(stream);
        ASSERT_TRUE(test::run(m_io, stream->write(toBytes("some bytes first"))));
        ASSERT_TRUE(test::run(m_io, GetParam().end(*stream, *m_a, m_b->id())));
        ASSERT_TRUE(runUntil([&] { return m_seen->end.has_value(); }));
        EXPECT_EQ(m_seen->end->kind, GetParam().seen) << m_seen->end->text;
    }
};

TEST_P(HostStreamEnds, AreToldApartByTheHandler)
{
    checkEnd();
}

INSTANTIATE_TEST_SUITE_P(Table, HostStreamEnds, testing::ValuesIn(kStreamEnds), [](const auto &info) {
    return std::string(info.param.name);
});

// The same ends over QUIC streams: FIN, RESET_STREAM and the connection's close.
class QuicHostStreamEnds : public HostStreamEnds
{
public:
    // Set in the constructor because SetUp() already creates the hosts and connects them.
    QuicHostStreamEnds()
    {
        m_listen = "/ip4/127.0.0.1/udp/0/quic-v1";
    }
};

TEST_P(QuicHostStreamEnds, AreToldApartByTheHandler)
{
    // Makes sure the connection really has a QUIC remote address; otherwise this suite could
    // repeat the TCP one unnoticed.
    ASSERT_TRUE(QuicEndpoint::endpointOf(m_a->network().connsToPeer(m_b->id()).front().addrs.remote));
    checkEnd();
}

INSTANTIATE_TEST_SUITE_P(Table, QuicHostStreamEnds, testing::ValuesIn(kStreamEnds), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(HostStreams, AClosedConnectionEndsItsStreamsAndOpensNoMore)
{
    auto stream = open({ kHold });
    ASSERT_TRUE(stream);
    // Held separately so that the connection can still be questioned after the network has let go
    // of it.
    auto connection = stream->connection();
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->closed());
    m_a->network().closePeer(m_b->id());
    // m_io does not run between closePeer() and this check, so the connection has to count as
    // closed by the time that call returns.
    EXPECT_TRUE(connection->closed());
    EXPECT_FALSE(connection->closeReason().empty());
    auto read = [&]() -> asio::awaitable<P2pResult<std::size_t>> {
        std::array<std::uint8_t, 8> buffer {};
        co_return co_await stream->readSome(buffer);
    };
    auto r = test::run(m_io, read());
    ASSERT_FALSE(r);
    // The local reader gets the same kind as the remote handler does in the table above: a closed
    // connection is not a clean end of the stream.
    EXPECT_EQ(r.error().kind, Error::Kind::Reset) << r.error().text;
    EXPECT_FALSE(test::run(m_io, stream->write(toBytes("late"))));
    EXPECT_FALSE(test::run(m_io, connection->openStream()));
}

} // namespace
