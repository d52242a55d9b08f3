// A connection the peer holds no match for: its QUIC endpoint finished the handshake and answers
// packets, but nothing ever answers a stream (its dial gave up as the handshake went through). Callers
// whose own limit is shorter than the negotiation bound must not keep meeting it.
#include "p2p/Host/Host.h"

#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"

using namespace ruzoda::p2p;
using namespace std::chrono_literals;

namespace
{

class SilentPeerConnections : public testing::Test
{
protected:
    static constexpr const char *kEcho = "/test/echo/1.0.0";
    asio::io_context m_io;

    std::shared_ptr<Host> makeHost(PrivateKey identity)
    {
        HostOptions options;
        options.identity = std::move(identity);
        options.listenAddrs = { Multiaddr::parse("/ip4/127.0.0.1/udp/0/quic-v1").value() };
        // Identify's own bound (which also closes a silent connection) stays out of the way.
        options.identifyTimeout = 120s;
        auto host = Host::create(m_io.get_executor(), options);
        EXPECT_TRUE(host) << host.error().text;
        return host.value();
    }
    bool runUntil(const std::function<bool()> &done)
    {
        m_io.restart();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < until)
            m_io.run_one_for(std::chrono::milliseconds(50));
        return done();
    }
    // A caller bounded well below the 30-s negotiation bound, as the daemon's clipboard and heartbeat are.
    P2pResult<std::shared_ptr<MuxedStream>> shortStream(Host &from, const PeerId &to)
    {
        return test::run(m_io, from.newStream(Context::background().withTimeout(7s), to, { kEcho }));
    }
    bool echoes(const std::shared_ptr<MuxedStream> &stream, const std::string &text)
    {
        const Bytes sent(text.begin(), text.end());
        auto back = test::run(m_io, [&]() -> asio::awaitable<P2pResult<Bytes>> {
            if (auto w = co_await stream->write(sent); !w)
                co_return failWith<Bytes>(w.error());
            co_await stream->closeWrite();
            co_return co_await readToEnd(*stream, 1024);
        }());
        return back && back.value() == sent;
    }
};

// Device B answers on an older connection; a newer one reaches an endpoint with B's identity that
// serves nothing. Streams go to the connection B answers on; with only the silent one left, a stream
// bounded by the caller closes it behind itself, and the next one dials B afresh.
TEST_F(SilentPeerConnections, StreamsAvoidAndThenCloseAConnectionThePeerNeverAnswersOn)
{
    auto a = makeHost(PrivateKey::generate().value());
    const PrivateKey bKey = PrivateKey::generate().value();
    auto b = makeHost(bKey);
    b->setStreamHandler(kEcho, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
        auto all = co_await readToEnd(*s, 1024);
        if (!all || !co_await s->write(all.value())) {
            s->reset();
            co_return;
        }
        co_await s->closeWrite();
    });
    QuicOptions quiet;
    quiet.identity = bKey;
    auto silent = QuicEndpoint::listen(m_io.get_executor(), Multiaddr::parse("/ip4/127.0.0.1/udp/0/quic-v1").value(), quiet);
    ASSERT_TRUE(silent) << silent.error().text;

    const Context limit = Context::background().withTimeout(10s);
    ASSERT_TRUE(test::run(m_io, a->connect(limit, AddrInfo { b->id(), b->addrs() })));
    ASSERT_TRUE(runUntil([&] { return a->peerstore().info(b->id()).has_value(); })) << "identify of B";
    const std::uint64_t answering = a->network().connsToPeer(b->id()).at(0).id;
    auto zombie = test::run(m_io, a->dialDirect(limit, b->id(), silent.value()->localAddr(), Direction::Outbound));
    ASSERT_TRUE(zombie) << zombie.error().text;
    ASSERT_EQ(a->network().connsToPeer(b->id()).size(), 2u);

    for (int round = 0; round < 3; ++round) {
        const auto begun = std::chrono::steady_clock::now();
        auto s = shortStream(*a, b->id());
        ASSERT_TRUE(s) << "round " << round << ": " << s.error().text;
        EXPECT_TRUE(echoes(s.value(), "round " + std::to_string(round)));
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << "round " << round;
    }

    // Only the silent connection left: the stream fails at the caller's limit and takes it along.
    a->network().closeConnection(answering);
    ASSERT_TRUE(runUntil([&] { return a->network().connsToPeer(b->id()).size() == 1; }));
    auto lost = shortStream(*a, b->id());
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().text.find("failed to negotiate protocol"), std::string::npos) << lost.error().text;
    EXPECT_TRUE(runUntil([&] { return a->network().connsToPeer(b->id()).empty(); }))
        << "the connection the peer never answered on is kept as connected";

    // B's own addresses are known from identify: the next stream dials it and works.
    auto again = shortStream(*a, b->id());
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_TRUE(echoes(again.value(), "after the silent connection"));
    a->close();
    b->close();
    silent.value()->close();
}

} // namespace
