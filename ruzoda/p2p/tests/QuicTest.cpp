// QUIC endpoints of this stack against each other on the loopback addresses, port 0.
#include "QuicTestSupport.h"

namespace ruzoda::p2p
{
namespace
{

using namespace quic_test;

TEST_P(QuicTest, HandshakeNamesEachOthersPeerIds)
{
    auto a = endpoint();
    auto b = endpoint();
    auto both = connect(a, b);
    ASSERT_TRUE(both.ok()) << both.error().text;
    auto [dialled, accepted] = both.value();
    EXPECT_EQ(dialled->remotePeer(), b->localPeer());
    EXPECT_EQ(accepted->remotePeer(), a->localPeer());
    EXPECT_EQ(PeerId::fromPublicKey(dialled->remoteKey()), b->localPeer());
    EXPECT_EQ(PeerId::fromPublicKey(accepted->remoteKey()), a->localPeer());
    EXPECT_TRUE(dialled->outbound());
    EXPECT_FALSE(accepted->outbound());
    EXPECT_EQ(accepted->remoteEndpoint(), a->localEndpoint());
    EXPECT_EQ(b->pendingHandshakes(), 0u);

    dialled->close();
    EXPECT_TRUE(runUntil([&, &accepted = accepted] { return accepted->closed(); }));
    EXPECT_NE(accepted->closeReason().find("peer closed the connection"), std::string::npos) << accepted->closeReason();
}

// A certificate the checks refuse ends the handshake, on either side, with the check's reason.
TEST_P(QuicTest, BadCertificatesEndTheHandshakeWithAClearError)
{
    const std::time_t now = std::time(nullptr);
    struct Case {
        const char *name;
        TlsCertificate::Shape shape;
        const char *error;
    };
    const std::vector<Case> cases = {
        { "no extension", { .withExtension = false }, "no libp2p extension" },
        { "bad signature", { .corruptExtensionSignature = true }, "signature does not verify" },
        { "expired", { .notBefore = now - 7200, .notAfter = now - 60 }, "has expired" },
        { "unknown critical extension", { .extraCriticalOid = "1.3.6.1.4.1.99999.7" }, "unknown critical extension" },
    };
    for (const auto &c : cases) {
        for (const bool listenerIsBad : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (listenerIsBad ? ", listener's certificate" : ", dialler's certificate"));
            auto identity = PrivateKey::generate().value();
            auto bad = TlsCertificate::make(identity, c.shape).value();
            auto badEndpoint = endpoint(QuicOptions { .identity = identity, .certificate = bad });
            auto good = endpoint();
            auto dialler = listenerIsBad ? good : badEndpoint;
            auto listener = listenerIsBad ? badEndpoint : good;
            auto result = connect(dialler, listener);
            ASSERT_FALSE(result.ok());
            const std::string &text = result.error().text;
            EXPECT_NE(text.find("quic handshake"), std::string::npos) << text;
            // The side that checks says why; the other hears it in the peer's close.
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
            if (!listenerIsBad) {
                EXPECT_NE(text.find("TLS alert"), std::string::npos) << text;
            }
            EXPECT_TRUE(runUntil([&] { return listener->pendingHandshakes() == 0; })) << listener->pendingHandshakes();
        }
    }
}

TEST_P(QuicTest, ADialForAnotherPeerIdFails)
{
    auto a = endpoint();
    auto b = endpoint();
    const PeerId someoneElse = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    auto result = connect(a, b, someoneElse);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().text.find("peer id mismatch"), std::string::npos) << result.error().text;
    EXPECT_NE(result.error().text.find(someoneElse.toString()), std::string::npos) << result.error().text;
    // Nothing reached the listener's accept; a later dial still works.
    EXPECT_TRUE(runUntil([&] { return b->pendingHandshakes() == 0; }));
    auto again = connect(a, b);
    ASSERT_TRUE(again.ok()) << again.error().text;
}

// Eight streams negotiate the echo protocol and move 64 MiB each way in all; what comes back is what
// went out, by SHA-256, and the listener's FIN ends each.
TEST_P(QuicTest, EchoMovesMuchDataOnEightStreams)
{
    auto [dialled, accepted] = connectedPair();
    ASSERT_TRUE(dialled && accepted);
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);

    constexpr int kStreams = 8;
    std::vector<EchoOutcome> outcomes(kStreams);
    for (int i = 0; i < kStreams; ++i)
        asio::co_spawn(m_io, echoStream(dialled, i, outcomes[i]), asio::detached);
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const EchoOutcome &o) { return o.done; }); },
        std::chrono::seconds(240)));
    for (int i = 0; i < kStreams; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].error, "");
        EXPECT_EQ(outcomes[i].receivedBytes, kEchoPerStream);
        EXPECT_EQ(toHex(outcomes[i].received), toHex(outcomes[i].sent));
    }
    EXPECT_FALSE(dialled->closed()) << dialled->closeReason();
}

// Writes `sizes` in turn, handing every other buffer over to the stream and copying the rest, then ends
// the stream; "" or what failed.
asio::awaitable<std::string> handOverWriter(Stream stream, std::vector<std::size_t> sizes, Digest &sent, std::uint64_t &sentBytes)
{
    Sha256 hash;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Bytes data = randomBytes(sizes[i], i + 1);
        hash.update(data);
        sentBytes += data.size();
        P2pResult<void> w;
        if (i % 2 == 0)
            w = co_await stream->writeOwned(std::move(data));
        else
            w = co_await stream->write(data);
        if (!w)
            co_return "write: " + w.error().text;
    }
    sent = hash.final();
    if (auto c = co_await stream->closeWrite(); !c)
        co_return "closeWrite: " + c.error().text;
    co_return std::string();
}

asio::awaitable<void> handOverEcho(Conn connection, std::vector<std::size_t> sizes, EchoOutcome &out, std::uint64_t &sentBytes)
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
    auto ends = co_await (handOverWriter(stream, std::move(sizes), out.sent, sentBytes)
        && test::echoReader(stream, out.received, out.receivedBytes));
    out.error = std::get<0>(ends) + std::get<1>(ends);
    out.done = true;
}

// Buffers handed over to a stream arrive whole and in order among copied writes: from one byte to
// one chunk's size, and those a chunk or the send buffer cannot hold whole, which are copied in pieces.
TEST_P(QuicTest, HandedOverBuffersArriveWholeAndInOrderAmongCopiedWrites)
{
    auto [dialled, accepted] = connectedPair();
    ASSERT_TRUE(dialled && accepted);
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);
    const std::vector<std::size_t> sizes { 1, 1000, 256 * 1024, 64 * 1024, 256 * 1024 + 1, 7,
        QuicStream::kSendBuffer + 5, 3, 256 * 1024, 256 * 1024, 256 * 1024, 256 * 1024, 256 * 1024, 256 * 1024,
        256 * 1024, 256 * 1024, 256 * 1024, 256 * 1024, 100 };
    EchoOutcome outcome;
    std::uint64_t sentBytes = 0;
    asio::co_spawn(m_io, handOverEcho(dialled, sizes, outcome, sentBytes), asio::detached);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, std::chrono::seconds(120)));
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.receivedBytes, sentBytes);
    EXPECT_EQ(toHex(outcome.received), toHex(outcome.sent));
}

// Path MTU discovery raises the packets past QUIC's 1200-byte minimum where the path carries more (as
// loopback does): its probes need room beyond the size the path has shown so far.
TEST_P(QuicTest, PacketsGrowToWhatThePathCarries)
{
    auto [dialled, accepted] = connectedPair();
    ASSERT_TRUE(dialled && accepted);
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);
    EchoOutcome outcome;
    asio::co_spawn(m_io, echoStream(dialled, 0, outcome), asio::detached);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, std::chrono::seconds(120)));
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.receivedBytes, kEchoPerStream);
    EXPECT_GT(dialled->pathPacketSize(), 1200u);
    EXPECT_GT(accepted->pathPacketSize(), 1200u);
}

TEST_P(QuicTest, FinIsToldFromResetAndAnUnknownProtocolGetsNa)
{
    auto [dialled, accepted] = connectedPair();
    ASSERT_TRUE(dialled && accepted);
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);

    auto task = [&, &dialled = dialled]() -> asio::awaitable<std::string> {
        // FIN: the data, then the end of input.
        auto fin = (co_await dialled->openStream()).value();
        if (auto p = co_await Multistream::select(*fin, protocolList(kFin)); !p)
            co_return "select fin: " + p.error().text;
        auto all = co_await readToEnd(*fin, 1024);
        if (!all)
            co_return "fin read: " + all.error().text;
        if (toString(all.value()) != "hello")
            co_return "fin read: got " + toString(all.value());

        // An unknown protocol: the listener says "na" and the dialler gives up.
        auto unknown = (co_await dialled->openStream()).value();
        auto refused = co_await Multistream::select(*unknown, protocolList("/test/nope/1.0.0"));
        if (refused)
            co_return "unknown protocol taken";
        if (refused.error().text.find("protocols not supported: /test/nope/1.0.0") == std::string::npos)
            co_return "unknown protocol: " + refused.error().text;
        unknown->reset();

        // A reset: the listener's reads fail with a reset, not the end of input, and so do its writes.
        auto reset = (co_await dialled->openStream()).value();
        if (auto p = co_await Multistream::select(*reset, protocolList(kReset)); !p)
            co_return "select reset: " + p.error().text;
        co_await reset->write(toBytes("some bytes"));
        reset->reset();
        auto afterReset = co_await reset->readSome(std::span<std::uint8_t>());
        if (afterReset || afterReset.error().kind != Error::Kind::Reset)
            co_return std::string("own reads go on after reset");

        // And the same protocol ended with FIN reads as the end of input.
        auto ended = (co_await dialled->openStream()).value();
        if (auto p = co_await Multistream::select(*ended, protocolList(kReset)); !p)
            co_return "select reset 2: " + p.error().text;
        co_await ended->write(toBytes("some bytes"));
        co_await ended->closeWrite();
        co_return std::string();
    };
    EXPECT_EQ(test::run(m_io, task()), "");
    ASSERT_TRUE(runUntil([&] { return server.endings.size() == 2 && server.writeEndings.size() == 1; }))
        << server.endings.size() << " " << server.writeEndings.size();
    std::sort(server.endings.begin(), server.endings.end());
    EXPECT_EQ(server.endings, (std::vector<std::string> { "eof", "reset" }));
    EXPECT_EQ(server.writeEndings, (std::vector<std::string> { "reset" }));
    EXPECT_EQ(server.refusals, 1);
    EXPECT_FALSE(dialled->closed()) << dialled->closeReason();
}

// Datagrams that are no QUIC, or no QUIC for this endpoint, change nothing: an open connection goes on
// and new dials are taken.
TEST_P(QuicTest, GarbageAndOtherVersionsAreDroppedAndTheEndpointGoesOn)
{
    auto a = endpoint();
    auto b = endpoint();
    auto both = connect(a, b);
    ASSERT_TRUE(both.ok()) << both.error().text;
    auto [dialled, accepted] = both.value();
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);

    RawPeer raw(m_io, b->localEndpoint().address());
    const auto target = b->localEndpoint();
    std::size_t seed = 1;
    for (std::size_t size : { 0, 1, 5, 20, 40, 100, 1199, 1200, 1400, 9000 }) {
        Bytes junk = randomBytes(size, seed++);
        raw.send(target, junk);
        if (!junk.empty()) {
            junk[0] |= 0x80; // long header, random version and lengths
            raw.send(target, junk);
            junk[0] = 0xc0;
            if (junk.size() > 4)
                junk[1] = junk[2] = junk[3] = 0, junk[4] = 1; // version 1, the rest garbage
            raw.send(target, junk);
        }
    }
    // Random long headers of full size may name unknown versions and get version negotiation; the
    // rest gets nothing. The endpoint has read them all once its answer to a marker arrives.
    const Bytes marker = strangerPacket(60, 3);
    raw.send(target, marker);
    ASSERT_TRUE(runUntil([&] { return !raw.received.empty() && isStatelessReset(raw.received.back(), 60); }));

    // A version nobody speaks: version negotiation naming version 1, back to our connection ids ...
    RawPeer other(m_io, b->localEndpoint().address());
    const Bytes scid = randomBytes(8, 7);
    other.send(target, otherVersionPacket(1200, scid));
    // ... but not for a datagram too small to carry a first packet (the answer could amplify).
    other.send(target, otherVersionPacket(600, scid));
    other.send(target, marker);
    ASSERT_TRUE(runUntil([&] { return !other.received.empty() && isStatelessReset(other.received.back(), 60); }));
    std::size_t negotiations = 0;
    for (const Bytes &reply : other.received) {
        if (reply.size() < 7 || !(reply[0] & 0x80))
            continue;
        ++negotiations;
        EXPECT_EQ(Bytes(reply.begin() + 1, reply.begin() + 5), (Bytes { 0, 0, 0, 0 }));
        ASSERT_EQ(reply[5], scid.size());
        EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 6 + 8), scid);
        bool namesV1 = false;
        const std::size_t versions = 6 + 8 + 1 + reply[6 + 8];
        for (std::size_t i = versions; i + 4 <= reply.size(); i += 4)
            namesV1 |= reply[i] == 0 && reply[i + 1] == 0 && reply[i + 2] == 0 && reply[i + 3] == 1;
        EXPECT_TRUE(namesV1);
    }
    EXPECT_EQ(negotiations, 1u);

    // The established connection still carries data, and a new dial is taken.
    std::vector<EchoOutcome> outcome(1);
    asio::co_spawn(m_io, echoStream(dialled, 0, outcome[0], 256 * 1024), asio::detached);
    ASSERT_TRUE(runUntil([&] { return outcome[0].done; }));
    EXPECT_EQ(outcome[0].error, "");
    EXPECT_EQ(toHex(outcome[0].received), toHex(outcome[0].sent));
    auto c = endpoint();
    auto again = connect(c, b);
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_FALSE(dialled->closed()) << dialled->closeReason();
}

TEST_P(QuicTest, UnknownConnectionIdsGetAStatelessResetOrNothing)
{
    auto b = endpoint();
    RawPeer raw(m_io, b->localEndpoint().address());
    // Too short to be answered without the risk of two endpoints resetting each other for ever.
    raw.send(b->localEndpoint(), strangerPacket(30, 1));
    raw.send(b->localEndpoint(), strangerPacket(45, 2));
    raw.send(b->localEndpoint(), strangerPacket(1200, 3));
    ASSERT_TRUE(runUntil([&] { return raw.received.size() == 2; })) << raw.received.size();
    EXPECT_TRUE(isStatelessReset(raw.received[0], 45)) << raw.received[0].size();
    EXPECT_TRUE(isStatelessReset(raw.received[1], 1200)) << raw.received[1].size();
    EXPECT_LE(raw.received[1].size(), 64u);
}

// The ids of a connection that has ended are nobody's: a packet for one, right after that connection's
// own packets, draws a stateless reset.
TEST_P(QuicTest, AnEndedConnectionsIdGetsAStatelessReset)
{
    auto a = endpoint();
    auto b = endpoint();
    Relay relay(m_io, b->localEndpoint());
    auto [dialled, accepted] = connectThrough(a, b, relay);
    ASSERT_TRUE(dialled && accepted);
    const auto shortHeader = [&] {
        return std::find_if(relay.fromDialler.begin(), relay.fromDialler.end(),
            [](const Bytes &p) { return p.size() > 1 + QuicEndpoint::kCidLength && (p[0] & 0x80) == 0; });
    };
    ASSERT_TRUE(runUntil([&] { return shortHeader() != relay.fromDialler.end(); }));
    Bytes packet = strangerPacket(200, 4);
    std::copy_n(shortHeader()->begin() + 1, QuicEndpoint::kCidLength, packet.begin() + 1);
    accepted->close();
    RawPeer raw(m_io, b->localEndpoint().address());
    raw.send(b->localEndpoint(), packet);
    ASSERT_TRUE(runUntil([&] { return !raw.received.empty(); }));
    EXPECT_TRUE(isStatelessReset(raw.received[0], packet.size())) << raw.received[0].size();
}

// A hole-punching datagram leaves from the listen socket (where the NAT must open) and is shaped so that
// no endpoint answers it: another endpoint that gets it sends nothing back, and goes on taking dials.
TEST_P(QuicTest, APunchDatagramLeavesTheListenPortAndDrawsNoAnswer)
{
    auto a = endpoint();
    auto b = endpoint();
    RawPeer raw(m_io, b->localEndpoint().address());
    a->sendPunch(raw.local());
    a->sendPunch(raw.local());
    ASSERT_TRUE(runUntil([&] { return raw.received.size() == 2; })) << raw.received.size();
    EXPECT_EQ(raw.senders[0], a->localEndpoint());
    EXPECT_EQ(raw.received[0].size(), QuicEndpoint::kPunchSize);
    EXPECT_EQ(raw.received[0][0] & 0xc0, 0x40);
    EXPECT_NE(raw.received[0], raw.received[1]) << "the punching bytes are not random";
    // The punch, then a stranger's packet that does draw a reset: the only answer is that reset.
    const Bytes punch = raw.received[0];
    raw.received.clear();
    raw.send(b->localEndpoint(), punch);
    raw.send(b->localEndpoint(), strangerPacket(45, 7));
    ASSERT_TRUE(runUntil([&] { return !raw.received.empty(); }));
    EXPECT_TRUE(isStatelessReset(raw.received[0], 45)) << raw.received[0].size();
    auto both = connect(a, b);
    EXPECT_TRUE(both.ok()) << (both.ok() ? "" : both.error().text);
    EXPECT_EQ(raw.received.size(), 1u);
}

// A quiet connection is kept up by pings after 10 s; a dead link ends it on both sides within what ends a
// TCP connection's session (its keep-alive interval and timeout), not 15 s or more later.
TEST_P(QuicTest, KeepAliveHoldsAQuietConnectionAndADeadLinkTimesOut)
{
    auto a = endpoint();
    auto b = endpoint();
    Relay relay(m_io, b->localEndpoint());
    auto [dialled, accepted] = connectThrough(a, b, relay);
    ASSERT_TRUE(dialled && accepted);
    // A second connection loses its link at once, so that both idle periods run side by side.
    auto c = endpoint();
    auto d = endpoint();
    Relay deadRelay(m_io, d->localEndpoint());
    auto [deadDialled, deadAccepted] = connectThrough(c, d, deadRelay);
    ASSERT_TRUE(deadDialled && deadAccepted);
    deadRelay.forwarding = false;
    const auto cut = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> deadAfter;
    auto deadClosed = [&, &deadAccepted = deadAccepted, &deadDialled = deadDialled] {
        if (!deadAfter && deadDialled->closed() && deadAccepted->closed())
            deadAfter = std::chrono::steady_clock::now() - cut;
        return deadAfter.has_value();
    };

    // Longer than the idle timeout without a byte from either application.
    EXPECT_FALSE(runUntil(
        [&, &accepted = accepted, &dialled = dialled] {
            deadClosed();
            return dialled->closed() || accepted->closed();
        },
        QuicConnection::kIdleTimeout + std::chrono::seconds(5)))
        << dialled->closeReason() << " / " << accepted->closeReason();

    ASSERT_TRUE(runUntil(deadClosed,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(60) - (std::chrono::steady_clock::now() - cut))));
    EXPECT_GE(*deadAfter, QuicConnection::kIdleTimeout - QuicConnection::kKeepAlive);
    const MuxerTiming tcp;
    EXPECT_LE(*deadAfter, tcp.keepaliveInterval + tcp.keepaliveTimeout + std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(*deadAfter).count() << " ms";
    EXPECT_NE(deadDialled->closeReason().find("idle timeout"), std::string::npos) << deadDialled->closeReason();
    EXPECT_NE(deadAccepted->closeReason().find("idle timeout"), std::string::npos) << deadAccepted->closeReason();
}

// The dialler's address changes under the listener (a NAT rebinding): the new path is validated and
// the connection carries on there.
TEST_P(QuicTest, ARebindingPeerIsFollowedAfterPathValidation)
{
    auto a = endpoint();
    auto b = endpoint();
    Relay relay(m_io, b->localEndpoint());
    auto [dialled, accepted] = connectThrough(a, b, relay);
    ASSERT_TRUE(dialled && accepted);
    EXPECT_EQ(accepted->remoteEndpoint(), relay.towardsListener());
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);

    relay.rebind();
    std::vector<EchoOutcome> outcome(1);
    asio::co_spawn(m_io, echoStream(dialled, 0, outcome[0], 1024 * 1024), asio::detached);
    ASSERT_TRUE(runUntil([&] { return outcome[0].done; }));
    EXPECT_EQ(outcome[0].error, "");
    EXPECT_EQ(toHex(outcome[0].received), toHex(outcome[0].sent));
    EXPECT_TRUE(runUntil([&, &accepted = accepted] { return accepted->remoteEndpoint() == relay.towardsListener(); }))
        << accepted->remoteEndpoint() << " " << relay.towardsListener();
    EXPECT_FALSE(accepted->closed()) << accepted->closeReason();
}

// One sender's coalesced run may hold packets of several of its connections: each segment reaches the
// connection its own id names, not the one the run's first segment names.
TEST_P(QuicTest, EachSegmentOfACoalescedRunReachesItsOwnConnection)
{
    auto a = endpoint();
    auto b = endpoint();
    Relay relay(m_io, b->localEndpoint());
    std::vector<std::pair<Conn, Conn>> pairs { connectThrough(a, b, relay), connectThrough(a, b, relay) };
    ASSERT_TRUE(pairs[0].first && pairs[1].first);
    Server server;
    for (auto &[dialled, accepted] : pairs)
        asio::co_spawn(m_io, server.serve(accepted), asio::detached);
    // A first echo on each lets path MTU discovery end, so that its large probes are not what is paired.
    std::vector<EchoOutcome> warm(2);
    for (int i = 0; i < 2; ++i)
        asio::co_spawn(m_io, echoStream(pairs[i].first, i, warm[i], 64 * 1024), asio::detached);
    ASSERT_TRUE(runUntil([&] {
        return warm[0].done && warm[1].done && pairs[0].first->pathPacketSize() > 1200 && pairs[1].first->pathPacketSize() > 1200;
    }));
    ASSERT_EQ(warm[0].error + warm[1].error, "");

    // Each stream's data goes in one packet above 1000 bytes, both in one run.
    relay.pairFrom = 1000;
    std::vector<EchoOutcome> outcome(2);
    for (int i = 0; i < 2; ++i)
        asio::co_spawn(m_io, echoStream(pairs[i].first, 10 + i, outcome[i], 1100), asio::detached);
    EXPECT_TRUE(runUntil([&] { return outcome[0].done && outcome[1].done; }));
    EXPECT_EQ(relay.pairedRuns, 1u);
    for (const EchoOutcome &o : outcome) {
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(toHex(o.received), toHex(o.sent));
    }
}

// Nobody on the other side: the dial ends at its handshake timeout, and the endpoint (whose socket
// got the ICMP errors) goes on.
TEST_P(QuicTest, ADialToNobodyTimesOutAndTheEndpointGoesOn)
{
    auto a = endpoint(QuicOptions { .identity = PrivateKey::generate().value(), .handshakeTimeout = std::chrono::seconds(1) });
    asio::ip::udp::endpoint nobody;
    {
        RawPeer gone(m_io, a->localEndpoint().address());
        nobody = gone.local();
    }
    const PeerId someone = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    auto result = test::run(m_io, a->dial(nobody, someone));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().text.find("quic handshake"), std::string::npos) << result.error().text;
    EXPECT_EQ(a->connectionCount(), 0u);
    auto b = endpoint();
    auto both = connect(a, b);
    ASSERT_TRUE(both.ok()) << both.error().text;
}

INSTANTIATE_TEST_SUITE_P(Loopback, QuicTest, testing::Values("/ip4/127.0.0.1", "/ip6/::1"),
    [](const auto &info) { return std::string(info.index == 0 ? "Ipv4" : "Ipv6"); });

// What a shell command printed.
std::string commandOutput(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

class QuicLossTest : public QuicTest
{
};

// One UDP packet in twenty dropped at random (nftables in a namespace of the test's own; the kernel
// here has no netem): loss recovery still brings 64 MiB each way over eight streams, equal by
// SHA-256; the streams share the connection, none waits for the others to end.
TEST_P(QuicLossTest, FivePercentOfPacketsLostAndAllDataArrives)
{
    RUN_IN_FRESH_NETNS();
    ASSERT_EQ(std::system("nft 'add table inet loss; add chain inet loss out { type filter hook output priority 0; }; "
                          "add rule inet loss out meta l4proto udp numgen random mod 100 < 5 counter drop'"),
        0);
    // Each datagram its own message, so the rule drops single packets, not whole segmented runs;
    // the sends refused in the middle of a batch must not hold back the rest.
    auto options = [] { return QuicOptions { .identity = PrivateKey::generate().value(), .segmentationOffload = false }; };
    auto both = connect(endpoint(options()), endpoint(options()));
    ASSERT_TRUE(both.ok()) << both.error().text;
    auto [dialled, accepted] = both.value();
    Server server;
    asio::co_spawn(m_io, server.serve(accepted), asio::detached);
    constexpr int kStreams = 8;
    constexpr std::uint64_t kPerStream = 8 * 1024 * 1024;
    std::vector<EchoOutcome> outcomes(kStreams);
    for (int i = 0; i < kStreams; ++i)
        asio::co_spawn(m_io, echoStream(dialled, i, outcomes[i], kPerStream), asio::detached);
    // How far the slowest stream had come back when the first one ended.
    std::optional<std::uint64_t> slowestAtFirstEnd;
    ASSERT_TRUE(runUntil([&] {
        const auto done = [](const EchoOutcome &o) { return o.done; };
        if (!slowestAtFirstEnd && std::any_of(outcomes.begin(), outcomes.end(), done))
            slowestAtFirstEnd = std::min_element(outcomes.begin(), outcomes.end(), [](const auto &a, const auto &b) {
                return a.receivedBytes < b.receivedBytes;
            })->receivedBytes;
        return std::all_of(outcomes.begin(), outcomes.end(), done);
    }, std::chrono::seconds(250)));
    ASSERT_TRUE(slowestAtFirstEnd);
    EXPECT_GE(*slowestAtFirstEnd, kPerStream / 4);
    for (int i = 0; i < kStreams; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].error, "");
        EXPECT_EQ(outcomes[i].receivedBytes, kPerStream);
        EXPECT_EQ(toHex(outcomes[i].received), toHex(outcomes[i].sent));
    }
    EXPECT_FALSE(dialled->closed()) << dialled->closeReason();
    // The rule did drop packets: thousands of the transfer's.
    std::smatch m;
    const std::string listed = commandOutput("nft list table inet loss");
    ASSERT_TRUE(std::regex_search(listed, m, std::regex("packets ([0-9]+)"))) << listed;
    EXPECT_GT(std::stol(m[1].str()), 1000) << listed;
}

INSTANTIATE_TEST_SUITE_P(Namespace, QuicLossTest, testing::Values("/ip4/127.0.0.1"),
    [](const auto &) { return std::string("Ipv4"); });

} // namespace
} // namespace ruzoda::p2p
