// Two hosts of our own on loopback that listen on TCP and QUIC, and strangers against one: the
// host's protocols over QUIC, its gater, and its bounds for strangers' streams, data and slots.
#include "p2p/Host/Host.h"

#include <sys/socket.h>

#include <array>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "StreamEcho.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"
#include "p2p/Transport/Quic/QuicMuxed.h"

using namespace ruzoda::p2p;

namespace
{

// Two hosts that listen on TCP and QUIC on 127.0.0.1: dials take QUIC, and the host's protocols run over
// it as over TCP.
class QuicHosts : public testing::Test
{
protected:
    static constexpr const char *kEcho = "/test/echo/1.0.0";
    asio::io_context m_io;
    std::shared_ptr<BandwidthCounter> m_bandwidth = std::make_shared<BandwidthCounter>();

    std::shared_ptr<Host> makeHost(std::shared_ptr<ConnectionGater> gater = nullptr,
        std::optional<MuxerLimits> strangers = std::nullopt, std::size_t strangersQuicUnread = 0,
        std::function<bool(const PeerId &)> keep = nullptr, const std::string &address = "127.0.0.1",
        std::function<bool()> welcomeStrangers = nullptr)
    {
        HostOptions options;
        options.strangerLimits = strangers;
        options.keepPeer = std::move(keep);
        options.welcomeStrangers = std::move(welcomeStrangers);
        if (strangersQuicUnread)
            options.strangersQuicUnreadBudget = strangersQuicUnread;
        options.identity = PrivateKey::generate().value();
        options.listenAddrs = { Multiaddr::parse("/ip4/" + address + "/tcp/0").value(),
            Multiaddr::parse("/ip4/" + address + "/udp/0/quic-v1").value(),
            Multiaddr::parse("/ip4/" + address + "/udp/0/quic").value() };
        options.gater = std::move(gater);
        options.bandwidth = m_bandwidth;
        auto host = Host::create(m_io.get_executor(), options);
        EXPECT_TRUE(host) << host.error().text;
        return host.value();
    }
    bool runUntil(const std::function<bool()> &done)
    {
        m_io.restart();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            m_io.run_one_for(std::chrono::milliseconds(50));
        return done();
    }
    static Context limit()
    {
        return Context::background().withTimeout(std::chrono::seconds(10));
    }
};

TEST_F(QuicHosts, DialIdentifyPingAndStreamsRunOverQuic)
{
    auto a = makeHost();
    auto b = makeHost();
    // One TCP and one QUIC address each; the draft QUIC address is left out.
    const auto addrs = b->addrs();
    ASSERT_EQ(addrs.size(), 2u);
    EXPECT_EQ(std::count_if(addrs.begin(), addrs.end(), [](const Multiaddr &m) { return m.hasQuic(); }), 1);
    b->setStreamHandler(kEcho, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
        auto all = co_await readToEnd(*s, 4 << 20);
        if (!all || !co_await s->write(all.value())) {
            s->reset();
            co_return;
        }
        co_await s->closeWrite();
    });
    // TCP listed first: the dial still takes QUIC.
    std::vector<Multiaddr> tcpFirst = addrs;
    std::stable_partition(tcpFirst.begin(), tcpFirst.end(), [](const Multiaddr &m) { return m.hasTcp(); });
    auto r = test::run(m_io, a->connect(limit(), AddrInfo { b->id(), tcpFirst }));
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(a->network().connsToPeer(b->id()).size(), 1u);
    const Connection c = a->network().connsToPeer(b->id()).front();
    EXPECT_TRUE(QuicEndpoint::endpointOf(c.addrs.remote)) << c.addrs.remote.toString();
    EXPECT_EQ(c.direction, Direction::Outbound);
    ASSERT_TRUE(runUntil([&] { return b->network().connsToPeer(a->id()).size() == 1; }));
    EXPECT_EQ(b->network().connsToPeer(a->id()).front().direction, Direction::Inbound);
    EXPECT_TRUE(QuicEndpoint::endpointOf(b->network().connsToPeer(a->id()).front().addrs.remote));

    // Identify over QUIC: each learns the other's QUIC address and sees itself at its QUIC address.
    ASSERT_TRUE(runUntil([&] { return a->peerstore().info(b->id()) && b->peerstore().info(a->id()); }));
    const auto known = a->peerstore().addrs(b->id());
    EXPECT_NE(std::find_if(known.begin(), known.end(), [](const Multiaddr &m) { return m.hasQuic(); }), known.end());
    const auto seenAs = a->peerstore().info(b->id())->observedAddr;
    ASSERT_TRUE(seenAs);
    EXPECT_EQ(*seenAs, c.addrs.local);
    EXPECT_TRUE(QuicEndpoint::endpointOf(*seenAs)) << seenAs->toString();

    auto rtt = test::run(m_io, a->ping(limit(), b->id()));
    EXPECT_TRUE(rtt) << rtt.error().text;

    const auto before = m_bandwidth->totals();
    auto stream = test::run(m_io, a->newStream(limit(), b->id(), { "/test/absent/1.0.0", kEcho }));
    ASSERT_TRUE(stream) << stream.error().text;
    auto s = stream.value();
    EXPECT_EQ(s->protocol(), kEcho);
    EXPECT_EQ(s->remotePeer(), b->id());
    EXPECT_EQ(s->connection(), c.session);
    Bytes payload(1536 * 1024); // past the first stream window
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 13);
    auto echoed = test::run(m_io, test::sendAndReadBack(*s, payload, 4 << 20));
    ASSERT_TRUE(echoed) << echoed.error().text;
    EXPECT_EQ(echoed.value(), payload);
    // Both hosts share the counter: each byte is counted going out and coming in, on both sides.
    const auto after = m_bandwidth->totals();
    EXPECT_GE(after.totalOut - before.totalOut, 2 * payload.size());
    EXPECT_GE(after.totalIn - before.totalIn, 2 * payload.size());
    EXPECT_GE(m_bandwidth->forPeer(b->id()).totalOut, payload.size());

    // Closing the connection tells both networks.
    a->network().closePeer(b->id());
    EXPECT_TRUE(runUntil([&] {
        return a->network().connsToPeer(b->id()).empty() && b->network().connsToPeer(a->id()).empty();
    }));
    a->close();
    b->close();
}

// Refuses every peer once it is known (the secured stage), counting each stage it is asked.
class SecuredRefusal final : public ConnectionGater
{
public:
    int accepts = 0;
    int secured = 0;
    int upgraded = 0;
    bool interceptAccept(const ConnMultiaddrs &) override
    {
        ++accepts;
        return true;
    }
    bool interceptSecured(Direction, const PeerId &, const ConnMultiaddrs &addrs) override
    {
        ++secured;
        EXPECT_TRUE(QuicEndpoint::endpointOf(addrs.remote)) << addrs.remote.toString();
        return false;
    }
    bool interceptUpgraded(const Connection &) override
    {
        ++upgraded;
        return true;
    }
};

TEST_F(QuicHosts, AGaterRefusalOnceSecuredFailsTheDial)
{
    auto gater = std::make_shared<SecuredRefusal>();
    auto a = makeHost(gater);
    auto b = makeHost();
    std::vector<Multiaddr> quicOnly;
    for (const auto &m : b->addrs())
        if (m.hasQuic())
            quicOnly.push_back(m);
    ASSERT_EQ(quicOnly.size(), 1u);
    auto r = test::run(m_io, a->connect(limit(), AddrInfo { b->id(), quicOnly }));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("gater refused the connection with " + b->id().toString()), std::string::npos)
        << r.error().text;
    EXPECT_EQ(gater->secured, 1);
    EXPECT_EQ(gater->upgraded, 0);
    EXPECT_TRUE(a->network().connsToPeer(b->id()).empty());
    // b saw the handshake end, then the connection closed.
    runUntil([&] { return b->network().connsToPeer(a->id()).empty(); });
    EXPECT_TRUE(b->network().connsToPeer(a->id()).empty());

    // Inbound: the refusing host as the listener; the dialler's connection ends and the refusing side
    // never lists it.
    std::vector<Multiaddr> aQuic;
    for (const auto &m : a->addrs())
        if (m.hasQuic())
            aQuic.push_back(m);
    test::run(m_io, b->connect(limit(), AddrInfo { a->id(), aQuic }));
    EXPECT_TRUE(runUntil([&] { return gater->secured == 2 && b->network().connsToPeer(a->id()).empty(); }));
    EXPECT_EQ(gater->accepts, 1);
    EXPECT_TRUE(a->network().connsToPeer(b->id()).empty());
    a->close();
    b->close();
}

TEST_F(QuicHosts, AStrangersStreamsPastItsBoundAreReset)
{
    static constexpr const char *kHold = "/test/hold/1.0.0";
    auto a = makeHost();
    auto b = makeHost(nullptr, MuxerLimits { 2, kMuxerMaxBuffered, kMuxerQueueHighBytes, nullptr });
    b->setStreamHandler(kHold, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
        std::array<std::uint8_t, 64> buffer {};
        while (co_await s->readSome(buffer)) {
        }
        s->reset();
    });
    std::vector<Multiaddr> quicOnly;
    for (const auto &m : b->addrs())
        if (m.hasQuic())
            quicOnly.push_back(m);
    ASSERT_TRUE(test::run(m_io, a->connect(limit(), AddrInfo { b->id(), quicOnly })));
    // Identify's stream from a counts against b's bound until it ends.
    ASSERT_TRUE(runUntil([&] { return b->peerstore().info(a->id()) && a->peerstore().info(b->id()); }));
    ASSERT_TRUE(runUntil([&] { return b->network().connsToPeer(a->id()).front().session->streamCount() == 0; }));
    std::vector<std::shared_ptr<MuxedStream>> held;
    for (int i = 0; i < 2; ++i) {
        auto s = test::run(m_io, a->newStream(limit(), b->id(), { kHold }));
        ASSERT_TRUE(s) << s.error().text;
        held.push_back(s.value());
    }
    auto third = test::run(m_io, a->newStream(limit(), b->id(), { kHold }));
    ASSERT_FALSE(third);
    // One ends: there is room for one more.
    held.front()->reset();
    held.erase(held.begin());
    ASSERT_TRUE(runUntil([&] { return b->network().connsToPeer(a->id()).front().session->streamCount() == 1; }));
    auto again = test::run(m_io, a->newStream(limit(), b->id(), { kHold }));
    EXPECT_TRUE(again) << again.error().text;
    EXPECT_FALSE(b->network().connsToPeer(a->id()).empty());
    a->close();
    b->close();
}

// Strangers' QUIC connections each hold unread data within their own bound, and all of them together
// within the class's one budget: six strangers feed streams nobody reads, twice what their own bounds
// let them hold; the listener holds at most the budget (two own bounds), and the streams that brought
// more were reset. A kept peer (a paired device) is not of the class: with the budget full, its
// streams keep all they bring.
TEST_F(QuicHosts, UnreadDataOfAllStrangersStaysWithinOneBudget)
{
    static constexpr const char *kHold = "/test/hold/1.0.0";
    constexpr std::size_t kWindow = QuicConnection::kInitialStreamWindow;
    constexpr std::size_t kOwnBound = 4 * kWindow;
    constexpr std::size_t kBudget = 8 * kWindow;
    constexpr int kStrangers = 6;
    constexpr int kStreams = 8;
    auto kept = std::make_shared<std::vector<PeerId>>();
    auto b = makeHost(nullptr, MuxerLimits { 16, kOwnBound, kMuxerQueueHighBytes, nullptr }, kBudget,
        [kept](const PeerId &peer) { return std::find(kept->begin(), kept->end(), peer) != kept->end(); });
    // Held, never read, until the test ends.
    auto held = std::make_shared<std::vector<std::shared_ptr<MuxedStream>>>();
    b->setStreamHandler(kHold, [held](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
        held->push_back(std::move(s));
        co_return;
    });
    std::vector<Multiaddr> quicOnly;
    for (const auto &m : b->addrs())
        if (m.hasQuic())
            quicOnly.push_back(m);
    std::vector<std::shared_ptr<Host>> strangers;
    // Each from an address of its own: one address holds at most two stranger slots.
    for (int i = 0; i < kStrangers; ++i) {
        strangers.push_back(makeHost(nullptr, std::nullopt, 0, nullptr, "127.0.0." + std::to_string(2 + i)));
        ASSERT_TRUE(test::run(m_io, strangers.back()->connect(limit(), AddrInfo { b->id(), quicOnly })));
    }
    auto quicOf = [](const std::shared_ptr<Host> &host, const PeerId &peer) -> std::shared_ptr<QuicConnection> {
        const auto conns = host->network().connsToPeer(peer);
        auto muxed = conns.empty() ? nullptr : std::dynamic_pointer_cast<QuicMuxedConnection>(conns.front().session);
        return muxed ? muxed->quic() : nullptr;
    };
    // Identify both ways first, so that only the flood's streams are open.
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(strangers.begin(), strangers.end(), [&](const auto &a) {
            auto mine = quicOf(a, b->id());
            auto theirs = quicOf(b, a->id());
            return b->peerstore().info(a->id()) && a->peerstore().info(b->id()) && mine && theirs
                && mine->streamCount() == 0 && theirs->streamCount() == 0;
        });
    }));
    // Within one stream window beside the protocol's selection, so each stream's data all arrives.
    constexpr std::size_t kData = kWindow - 4096;
    const Bytes data(kData, 0x5a);
    // All open first: once the budget is full, a stranger's new stream is reset at its first bytes.
    std::vector<std::shared_ptr<MuxedStream>> flood;
    for (auto &a : strangers)
        for (int k = 0; k < kStreams; ++k) {
            auto s = test::run(m_io, a->newStream(limit(), b->id(), { kHold }));
            ASSERT_TRUE(s) << s.error().text;
            flood.push_back(s.value());
        }
    for (auto &s : flood)
        asio::co_spawn(m_io, [s, &data]() -> asio::awaitable<void> { (void)co_await s->write(data); }, asio::detached);
    // Settled once every stream still open on a stranger's side is open on the listener's with all of
    // its data there, unread; the others were reset.
    std::uint64_t most = 0;
    auto settled = [&] {
        std::uint64_t sum = 0;
        bool all = true;
        for (const auto &a : strangers) {
            auto mine = quicOf(a, b->id());
            auto theirs = quicOf(b, a->id());
            if (!mine || !theirs)
                return false;
            sum += theirs->unreadBytes();
            all = all && mine->streamCount() == theirs->streamCount() && theirs->unreadBytes() == theirs->streamCount() * kData;
        }
        most = std::max(most, sum);
        return all;
    };
    ASSERT_TRUE(runUntil(settled)) << most;
    std::size_t open = 0;
    for (const auto &a : strangers) {
        auto theirs = quicOf(b, a->id());
        EXPECT_LE(theirs->unreadBytes(), kOwnBound);
        open += theirs->streamCount();
    }
    EXPECT_LE(most, kBudget + 64 * 1024) << "all strangers' unread data at its peak";
    EXPECT_LE(open * kData, kBudget);
    EXPECT_LT(open, std::size_t(kStrangers * kStreams)) << "no stream was reset";
    EXPECT_GE(open, std::size_t(kBudget / kData / 2)) << "the budget's room went unused";

    // The kept peer's streams, while the strangers hold what the budget lets them: all stay open with
    // all their data there, more in all than a stranger's own bound.
    static_assert(kStreams * kData > kOwnBound);
    auto device = makeHost();
    kept->push_back(device->id());
    ASSERT_TRUE(test::run(m_io, device->connect(limit(), AddrInfo { b->id(), quicOnly })));
    ASSERT_TRUE(runUntil([&] {
        auto theirs = quicOf(b, device->id());
        return b->peerstore().info(device->id()) && theirs && theirs->streamCount() == 0;
    }));
    std::vector<std::shared_ptr<MuxedStream>> own;
    for (int k = 0; k < kStreams; ++k) {
        auto s = test::run(m_io, device->newStream(limit(), b->id(), { kHold }));
        ASSERT_TRUE(s) << s.error().text;
        own.push_back(s.value());
        asio::co_spawn(m_io, [s = s.value(), &data]() -> asio::awaitable<void> { (void)co_await s->write(data); }, asio::detached);
    }
    EXPECT_TRUE(runUntil([&] {
        auto theirs = quicOf(b, device->id());
        return theirs && theirs->streamCount() == std::size_t(kStreams) && theirs->unreadBytes() == kStreams * kData;
    }));
    EXPECT_EQ(quicOf(device, b->id())->streamCount(), std::size_t(kStreams)) << "a stream of the kept peer was reset";
    EXPECT_TRUE(runUntil(settled)) << "the strangers' streams changed";
    device->close();
    for (auto &a : strangers)
        a->close();
    b->close();
}

// The other side finished the handshake but holds no connection to match (its dial had given up as the
// handshake went through): its QUIC endpoint keeps answering packets, and nothing ever answers a stream.
// The host closes such a connection once identify goes unanswered, and a stream meeting one fails within
// the negotiation bound rather than the caller's whole limit, the connection closed behind it.
// Strangers' QUIC connections: at most two come in from one address, so one stranger can't hold all
// eight; with the eight taken, a device that comes while the pairing window is open, or one this host
// dials, takes the slot of the oldest idle stranger, and any other newcomer is turned away.
TEST_F(QuicHosts, OneAddressHoldsFewStrangerSlotsAndAPairingDeviceAlwaysGetsOne)
{
    bool pairing = false;
    auto b = makeHost(nullptr, MuxerLimits { 16, kMuxerMaxBuffered, kMuxerQueueHighBytes, nullptr }, 0, nullptr, "127.0.0.1",
        [&pairing] { return pairing; });
    std::vector<Multiaddr> quicOnly;
    for (const auto &m : b->addrs())
        if (m.hasQuic())
            quicOnly.push_back(m);
    const auto strangersOf = [&] {
        std::size_t n = 0;
        for (const auto &c : b->network().conns())
            n += c.addrs.remote.hasQuic() ? 1 : 0;
        return n;
    };
    std::vector<std::shared_ptr<Host>> strangers;
    // Connects a stranger listening on `address`; whether b kept its connection once it settled.
    const auto arrive = [&](const std::string &address) {
        strangers.push_back(makeHost(nullptr, std::nullopt, 0, nullptr, address));
        auto &s = strangers.back();
        if (!test::run(m_io, s->connect(limit(), AddrInfo { b->id(), quicOnly })))
            return false;
        // Kept once both sides ran identify on it; turned away once the stranger's side has closed.
        runUntil([&] { return s->network().connsToPeer(b->id()).empty() || (b->peerstore().info(s->id()) && s->peerstore().info(b->id())); });
        runUntil([&] { return s->network().connsToPeer(b->id()).empty() || b->network().connsToPeer(s->id()).size() == 1; });
        return !b->network().connsToPeer(s->id()).empty() && !s->network().connsToPeer(b->id()).empty();
    };
    std::vector<bool> kept;
    for (int i = 0; i < 4; ++i)
        kept.push_back(arrive("127.0.0.1"));
    EXPECT_EQ(kept, (std::vector<bool> { true, true, false, false })) << "one address holds two";
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(arrive("127.0.0." + std::to_string(2 + i))) << i;
    EXPECT_EQ(strangersOf(), 8u);
    const PeerId oldest = strangers[0]->id();
    const PeerId second = strangers[1]->id();

    EXPECT_FALSE(arrive("127.0.0.9")) << "all eight taken and nobody pairing";
    EXPECT_FALSE(arrive("127.0.0.1")) << "its address at its bound and nobody pairing";
    EXPECT_EQ(strangersOf(), 8u);
    pairing = true;
    EXPECT_TRUE(arrive("127.0.0.1")) << "a device pairing from an address at its bound";
    EXPECT_TRUE(runUntil([&] { return b->network().connsToPeer(oldest).empty(); })) << "that address's oldest idle one gave way";
    EXPECT_EQ(strangersOf(), 8u);
    EXPECT_TRUE(arrive("127.0.0.10")) << "a device pairing";
    EXPECT_TRUE(runUntil([&] { return b->network().connsToPeer(second).empty(); })) << "the oldest idle stranger gave way";
    EXPECT_EQ(strangersOf(), 8u);
    pairing = false;
    strangers.push_back(makeHost(nullptr, std::nullopt, 0, nullptr, "127.0.0.11"));
    std::vector<Multiaddr> dialled;
    for (const auto &m : strangers.back()->addrs())
        if (m.hasQuic())
            dialled.push_back(m);
    ASSERT_TRUE(test::run(m_io, b->connect(limit(), AddrInfo { strangers.back()->id(), dialled })));
    EXPECT_EQ(b->network().connsToPeer(strangers.back()->id()).size(), 1u) << "a device this host dials";
    EXPECT_EQ(strangersOf(), 8u);
    for (auto &s : strangers)
        s->close();
    b->close();
}

TEST_F(QuicHosts, AConnectionThePeerDoesNotServeIsClosedAndNotKeptAsConnected)
{
    HostOptions options;
    options.identity = PrivateKey::generate().value();
    options.listenAddrs = { Multiaddr::parse("/ip4/127.0.0.1/tcp/0").value(),
        Multiaddr::parse("/ip4/127.0.0.1/udp/0/quic-v1").value() };
    options.identifyTimeout = std::chrono::seconds(1);
    options.negotiateTimeout = std::chrono::seconds(1);
    auto created = Host::create(m_io.get_executor(), options);
    ASSERT_TRUE(created) << created.error().text;
    auto a = created.value();
    QuicOptions quiet;
    quiet.identity = PrivateKey::generate().value();
    const PeerId quietId = PeerId::fromPublicKey(quiet.identity.publicKey());
    auto endpoint = QuicEndpoint::listen(m_io.get_executor(), Multiaddr::parse("/ip4/127.0.0.1/udp/0/quic-v1").value(), quiet);
    ASSERT_TRUE(endpoint) << endpoint.error().text;
    const Multiaddr at = endpoint.value()->localAddr();

    ASSERT_TRUE(test::run(m_io, a->connect(limit(), AddrInfo { quietId, { at } })));
    ASSERT_EQ(a->network().connsToPeer(quietId).size(), 1u);
    EXPECT_TRUE(runUntil([&] { return a->network().connsToPeer(quietId).empty(); }))
        << "a connection nobody serves was kept";
    EXPECT_NE(a->network().connectedness(quietId), Connectedness::Connected);

    const auto begun = std::chrono::steady_clock::now();
    auto s = test::run(m_io, a->newStream(Context::background().withTimeout(std::chrono::seconds(60)), quietId, { kEcho }));
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().text.find("failed to negotiate protocol"), std::string::npos) << s.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(50)) << "the caller's whole limit went by";
    EXPECT_TRUE(runUntil([&] { return a->network().connsToPeer(quietId).empty(); }));
    a->close();
    endpoint.value()->close();
}

// Which addresses a host counts as direct ones it could dial, and as concrete ones worth telling peers
// or dialling when punching (AutoNAT and hole punching tell only those): QUIC v1 only where the host
// has a QUIC socket of that family.
TEST_F(QuicHosts, QuicAddressesAreDirectOnlyWhereTheHostHasAQuicSocketOfTheirFamily)
{
    auto both = makeHost();
    HostOptions tcpOptions;
    tcpOptions.identity = PrivateKey::generate().value();
    tcpOptions.listenAddrs = { Multiaddr::parse("/ip4/127.0.0.1/tcp/0").value() };
    auto tcpOnly = Host::create(m_io.get_executor(), tcpOptions).value();
    struct Case {
        const char *addr;
        bool direct;   // on the host listening on TCP and QUIC (IPv4 only)
        bool concrete;
        bool directTcpOnly;
    };
    const Case cases[] = {
        { "/ip4/192.0.2.1/tcp/4001", true, true, true },
        { "/ip4/192.0.2.1/udp/4001/quic-v1", true, true, false },
        { "/ip4/192.0.2.1/udp/4001/quic-v1/p2p/12D3KooWGzBQg9Ef2bWgHn8xp9uLQvvHzQBv2z6cMh7v3jGGWZHr", true, true, false },
        { "/ip6/2001:db8::1/udp/4001/quic-v1", false, false, false },
        { "/ip4/192.0.2.1/udp/4001/quic", false, false, false },
        { "/ip4/192.0.2.1/udp/4001", false, false, false },
        { "/ip4/192.0.2.1/tcp/4001/ws", false, false, false },
        { "/ip4/0.0.0.0/udp/4001/quic-v1", true, false, false },
        { "/ip4/192.0.2.1/udp/0/quic-v1", true, false, false },
        { "/ip4/127.0.0.1/udp/4001/quic-v1", true, false, false },
        { "/ip4/192.0.2.1/tcp/4001/p2p/12D3KooWGzBQg9Ef2bWgHn8xp9uLQvvHzQBv2z6cMh7v3jGGWZHr/p2p-circuit", false, false, false },
    };
    for (const auto &c : cases) {
        const auto addr = Multiaddr::parse(c.addr);
        ASSERT_TRUE(addr) << c.addr;
        EXPECT_EQ(both->canDialDirect(addr.value()), c.direct) << c.addr;
        EXPECT_EQ(both->isConcreteDirectAddr(addr.value()), c.concrete) << c.addr;
        EXPECT_EQ(tcpOnly->canDialDirect(addr.value()), c.directTcpOnly) << c.addr;
    }
    both->close();
    tcpOnly->close();
}

} // namespace
