// QUIC endpoints of this stack against each other on the loopback addresses, port 0.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>

#include "AsyncTest.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"

namespace ruzoda::p2p
{
namespace
{

using Endpoint = std::shared_ptr<QuicEndpoint>;
using Conn = std::shared_ptr<QuicConnection>;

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

    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        m_io.restart();
        while (!done() && std::chrono::steady_clock::now() < deadline)
            m_io.run_one_for(std::chrono::milliseconds(10));
        return done();
    }
};

TEST_P(QuicTest, HandshakeNamesEachOthersPeerIds)
{
    auto a = endpoint();
    auto b = endpoint();
    auto both = connect(a, b);
    ASSERT_TRUE(both.ok()) << both.error().text;
    auto [dialled, accepted] = both.value();
    EXPECT_EQ(dialled->remotePeer(), b->localPeer());
    EXPECT_EQ(accepted->remotePeer(), a->localPeer());
    EXPECT_TRUE(dialled->outbound());
    EXPECT_FALSE(accepted->outbound());
    EXPECT_EQ(accepted->remoteEndpoint(), a->localEndpoint());
    EXPECT_EQ(b->pendingHandshakes(), 0u);

    dialled->close();
    EXPECT_TRUE(runUntil([&] { return accepted->closed(); }));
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
            if (!listenerIsBad)
                EXPECT_NE(text.find("TLS alert"), std::string::npos) << text;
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

INSTANTIATE_TEST_SUITE_P(Loopback, QuicTest, testing::Values("/ip4/127.0.0.1", "/ip6/::1"),
    [](const auto &info) { return std::string(info.index == 0 ? "Ipv4" : "Ipv6"); });

} // namespace
} // namespace ruzoda::p2p
