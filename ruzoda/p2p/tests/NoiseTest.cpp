/*
 * Tests the Noise channel from the inside out: the XX handshake state machine, the payload that
 * carries the identity, the cipher state, and finally whole connections. The lower tests pass
 * messages between two objects by hand, which lets them change bytes or call out of turn. The
 * session tests run the outbound and inbound sides together over an in-memory pipe, then move data
 * through the resulting connections. Those check that the stream stays intact however writes and
 * reads are cut, and which pieces a reader can take over without a copy.
 */
#include "p2p/Security/Noise.h"

#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "p2p/Encoding/Protobuf.h"
#include "p2p/Security/NoiseCipherState.h"
#include "p2p/Security/NoiseConnection.h"
#include "p2p/Security/NoiseHandshake.h"

using namespace ruzoda::p2p;
using test::MemoryPipe;

namespace
{

// Both ends of one handshake with new static keys. The objects carry the handshake's progress, so
// each attempt needs its own Pair.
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
    // The ephemeral key is 32 bytes in the clear, the static key 32 plus a 16-byte tag, and the
    // payload 17 plus its own tag: 113 bytes in all.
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

    // split comes after both sides have finished. It yields the sending state first, so the
    // initiator's first state pairs with the responder's second.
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
    // With a 7-byte payload the message is 103 bytes long. Byte 0 lies in the ephemeral key, byte
    // 40 in the encrypted static key (32 to 79) and byte 90 in the payload's tag (87 to 102). The
    // ephemeral key has no tag of its own, but it feeds the key agreement and the hash, so a
    // change there shows up when the static key is decrypted.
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
    // The first message still goes through, so the two refused calls above did not advance either
    // side.
    ASSERT_TRUE(p.responder.readMessage(p.initiator.writeMessage({}).value()));
    // Even with an empty payload the second message needs 32 + 48 + 16 = 96 bytes, so 60 cannot
    // hold it.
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
    // Field 9 is the unknown one, and a varint, so the decoder has to skip it by its wire type and
    // not by a length.
    w.varint(9, 7);
    auto payload = Noise::decodePayload(w.data());
    ASSERT_TRUE(payload) << payload.error().text;
    EXPECT_EQ(toString(payload.value().identityKey), "key");
    EXPECT_EQ(toString(payload.value().identitySignature), "sig");
    ProtoWriter keyOnly;
    keyOnly.bytes(1, toBytes("key"));
    EXPECT_FALSE(Noise::decodePayload(keyOnly.data()));
    // Tag 0x0a is field 1 with a length, which promises 5 bytes where only one follows.
    EXPECT_FALSE(Noise::decodePayload(toBytes("\x0a\x05k")));
}

// A message decrypted in two parts, split anywhere, is the message; a changed byte in either part
// or in the tag fails it whole.
TEST(NoiseCipherState, DecryptsAcrossAnySplitAndRefusesATamperedMessage)
{
    const Bytes key(32, 0x42);
    Bytes plain(5000);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 13 + 1);
    // The splits cover nothing, one byte, both sides of 64 (the ChaCha20 block size), and the end
    // of the 5000-byte message. At 9000 the split lies past the end, so the whole message belongs
    // in the first buffer, which has room for just 5000 bytes.
    for (const std::size_t split : { std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64),
             std::size_t(65), std::size_t(4999), std::size_t(5000), std::size_t(9000) }) {
        SCOPED_TRACE(split);
        NoiseCipherState sender, receiver;
        sender.initializeKey(key);
        receiver.initializeKey(key);
        Bytes sealed;
        ASSERT_TRUE(sender.encrypt({}, plain, sealed));
        // encrypt appends to its output, so sealed now holds two messages of 5000 + 16 bytes. They
        // differ although the plaintext is the same, because the nonce moves on with each call.
        ASSERT_TRUE(sender.encrypt({}, plain, sealed));
        // A view into sealed, which must not change or move while first is in use.
        const BytesView first(sealed.data(), sealed.size() / 2);
        Bytes second(sealed.begin() + static_cast<long>(first.size()), sealed.end());
        Bytes out(plain.size(), 0), rest(plain.size(), 0);
        ASSERT_TRUE(receiver.decryptSplit({}, first, out.data(), split, rest.data()));
        const std::size_t head = std::min(split, plain.size());
        // decryptSplit writes the first split bytes to out and the remainder to the start of rest.
        // Joining them gives the message; at 5000 and 9000 there is nothing to copy.
        std::copy(rest.begin(), rest.begin() + static_cast<long>(plain.size() - head),
            out.begin() + static_cast<long>(head));
        EXPECT_EQ(out, plain);
        // The next message under the next nonce, tampered where the split falls and at its tag.
        for (const std::size_t at : { std::min(split, plain.size() - 1), second.size() - 1 }) {
            Bytes bad = second;
            bad[at] ^= 0x01;
            // A new state decrypts the first message to reach the second nonce. The failure that
            // follows then comes from the changed byte and not from a nonce out of step.
            NoiseCipherState copy;
            copy.initializeKey(key);
            ASSERT_TRUE(copy.decryptSplit({}, first, out.data(), split, rest.data()));
            EXPECT_FALSE(copy.decryptSplit({}, bad, out.data(), split, rest.data())) << at;
        }
        // The untouched second message opens under the original receiver, which shows that only
        // the flipped bit made the copies fail.
        ASSERT_TRUE(receiver.decryptSplit({}, second, out.data(), split, rest.data()));
    }
}

class NoiseSession : public testing::Test
{
protected:
    asio::io_context m_io;
    PrivateKey m_dialerKey = PrivateKey::generate().value();
    PrivateKey m_listenerKey = PrivateKey::generate().value();

    using Secured = P2pResult<std::unique_ptr<NoiseConnection>>;
    // Runs both sides at once, since each waits for the other's messages, and returns only when
    // both have ended. Only the dialler is given an expected peer; nullopt means it names none.
    // The pipe ends are moved into the connections.
    std::pair<Secured, Secured> handshake(std::optional<PeerId> expected)
    {
        using namespace asio::experimental::awaitable_operators;
        auto [a, b] = MemoryPipe::make(m_io.get_executor());
        // The init-captures give the lambda plain references to the two structured bindings. They
        // stay valid because run finishes before this function returns.
        auto both = [&, &a = a, &b = b]() -> asio::awaitable<std::pair<Secured, Secured>> {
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
    // Read back in pieces that fall short of a frame, match one, pass it and cross its end: the same
    // bytes in the same order, whatever part of each frame went straight to the reader.
    ASSERT_TRUE(test::run(m_io, dialer.value()->write(big)));
    // An empty write between the two must not reach the reader as data or as an end of stream.
    ASSERT_TRUE(test::run(m_io, dialer.value()->write({})));
    ASSERT_TRUE(test::run(m_io, dialer.value()->write(big)));
    Bytes pieces;
    const std::size_t sizes[] = { 1, 12, NoiseConnection::kMaxPlaintext, NoiseConnection::kMaxPlaintext + 1, 70000, 3 };
    for (std::size_t i = 0; pieces.size() < 2 * big.size(); ++i) {
        // The last buffer is cut to what is still due, so the loop does not ask for bytes that
        // were not written.
        Bytes buffer(std::min(sizes[i % std::size(sizes)], 2 * big.size() - pieces.size()));
        auto n = test::run(m_io, listener.value()->readSome(buffer));
        ASSERT_TRUE(n) << n.error().text;
        // readSome may fill less than the buffer, so only the n bytes it reports are kept.
        pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + static_cast<long>(n.value()));
    }
    Bytes both = big;
    both.insert(both.end(), big.begin(), big.end());
    EXPECT_EQ(pieces, both);
}

// Messages end where the writer's pieces end while they fit, so a reader taking the data piece by
// piece is handed a piece that filled the rest of a message without a copy; a piece past a message
// is cut, and the pieces must add up to the data.
TEST_F(NoiseSession, MessagesEndWherePiecesEndWhileTheyFit)
{
    auto [dialer, listener] = handshake(std::nullopt);
    ASSERT_TRUE(dialer && listener);
    // A header and its rest fill one message exactly.
    constexpr std::uint32_t kHeader = 12, kRest = NoiseConnection::kMaxPlaintext - kHeader;
    struct Case {
        std::vector<std::uint32_t> pieces;
        std::vector<bool> handedOver; // each piece: taken as decrypted, or read (copied)
    };
    // In the second row, 70000 bytes fill one message and spill into the next, where the 12-byte
    // header still fits but the rest does not. Reading the 70000 leaves just the header decrypted,
    // so it is handed over; the rest opens a message not yet decrypted and is read. In the third
    // row the pieces total only 324 bytes and each is copied, even the last. The 200000-byte piece
    // spans several messages and cannot be handed over whole.
    const Case cases[] = {
        { { kHeader, kRest, kHeader, kRest }, { false, true, false, true } },
        { { 70000, kHeader, kRest }, { false, true, false } },
        { { kHeader, 100, kHeader, 200 }, { false, false, false, false } },
        { { 200000 }, { false } },
    };
    // Runs on through all cases and wraps at 256, so bytes left over from an earlier case would
    // show up as a mismatch.
    std::uint8_t next = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pieces));
        Bytes data;
        for (const std::uint32_t piece : c.pieces)
            for (std::uint32_t i = 0; i < piece; ++i)
                data.push_back(next++);
        ASSERT_TRUE(test::run(m_io, dialer.value()->writePieces(data, c.pieces)));
        Bytes got;
        std::vector<bool> handedOver;
        for (const std::uint32_t piece : c.pieces) {
            // Asked first for each piece; an empty result leaves the bytes in the stream for
            // readExact.
            if (auto whole = listener.value()->takeBuffered(piece)) {
                handedOver.push_back(true);
                got.insert(got.end(), whole->begin(), whole->end());
                continue;
            }
            handedOver.push_back(false);
            auto read = test::run(m_io, readExact(*listener.value(), piece));
            ASSERT_TRUE(read) << read.error().text;
            got.insert(got.end(), read.value().begin(), read.value().end());
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(handedOver, c.handedOver);
    }
    const Bytes data(100, 1);
    // The sums are 60 and 120 for 100 bytes of data, one short and one over.
    const std::uint32_t tooShort[] = { 60 }, tooLong[] = { 60, 60 };
    EXPECT_FALSE(test::run(m_io, dialer.value()->writePieces(data, tooShort)));
    EXPECT_FALSE(test::run(m_io, dialer.value()->writePieces(data, tooLong)));
    // and a refused write leaves the stream as it was
    ASSERT_TRUE(test::run(m_io, dialer.value()->write(data)));
    auto after = test::run(m_io, readExact(*listener.value(), data.size()));
    ASSERT_TRUE(after) << after.error().text;
    EXPECT_EQ(after.value(), data);
}

TEST_F(NoiseSession, WrongExpectedPeerEndsTheHandshake)
{
    const PeerId someoneElse = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    auto [dialer, listener] = handshake(someoneElse);
    ASSERT_FALSE(dialer);
    // Searches for the text instead of comparing whole strings, so the message may go on after the
    // expected id.
    EXPECT_NE(dialer.error().text.find("noise handshake: peer id mismatch: expected " + someoneElse.toString()),
        std::string::npos)
        << dialer.error().text;
    // The listener must not be left with a session the dialler has rejected.
    EXPECT_FALSE(listener);
}

} // namespace
