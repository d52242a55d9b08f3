// The DHT's message codec and routing table.
#include <gtest/gtest.h>

#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Encoding/Protobuf.h"
#include "p2p/Protocols/Kad/KadDht.h"
#include "p2p/Protocols/Kad/KadMessage.h"
#include "p2p/Protocols/Kad/KadRoutingTable.h"

using namespace ruzoda::p2p;

namespace
{

// Checks the message codec, the key derived from a name and the routing table in memory, with no
// network or process. Peer ids come from freshly generated keys, so they differ from run to run
// and the assertions hold for any ids rather than fixed ones. Malformed messages are built field
// by field with ProtoWriter and then given to KadMessage::decode.
PeerId newPeer()
{
    return PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
}

// For literals known to parse; there is no check before the value is taken.
Multiaddr addr(const char *text)
{
    return Multiaddr::parse(text).value();
}

TEST(KadMessage, RoundTripsPeersAndKey)
{
    KadMessage m;
    m.type = KadMessage::Type::GetProviders;
    m.key = KadDht::keyOfName("vlbridge1-X");
    m.closerPeers.push_back({ newPeer(), { addr("/ip4/192.0.2.1/tcp/4001") }, KadMessage::Connection::Connected });
    // Two addresses of different families show that a list survives in order. The connection is
    // left at its default, so it is compared on the closer peer alone.
    m.providerPeers.push_back({ newPeer(), { addr("/ip4/198.51.100.7/tcp/1"), addr("/ip6/::1/tcp/2") } });
    auto back = KadMessage::decode(m.encode());
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back.value().type, m.type);
    EXPECT_EQ(back.value().key, m.key);
    ASSERT_EQ(back.value().closerPeers.size(), 1u);
    EXPECT_EQ(back.value().closerPeers[0].id, m.closerPeers[0].id);
    EXPECT_EQ(back.value().closerPeers[0].addrs, m.closerPeers[0].addrs);
    EXPECT_EQ(back.value().closerPeers[0].connection, KadMessage::Connection::Connected);
    ASSERT_EQ(back.value().providerPeers.size(), 1u);
    EXPECT_EQ(back.value().providerPeers[0].addrs, m.providerPeers[0].addrs);
}

TEST(KadMessage, BadInput)
{
    struct Case {
        const char *name;
        Bytes data;
        bool decodes;
    };
    ProtoWriter unknownType;
    // Field 1 holds the message type, and 9 is not one the decoder accepts.
    unknownType.varint(1, 9);
    ProtoWriter truncated;
    truncated.bytes(2, Bytes(10, 1));
    Bytes cut = truncated.take();
    // The field is a tag byte, a length byte and 10 bytes of data. Cutting 3 leaves a length of 10
    // with just 7 bytes behind it.
    cut.resize(cut.size() - 3);
    const Case cases[] = {
        { "garbage", { 0xff, 0xff, 0xff, 0xff, 0x0f }, false },
        { "oversized", Bytes(KadMessage::kMaxMessage + 1, 0), false },
        { "unknown message type", unknownType.take(), false },
        { "truncated field", cut, false },
        { "empty: a PUT_VALUE without fields", {}, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<bool>(KadMessage::decode(c.data)), c.decodes);
    }
}

TEST(KadMessage, SkipsBadPeersAndBoundsTheRest)
{
    ProtoWriter badId;
    // This entry goes first in the message, so finding the good peer at index 0 shows it was
    // dropped without failing the whole decode.
    badId.bytes(1, Bytes { 0x99, 0x01, 0x00 });
    badId.bytes(2, addr("/ip4/192.0.2.1/tcp/1").bytes());
    ProtoWriter badAddr;
    const PeerId good = newPeer();
    badAddr.bytes(1, good.bytes());
    badAddr.bytes(2, Bytes { 0xee, 0xee });
    badAddr.bytes(2, addr("/ip4/192.0.2.2/tcp/2").bytes());
    // With these the peer carries 42 addresses, one unreadable, which is enough to run into the
    // per-peer limit.
    for (int i = 0; i < 40; ++i)
        badAddr.bytes(2, addr("/ip4/192.0.2.3/tcp/3").bytes());
    ProtoWriter message;
    message.varint(1, static_cast<std::uint32_t>(KadMessage::Type::FindNode));
    message.bytes(8, badId.data());
    // The same peer is repeated 5 times past the limit. The count expected below holds only if
    // decode cuts the list but does not merge duplicates.
    for (std::size_t i = 0; i < KadMessage::kMaxPeersPerAnswer + 5; ++i)
        message.bytes(8, badAddr.data());
    auto m = KadMessage::decode(message.data());
    ASSERT_TRUE(m) << m.error().text;
    ASSERT_EQ(m.value().closerPeers.size(), KadMessage::kMaxPeersPerAnswer);
    EXPECT_EQ(m.value().closerPeers[0].id, good);
    EXPECT_EQ(m.value().closerPeers[0].addrs.size(), KadMessage::kMaxAddrsPerPeer);
    // The unreadable address came before this one, so it was skipped and the order of the rest was
    // kept.
    EXPECT_EQ(m.value().closerPeers[0].addrs[0], addr("/ip4/192.0.2.2/tcp/2"));
}

TEST(KadDht, NameKeyIsTheRawCidsMultihash)
{
    const Bytes cid = KadDht::cidOfName("abc");
    const Bytes key = KadDht::keyOfName("abc");
    // Two prefix bytes, the hash code and the digest length 0x20 (32), then the 32-byte digest.
    // The CID puts its version and codec bytes in front, making 36.
    ASSERT_EQ(key.size(), 34u);
    EXPECT_EQ(key[0], 0x12);
    EXPECT_EQ(key[1], 0x20);
    // SHA-256("abc")
    EXPECT_EQ(toHex(BytesView(key).subspan(2)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(cid.size(), 36u);
    EXPECT_EQ(cid[0], 0x01);
    EXPECT_EQ(cid[1], 0x55);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), cid.begin() + 2));
}

TEST(KadRoutingTable, RefusesSelfKeepsFullBucketsAndSortsByDistance)
{
    const PeerId self = newPeer();
    KadRoutingTable table(self);
    EXPECT_FALSE(table.add(self));
    // Half of all ids share no first bit with this node: they land in one bucket, which fills at 20.
    std::size_t added = 0;
    std::size_t refused = 0;
    std::vector<PeerId> all;
    // About 100 of the 200 random ids compete for the 20 places of the first bucket, so refusals
    // are practically certain although the ids are random.
    for (int i = 0; i < 200; ++i) {
        const PeerId p = newPeer();
        if (table.add(p)) {
            ++added;
            all.push_back(p);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(table.size(), added);
    for (const auto &p : all)
        EXPECT_TRUE(table.contains(p));
    // A full bucket keeps what it held: adding a held peer again is no change.
    EXPECT_TRUE(table.add(all.front()));
    EXPECT_EQ(table.size(), added);

    // The target is a held peer's own key, at distance zero, so that peer must come first.
    const KadKey target = kadKeyOf(all.back());
    const auto near = table.closest(target, 5);
    ASSERT_EQ(near.size(), 5u);
    EXPECT_EQ(near.front(), all.back());
    // No entry may be closer to the target than the one before it, which is what sorted by
    // distance means.
    for (std::size_t i = 1; i < near.size(); ++i)
        EXPECT_FALSE(kadCloser(kadKeyOf(near[i]), kadKeyOf(near[i - 1]), target));

    // Removal must drop exactly one entry, even from a bucket that was full.
    table.remove(all.back());
    EXPECT_FALSE(table.contains(all.back()));
    EXPECT_EQ(table.size(), added - 1);
}

} // namespace
