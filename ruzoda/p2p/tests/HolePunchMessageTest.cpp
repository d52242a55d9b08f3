/*
 * Round-trips hole punch messages, then feeds the decoder hand-built protobuf in which field 1 is
 * the type and field 2, repeated, holds an address in binary form. A bad type or broken framing
 * fails the whole message, while an address that does not parse costs only itself.
 */
#include <gtest/gtest.h>

#include "p2p/Dcutr/HolePunchMessage.h"
#include "p2p/Encoding/Protobuf.h"

using namespace ruzoda::p2p;

namespace
{

Multiaddr addr(const char *text)
{
    return Multiaddr::parse(text).value();
}

TEST(HolePunchMessage, ConnectAndSyncRoundTrip)
{
    HolePunchMessage connect;
    connect.type = HolePunchMessage::Type::Connect;
    connect.addrs = { addr("/ip4/192.0.2.2/tcp/4001"), addr("/ip6/2001:db8::1/tcp/4002") };
    auto back = HolePunchMessage::decode(connect.encode());
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back.value().type, HolePunchMessage::Type::Connect);
    EXPECT_EQ(back.value().addrs, connect.addrs);

    HolePunchMessage sync;
    sync.type = HolePunchMessage::Type::Sync;
    auto syncBack = HolePunchMessage::decode(sync.encode());
    ASSERT_TRUE(syncBack);
    EXPECT_EQ(syncBack.value().type, HolePunchMessage::Type::Sync);
    EXPECT_TRUE(syncBack.value().addrs.empty());
}

struct BadCase {
    const char *name;
    Bytes bytes;
    const char *error;
};

TEST(HolePunchMessage, BadMessagesFail)
{
    ProtoWriter unknown;
    unknown.varint(1, 200);
    ProtoWriter untyped;
    untyped.bytes(2, addr("/ip4/192.0.2.2/tcp/1").bytes());
    // In the truncated case 0x12 is the tag of field 2 with a length, 0x09 promises nine bytes,
    // and only one follows.
    const std::vector<BadCase> cases = {
        { "unknown type", unknown.take(), "unknown type 200" },
        { "no type", untyped.take(), "without a type" },
        { "truncated field", Bytes { 0x12, 0x09, 0x04 }, "hole punch message" },
        { "empty", Bytes {}, "without a type" },
    };
    for (const auto &c : cases) {
        auto m = HolePunchMessage::decode(c.bytes);
        ASSERT_FALSE(m) << c.name;
        EXPECT_NE(m.error().text.find(c.error), std::string::npos) << c.name << ": " << m.error().text;
    }
}

TEST(HolePunchMessage, AddressesThatDoNotParseAreSkippedAndTheRestBounded)
{
    ProtoWriter w;
    w.varint(1, 100);
    w.bytes(2, Bytes { 0xff, 0xff, 0xff });
    // The loop must offer at least kMaxAddrs valid addresses, or the size check below cannot hold.
    for (int i = 0; i < 40; ++i)
        w.bytes(2, addr(("/ip4/192.0.2.2/tcp/" + std::to_string(1000 + i)).c_str()).bytes());
    auto m = HolePunchMessage::decode(w.take());
    ASSERT_TRUE(m) << m.error().text;
    ASSERT_EQ(m.value().addrs.size(), HolePunchMessage::kMaxAddrs);
    // Port 1000 in front shows that the unparsable entry left no gap and that the earliest
    // addresses are the ones kept.
    EXPECT_EQ(m.value().addrs.front(), addr("/ip4/192.0.2.2/tcp/1000"));
}

} // namespace
