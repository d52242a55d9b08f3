#include "p2p/Security/Noise.h"

#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "p2p/Encoding/Protobuf.h"
#include "p2p/Security/NoiseHandshake.h"

using namespace ruzoda::p2p;
using test::MemoryPipe;

namespace
{

struct Pair {
    NoiseHandshake initiator { NoiseHandshake::Role::Initiator, X25519Key::generate().value() };
    NoiseHandshake responder { NoiseHandshake::Role::Responder, X25519Key::generate().value() };
};

TEST(NoiseHandshake, XxCompletesWithMatchingKeysAndHash)
{
    Pair p;
    auto m1 = p.initiator.writeMessage({});
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1.value().size(), 32u); // e only, empty payload in the clear
    ASSERT_TRUE(p.responder.readMessage(m1.value()));
    auto m2 = p.responder.writeMessage(toBytes("responder payload"));
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2.value().size(), 32u + 48u + 17u + 16u);
    auto payload2 = p.initiator.readMessage(m2.value());
    ASSERT_TRUE(payload2) << payload2.error().text;
    EXPECT_EQ(toString(payload2.value()), "responder payload");
    auto m3 = p.initiator.writeMessage(toBytes("initiator payload"));
    ASSERT_TRUE(m3);
    auto payload3 = p.responder.readMessage(m3.value());
    ASSERT_TRUE(payload3);
    EXPECT_EQ(toString(payload3.value()), "initiator payload");
    ASSERT_TRUE(p.initiator.finished() && p.responder.finished());
    EXPECT_EQ(p.initiator.handshakeHash(), p.responder.handshakeHash());

    auto [iSend, iReceive] = p.initiator.split();
    auto [rSend, rReceive] = p.responder.split();
    Bytes sealed, opened;
    ASSERT_TRUE(iSend.encrypt({}, toBytes("to responder"), sealed));
    ASSERT_TRUE(rReceive.decrypt({}, sealed, opened));
    EXPECT_EQ(toString(opened), "to responder");
    // Each direction has its own key: a frame cannot be replayed back to its sender.
    Bytes back;
    EXPECT_FALSE(iReceive.decrypt({}, sealed, back));
}

TEST(NoiseHandshake, TamperedMessagesFailToDecrypt)
{
    for (int flip : { 0, 40, 90 }) {
        SCOPED_TRACE(flip);
        Pair p;
        ASSERT_TRUE(p.responder.readMessage(p.initiator.writeMessage({}).value()));
        Bytes m2 = p.responder.writeMessage(toBytes("payload")).value();
        m2[flip] ^= 0x01;
        EXPECT_FALSE(p.initiator.readMessage(m2));
    }
    Pair p;
    EXPECT_FALSE(p.responder.writeMessage({})) << "the responder never writes first";
    EXPECT_FALSE(p.initiator.readMessage(Bytes(31, 0))) << "out of turn";
    ASSERT_TRUE(p.responder.readMessage(p.initiator.writeMessage({}).value()));
    EXPECT_FALSE(p.initiator.readMessage(Bytes(60, 0)));
}

TEST(NoisePayload, SkipsUnknownFieldsAndNeedsKeyAndSignature)
{
    ProtoWriter w;
    w.bytes(1, toBytes("key"));
    w.bytes(2, toBytes("sig"));
    ProtoWriter extensions;
    extensions.string(2, "/yamux/1.0.0");
    w.bytes(4, extensions.data());
    w.varint(9, 7);
    auto payload = Noise::decodePayload(w.data());
    ASSERT_TRUE(payload) << payload.error().text;
    EXPECT_EQ(toString(payload.value().identityKey), "key");
    EXPECT_EQ(toString(payload.value().identitySignature), "sig");
    ProtoWriter keyOnly;
    keyOnly.bytes(1, toBytes("key"));
    EXPECT_FALSE(Noise::decodePayload(keyOnly.data()));
    EXPECT_FALSE(Noise::decodePayload(toBytes("\x0a\x05k")));
}

class NoiseSession : public testing::Test
{
protected:
    asio::io_context m_io;
    PrivateKey m_dialerKey = PrivateKey::generate().value();
    PrivateKey m_listenerKey = PrivateKey::generate().value();

    using Secured = P2pResult<std::unique_ptr<NoiseConnection>>;
    std::pair<Secured, Secured> handshake(std::optional<PeerId> expected)
    {
        using namespace asio::experimental::awaitable_operators;
        auto [a, b] = MemoryPipe::make(m_io.get_executor());
        auto both = [&]() -> asio::awaitable<std::pair<Secured, Secured>> {
            auto [d, l] = co_await (Noise::secureOutbound(std::move(a), m_dialerKey, expected)
                && Noise::secureInbound(std::move(b), m_listenerKey));
            co_return std::pair(std::move(d), std::move(l));
        };
        return test::run(m_io, both());
    }
};

TEST_F(NoiseSession, EachSideLearnsTheOthersPeerIdAndTrafficFlows)
{
    const PeerId listenerId = PeerId::fromPublicKey(m_listenerKey.publicKey());
    auto [dialer, listener] = handshake(listenerId);
    ASSERT_TRUE(dialer) << dialer.error().text;
    ASSERT_TRUE(listener) << listener.error().text;
    EXPECT_EQ(dialer.value()->remotePeer(), listenerId);
    EXPECT_EQ(listener.value()->remotePeer(), PeerId::fromPublicKey(m_dialerKey.publicKey()));
    // A write larger than one frame arrives whole.
    Bytes big(200000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(test::run(m_io, dialer.value()->write(big)));
    auto got = test::run(m_io, readExact(*listener.value(), big.size()));
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value(), big);
}

TEST_F(NoiseSession, WrongExpectedPeerEndsTheHandshake)
{
    const PeerId someoneElse = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    auto [dialer, listener] = handshake(someoneElse);
    ASSERT_FALSE(dialer);
    EXPECT_NE(dialer.error().text.find("noise handshake: peer id mismatch: expected " + someoneElse.toString()),
        std::string::npos)
        << dialer.error().text;
    EXPECT_FALSE(listener);
}

} // namespace
