// What QUIC endpoints of this stack hold for peers that never finish, never read or open too
// many streams: pending handshakes, inbound streams and unread data, each bounded.
#include "QuicTestSupport.h"

namespace ruzoda::p2p
{
namespace
{

using namespace quic_test;

// One Initial nobody finishes, sent by a peer of its own: with a table of one handshake, the next dial
// gets a Retry and shows its address.
std::unique_ptr<RawPeer> fillTableOfOne(asio::io_context &io, const Endpoint &listener, const Endpoint &capturer,
    const std::function<bool(const std::function<bool()> &)> &runUntil)
{
    RawPeer sink(io, listener->localEndpoint().address());
    const auto initials = captureInitials(io, capturer, sink, 1, runUntil);
    auto spoofed = std::make_unique<RawPeer>(io, listener->localEndpoint().address());
    if (initials.size() == 1)
        spoofed->send(listener->localEndpoint(), initials[0]);
    return spoofed;
}

// A dial under way; the test reads its outcome once it is done.
struct PendingDial {
    P2pResult<Conn> result = P2pResult<Conn>::failure(Error("not done"));
    bool done = false;
};

std::shared_ptr<PendingDial> startDial(asio::io_context &io, const Endpoint &from, const asio::ip::udp::endpoint &to, const PeerId &peer)
{
    auto dial = std::make_shared<PendingDial>();
    asio::co_spawn(
        io,
        [dial, from, to, peer]() -> asio::awaitable<void> {
            dial->result = co_await from->dial(to, peer);
            dial->done = true;
        },
        asio::detached);
    return dial;
}

// Handshakes under way are bounded: 8 from one address, 64 in all. A first packet past a bound is
// answered with a Retry, so sources that never answer it (spoofed ones) hold no more than the bounds,
// while a real client, which brings the Retry's token back, is let in meanwhile. The token is good
// only from the address and port it was given to, unchanged, and for its lifetime.
TEST_P(QuicTest, PendingHandshakesAreBoundedInAllAndPerAddress)
{
    const bool v4 = std::string(GetParam()).starts_with("/ip4");
    const auto tokenLifetime = std::chrono::seconds(3);
    auto b = endpoint(QuicOptions { .identity = PrivateKey::generate().value(),
        .retryTokenLifetime = tokenLifetime,
        .handshakeTimeout = std::chrono::seconds(5) });
    const std::size_t sources = v4 ? 10 : 1; // 127.0.0.2 to 127.0.0.11 are all this machine
    const std::size_t firstSends = 12;
    const std::size_t needed = firstSends + (sources - 1) * 8;
    RawPeer sink(m_io, b->localEndpoint().address());
    auto runUntilFn = [this](const std::function<bool()> &done) { return runUntil(done); };
    auto initials = captureInitials(m_io, endpoint(), sink, needed, runUntilFn);
    ASSERT_EQ(initials.size(), needed);

    std::vector<std::unique_ptr<RawPeer>> peers;
    std::size_t next = 0;
    const Bytes marker = strangerPacket(60, 11);
    for (std::size_t i = 0; i < sources; ++i) {
        const auto address = v4 ? asio::ip::make_address("127.0.0." + std::to_string(2 + i)) : b->localEndpoint().address();
        peers.push_back(std::make_unique<RawPeer>(m_io, address));
        RawPeer &peer = *peers.back();
        for (std::size_t n = 0; n < (i == 0 ? firstSends : 8); ++n)
            peer.send(b->localEndpoint(), initials[next++]);
        peer.send(b->localEndpoint(), marker);
        ASSERT_TRUE(runUntil([&] {
            return std::any_of(peer.received.begin(), peer.received.end(), [](const Bytes &r) { return isStatelessReset(r, 60); });
        }));
        if (i == 0) {
            EXPECT_EQ(b->pendingHandshakes(), 8u) << "one address";
            EXPECT_EQ(retriesIn(peer.received), firstSends - 8) << "Initials past the address's bound";
        }
    }
    EXPECT_EQ(b->pendingHandshakes(), v4 ? 64u : 8u);
    std::size_t retries = 0;
    for (const auto &peer : peers)
        retries += retriesIn(peer->received);
    EXPECT_EQ(retries, needed - (v4 ? 64u : 8u));

    // A real dial now (all pending in all, or from this address for ::1) gets a Retry and goes on.
    auto c = endpoint(QuicOptions { .identity = PrivateKey::generate().value(), .handshakeTimeout = std::chrono::seconds(3) });
    Relay relay(m_io, b->localEndpoint());
    auto [dialled, accepted] = connectThrough(c, b, relay);
    const auto dialledAt = std::chrono::steady_clock::now(); // the token was made before this
    ASSERT_TRUE(dialled && accepted);
    EXPECT_GE(retriesIn(relay.fromListener), 1u);
    EXPECT_EQ(b->pendingHandshakes(), v4 ? 64u : 8u) << "the spoofed ones still pending";
    EXPECT_EQ(b->validatedHandshakes(), 0u);
    expectEcho(dialled, accepted);
    ASSERT_FALSE(HasFatalFailure());

    // The Initial that brought the token back, sent again once that connection is gone: from another
    // port, with one byte of its token changed, and from its own port once the token is too old. Each
    // is refused at once with a small Initial (not a Retry: a client takes only one), and no handshake
    // starts.
    auto withToken = std::find_if(relay.fromDialler.begin(), relay.fromDialler.end(), hasToken);
    ASSERT_NE(withToken, relay.fromDialler.end()) << "the dialler never sent a token";
    const Bytes replayed = *withToken;
    dialled->close();
    ASSERT_TRUE(runUntil([&, &accepted = accepted] { return accepted->closed(); }));
    relay.forwarding = false;
    Bytes altered = replayed;
    const auto [tokenAt, tokenLength] = tokenSpan(altered);
    altered[tokenAt + tokenLength / 2] ^= 0x01;
    RawPeer thief(m_io, b->localEndpoint().address());
    struct Replay {
        const char *what;
        const Bytes &packet;
        bool fromThief;
        bool afterLifetime;
    };
    for (const Replay &r : { Replay { "from another port", replayed, true, false },
             Replay { "its token changed", altered, false, false }, Replay { "too old", replayed, false, true } }) {
        SCOPED_TRACE(r.what);
        if (r.afterLifetime) {
            ASSERT_TRUE(runUntil([&] { return std::chrono::steady_clock::now() > dialledAt + tokenLifetime; },
                tokenLifetime + std::chrono::seconds(5)));
        }
        std::vector<Bytes> &answers = r.fromThief ? thief.received : relay.fromListener;
        const std::size_t before = answers.size();
        if (r.fromThief)
            thief.send(b->localEndpoint(), r.packet);
        else
            relay.sendTowardsListener(r.packet);
        // A late packet of the closed connection may come first on a loaded machine: the answer is the
        // first Initial after the send.
        const auto answer = [&] {
            return std::find_if(answers.begin() + static_cast<std::ptrdiff_t>(before), answers.end(),
                [](const Bytes &packet) { return isInitial(packet); });
        };
        ASSERT_TRUE(runUntil([&] { return answer() != answers.end(); })) << answers.size() - before << " other packets";
        EXPECT_LT(answer()->size(), r.packet.size());
        EXPECT_EQ(b->validatedHandshakes(), 0u);
    }

    // Once the pending ones time out dials are taken without a Retry.
    EXPECT_TRUE(runUntil([&] { return b->pendingHandshakes() == 0; }, std::chrono::seconds(30))) << b->pendingHandshakes();
    Relay plain(m_io, b->localEndpoint());
    auto taken = connectThrough(endpoint(), b, plain);
    ASSERT_TRUE(taken.first && taken.second);
    EXPECT_TRUE(std::none_of(plain.fromDialler.begin(), plain.fromDialler.end(), hasToken));
    EXPECT_EQ(retriesIn(plain.fromListener), 0u);
}

// Clients that bring a Retry's token back once and then say nothing more fill the table of shown
// addresses (all of it over IPv4, from four addresses; one address's share of it over IPv6) while
// Initials nobody finishes fill the other. A real dial still connects: the oldest silent one gives it
// its slot. Silent ones end soon after, not at the handshake timeout, and a token that started a
// handshake starts no other.
TEST_P(QuicTest, SilentClientsThatShowedTheirAddressGiveWayToARealDial)
{
    const bool v4 = std::string(GetParam()).starts_with("/ip4");
    const auto silence = std::chrono::seconds(4);
    auto b = endpoint(QuicOptions { .identity = PrivateKey::generate().value(),
        .maxPendingHandshakes = 16,
        .maxPendingPerAddress = 4,
        .silentHandshakeLimit = silence,
        .handshakeTimeout = std::chrono::seconds(20) });
    const std::size_t sources = v4 ? 4 : 1;
    const auto sourceAddress = [&](std::size_t i, std::size_t base) {
        return v4 ? asio::ip::make_address("127.0.0." + std::to_string(base + i)) : b->localEndpoint().address();
    };
    RawPeer sink(m_io, b->localEndpoint().address());
    auto runUntilFn = [this](const std::function<bool()> &done) { return runUntil(done); };
    auto initials = captureInitials(m_io, endpoint(), sink, sources * 4, runUntilFn);
    ASSERT_EQ(initials.size(), sources * 4);
    std::vector<std::unique_ptr<RawPeer>> spoofed;
    for (std::size_t i = 0; i < sources; ++i) {
        spoofed.push_back(std::make_unique<RawPeer>(m_io, sourceAddress(i, 40)));
        for (std::size_t n = 0; n < 4; ++n)
            spoofed.back()->send(b->localEndpoint(), initials[i * 4 + n]);
    }
    ASSERT_TRUE(runUntil([&] { return b->pendingHandshakes() == sources * 4; }));

    // Real handshakes' first steps, each through a relay that goes quiet once the token went on.
    auto silentDialler = endpoint(QuicOptions { .identity = PrivateKey::generate().value(),
        .handshakeTimeout = std::chrono::seconds(30) });
    std::vector<std::unique_ptr<Relay>> quiet;
    for (std::size_t i = 0; i < sources; ++i) {
        for (std::size_t n = 0; n < 4; ++n) {
            quiet.push_back(std::make_unique<Relay>(m_io, b->localEndpoint(), sourceAddress(i, 50)));
            quiet.back()->silentAfterToken = true;
            asio::co_spawn(
                m_io, [&, to = quiet.back()->local()]() -> asio::awaitable<void> { co_await silentDialler->dial(to, b->localPeer()); },
                asio::detached);
        }
    }
    ASSERT_TRUE(runUntil([&] { return b->validatedHandshakes() == sources * 4; })) << b->validatedHandshakes();
    const auto filledAt = std::chrono::steady_clock::now();

    // A real dial from an address of its own (over IPv6 the same one) gets in while they are all there.
    ASSERT_TRUE(runUntil([&] { return std::chrono::steady_clock::now() > filledAt + silence / 4; }, silence));
    auto c = endpoint(QuicOptions { .identity = PrivateKey::generate().value(), .handshakeTimeout = std::chrono::seconds(3) });
    Relay relay(m_io, b->localEndpoint(), sourceAddress(0, 60));
    auto [dialled, accepted] = connectThrough(c, b, relay);
    ASSERT_TRUE(dialled && accepted) << "the real dial never got a slot";
    EXPECT_LT(std::chrono::steady_clock::now(), filledAt + silence) << "it only got in once they had ended";
    EXPECT_GE(retriesIn(relay.fromListener), 1u);
    EXPECT_EQ(b->validatedHandshakes(), sources * 4 - 1) << "one silent one gave way";
    expectEcho(dialled, accepted);
    ASSERT_FALSE(HasFatalFailure());

    // The silent ones end once silent past the limit; the Initials nobody finishes stay till their timeout.
    EXPECT_TRUE(runUntil([&] { return b->validatedHandshakes() == 0; }, silence + std::chrono::seconds(3)))
        << b->validatedHandshakes();
    EXPECT_LT(std::chrono::steady_clock::now(), filledAt + silence + std::chrono::seconds(3));
    EXPECT_EQ(b->pendingHandshakes(), sources * 4);

    // A token that started a handshake, brought again from its own address and port within its
    // lifetime, starts none.
    Relay &first = *quiet.front();
    auto withToken = std::find_if(first.fromDialler.begin(), first.fromDialler.end(), hasToken);
    ASSERT_NE(withToken, first.fromDialler.end());
    const std::size_t answersBefore = first.fromListener.size();
    first.sendTowardsListener(*withToken);
    const Bytes marker = strangerPacket(60, 12);
    first.sendTowardsListener(marker);
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(first.fromListener.begin() + static_cast<long>(answersBefore), first.fromListener.end(),
            [](const Bytes &r) { return isStatelessReset(r, 60); });
    }));
    EXPECT_EQ(b->validatedHandshakes(), 0u);
}

// A client that brought its token back and answered is not silent while its answer waits unread in the
// listener's socket, behind a backlog (a flood, a starved process) that keeps the listener from reading
// past the silence limit. Ended then, its client would wait for nothing till its handshake timeout: a
// token starts one handshake, and nothing routes the client's packets any more.
TEST_P(QuicTest, AClientWhoseAnswerWaitsUnreadBehindABacklogIsNotSilent)
{
    const auto silence = std::chrono::seconds(1);
    // The listener on an executor of its own, which the test can leave unrun while its socket fills.
    asio::io_context listenerIo;
    auto listened = QuicEndpoint::listen(listenerIo.get_executor(), listenAddr(),
        QuicOptions { .identity = PrivateKey::generate().value(), .maxPendingHandshakes = 1, .silentHandshakeLimit = silence });
    ASSERT_TRUE(listened.ok()) << listened.error().text;
    const Endpoint b = listened.value();
    struct Closer {
        Endpoint endpoint;
        ~Closer()
        {
            endpoint->close();
        }
    } closer { b };
    const auto runBoth = [&](const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        m_io.restart();
        listenerIo.restart();
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            m_io.run_one_for(std::chrono::milliseconds(1));
            listenerIo.run_one_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const auto spoofed = fillTableOfOne(m_io, b, endpoint(), [this](const std::function<bool()> &done) { return runUntil(done); });
    ASSERT_TRUE(runBoth([&] { return b->pendingHandshakes() == 1; }));

    auto c = endpoint(QuicOptions { .identity = PrivateKey::generate().value(), .handshakeTimeout = std::chrono::seconds(8) });
    Relay relay(m_io, b->localEndpoint());
    relay.holdAfterToken = true;
    const auto dial = startDial(m_io, c, relay.local(), b->localPeer());
    // The listener took the token and answered; the client's answer waits at the relay.
    ASSERT_TRUE(runBoth([&] { return b->validatedHandshakes() == 1 && !relay.held.empty(); }));
    const auto answeredAt = std::chrono::steady_clock::now();
    // The listener reads nothing for twice the limit, while its socket takes a flood and the answer
    // behind it.
    RawPeer flood(m_io, b->localEndpoint().address());
    for (std::uint64_t i = 0; i < 64; ++i)
        flood.send(b->localEndpoint(), strangerPacket(60, 100 + i));
    relay.release();
    ASSERT_TRUE(runUntil([&] { return std::chrono::steady_clock::now() >= answeredAt + silence * 2; }, silence * 3));
    ASSERT_TRUE(runBoth([&] { return dial->done; }));
    ASSERT_TRUE(dial->result.ok()) << dial->result.error().text;
    P2pResult<Conn> accepted = P2pResult<Conn>::failure(Error("not done"));
    bool acceptDone = false;
    asio::co_spawn(
        listenerIo,
        [&]() -> asio::awaitable<void> {
            accepted = co_await b->accept();
            acceptDone = true;
        },
        asio::detached);
    ASSERT_TRUE(runBoth([&] { return acceptDone; }));
    ASSERT_TRUE(accepted.ok()) << accepted.error().text;
    EXPECT_EQ(accepted.value()->remotePeer(), c->localPeer());
    EXPECT_GE(retriesIn(relay.fromListener), 1u);
    EXPECT_EQ(b->validatedHandshakes(), 0u);
    dial->result.value()->close();
    b->close();
    runBoth([&] { return accepted.value()->closed(); });
}

// A client that brought its token back and whose Handshake flight was lost on the way is not silent
// once an acknowledgement of its Handshake packets has come: only its key exchange yields the keys. Its
// handshake stays while the path loses its flight for longer than the silence limit, and ends well once
// the flight comes again.
TEST_P(QuicTest, AClientWhoseHandshakeFlightWasLostButWhoseAcknowledgementCameIsNotSilent)
{
    const auto silence = std::chrono::seconds(2);
    auto b = endpoint(QuicOptions { .identity = PrivateKey::generate().value(), .maxPendingHandshakes = 1, .silentHandshakeLimit = silence });
    const auto spoofed = fillTableOfOne(m_io, b, endpoint(), [this](const std::function<bool()> &done) { return runUntil(done); });
    ASSERT_TRUE(runUntil([&] { return b->pendingHandshakes() == 1; }));

    // A long path (the client's own retransmissions wait longer than the listener's) that loses the
    // client's large datagrams for twice the limit.
    auto c = endpoint(QuicOptions { .identity = PrivateKey::generate().value(), .handshakeTimeout = std::chrono::seconds(12) });
    Relay relay(m_io, b->localEndpoint());
    relay.delayFromListener = std::chrono::milliseconds(500);
    relay.loseLargeAfterToken = silence * 2;
    const auto dial = startDial(m_io, c, relay.local(), b->localPeer());
    ASSERT_TRUE(runUntil([&] { return b->validatedHandshakes() == 1; }));
    const auto tokenAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return std::chrono::steady_clock::now() >= tokenAt + silence * 2; }, silence * 3));
    EXPECT_EQ(b->validatedHandshakes(), 1u) << "the client was taken for silent";
    ASSERT_TRUE(runUntil([&] { return dial->done; }));
    ASSERT_TRUE(dial->result.ok()) << dial->result.error().text;
    auto accepted = test::run(m_io, b->accept());
    ASSERT_TRUE(accepted.ok()) << accepted.error().text;
    EXPECT_GE(retriesIn(relay.fromListener), 1u);
    const auto smallHandshake = [](const Bytes &d) { return d.size() <= Relay::kSmallDatagram && (d[0] & 0xb0) == 0xa0; };
    EXPECT_TRUE(std::any_of(relay.fromDialler.begin(), relay.fromDialler.end(), smallHandshake)) << "no acknowledgement came alone";
    expectEcho(dial->result.value(), accepted.value());
}

// At most 256 of the peer's streams are open at once on a connection; the 257th opens once one ends.
TEST_P(QuicTest, InboundStreamsAreBoundedPerConnection)
{
    auto [dialled, accepted] = connectedPair();
    ASSERT_TRUE(dialled && accepted);
    std::vector<Stream> inbound;
    asio::co_spawn(m_io, collectStreams(accepted, inbound), asio::detached);

    std::vector<Stream> outbound;
    bool lastOpened = false;
    asio::co_spawn(m_io, [&, dialled = dialled]() -> asio::awaitable<void> {
        for (int i = 0; i < 257; ++i) {
            auto s = co_await dialled->openStream();
            if (!s)
                co_return;
            // A stream exists for the peer once something is sent on it.
            co_await s.value()->write(toBytes("x"));
            outbound.push_back(s.value());
        }
        lastOpened = true;
    }, asio::detached);
    ASSERT_TRUE(runUntil([&] { return inbound.size() == 256 && outbound.size() == 256; }))
        << inbound.size() << " " << outbound.size();
    EXPECT_EQ(accepted->inboundStreams(), 256u);
    EXPECT_EQ(accepted->streamCount(), 256u);
    EXPECT_FALSE(lastOpened);
    // The listener ends one: the dialler may open one more.
    inbound.front()->reset();
    ASSERT_TRUE(runUntil([&] { return lastOpened && inbound.size() == 257; })) << inbound.size();
    EXPECT_EQ(accepted->inboundStreams(), 256u);
    EXPECT_FALSE(dialled->closed()) << dialled->closeReason();
}

// A listener that does not read holds at most the connection's window of unread data, however many
// streams the peer fills; reading lets the rest through.
TEST_P(QuicTest, UnreadDataIsBoundedPerConnection)
{
    auto [dialled, accepted] = connectedPair();
    ASSERT_TRUE(dialled && accepted);
    std::vector<Stream> inbound;
    asio::co_spawn(m_io, collectStreams(accepted, inbound), asio::detached);
    constexpr int kStreams = 200; // 200 windows of 256 KiB: more than the connection's 32 MiB
    int written = 0;
    for (int i = 0; i < kStreams; ++i)
        asio::co_spawn(m_io, [&, dialled = dialled]() -> asio::awaitable<void> {
            auto s = co_await dialled->openStream();
            if (!s)
                co_return;
            Bytes data(QuicConnection::kInitialStreamWindow, 0x5a);
            if ((co_await s.value()->write(data)).ok() && (co_await s.value()->closeWrite()).ok())
                ++written;
        }, asio::detached);
    std::uint64_t most = 0;
    auto track = [&, &accepted = accepted] {
        most = std::max(most, accepted->unreadBytes());
        return accepted->unreadBytes() == QuicConnection::kConnectionWindow;
    };
    ASSERT_TRUE(runUntil(track)) << accepted->unreadBytes();
    EXPECT_LE(most, QuicConnection::kConnectionWindow);

    // Reading everything lets every stream's data through.
    std::uint64_t read = 0;
    int ended = 0;
    auto drain = [&](Stream s) -> asio::awaitable<void> {
        std::vector<std::uint8_t> buffer(64 * 1024);
        while (true) {
            auto n = co_await s->readSome(buffer);
            if (!n) {
                ended += n.error().kind == Error::Kind::Eof;
                co_return;
            }
            read += n.value();
        }
    };
    std::size_t drained = 0;
    ASSERT_TRUE(runUntil(
        [&, &accepted = accepted] {
            for (; drained < inbound.size(); ++drained)
                asio::co_spawn(m_io, drain(inbound[drained]), asio::detached);
            most = std::max(most, accepted->unreadBytes());
            return ended == kStreams;
        },
        std::chrono::seconds(60)))
        << ended;
    EXPECT_EQ(read, std::uint64_t(kStreams) * QuicConnection::kInitialStreamWindow);
    EXPECT_LE(most, QuicConnection::kConnectionWindow);
    EXPECT_EQ(accepted->unreadBytes(), 0u);
    EXPECT_EQ(written, kStreams);
}

} // namespace
} // namespace ruzoda::p2p
