/*
 * Checks that a multiaddr survives the trip from text to bytes and back, that broken input in
 * either form is refused, and that the queries on a parsed address answer correctly. Good
 * addresses sit in a table that drives one parameterized test. The other tests parse their own
 * literals, then split off the peer id, group addresses by peer, or classify them as loopback,
 * private or public. Results are unwrapped with value() once success is asserted or where the
 * literal is known to parse.
 */
#include "p2p/Multiaddr/Multiaddr.h"

#include <gtest/gtest.h>

using namespace ruzoda::p2p;

namespace
{

struct AddrCase {
    const char *name;
    const char *text;
    const char *binary; // hex
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of a raw byte dump of the struct.
    friend void PrintTo(const AddrCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Binary forms from the multiaddr specification's examples and codec table.
const AddrCase kAddrs[] = {
    { "ip4_tcp", "/ip4/127.0.0.1/tcp/4001", "047f000001060fa1" },
    { "ip4_udp_quic_v1", "/ip4/1.2.3.4/udp/443/quic-v1", "0401020304910201bbcd03" },
    { "ip4_udp_quic", "/ip4/1.2.3.4/udp/443/quic", "0401020304910201bbcc03" },
    { "ip6_tcp", "/ip6/::1/tcp/80", "2900000000000000000000000000000001060050" },
    { "ip6zone",
        "/ip6zone/eth0/ip6/fe80::1/tcp/1",
        "2a0465746830"
        "29fe800000000000000000000000000001060001" },
    { "dns4_ws", "/dns4/example.com/tcp/443/wss", "360b6578616d706c652e636f6d0601bbde03" },
    { "dns_ws", "/dns/example.com/tcp/80/ws", "350b6578616d706c652e636f6d060050dd03" },
    { "dns6", "/dns6/example.com/tcp/1", "370b6578616d706c652e636f6d060001" },
    { "dnsaddr_p2p",
        "/dnsaddr/bootstrap.libp2p.io/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq",
        "3813626f6f7473747261702e6c69627032702e696fa503260024080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf"
        "6010f0e42d474fce27e" },
    { "circuit",
        "/ip4/1.2.3.4/tcp/1/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq/p2p-circuit",
        "0401020304060001a503260024080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27ea202" },
};

class MultiaddrRoundTrip : public testing::TestWithParam<AddrCase>
{
};

// Text must come back character for character, so every table entry has to be in the form toString
// prints. For ip4_tcp, 04 is the ip4 code, 7f000001 the address, 06 the tcp code and 0fa1 port
// 4001. Codes above 127 are varints: 9102 is 0x11 + 2 * 128 = 273, udp.
TEST_P(MultiaddrRoundTrip, TextAndBinary)
{
    const auto &c = GetParam();
    auto parsed = Multiaddr::parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed.value().toString(), c.text);
    EXPECT_EQ(toHex(parsed.value().bytes()), c.binary);
    auto back = Multiaddr::fromBytes(parsed.value().bytes());
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back.value().toString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, MultiaddrRoundTrip, testing::ValuesIn(kAddrs), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(Multiaddr, RefusesUnknownAndMalformed)
{
    for (const char *bad : { "",
             "ip4/1.2.3.4",
             "/ip4/1.2.3",
             "/ip4/1.2.3.4/tcp",
             "/ip4/1.2.3.4/tcp/65536",
             "/ip4/1.2.3.4/tcp/-1",
             "/ip4/1.2.3.4/sctp/1",
             "/onion3/abc:80",
             "/p2p/notanid",
             "/ip6/1::2::3" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Multiaddr::parse(bad));
    }
    struct Bin {
        const char *name;
        Bytes bytes;
    };
    // Each entry breaks one rule of the binary form. 0x84 0x03 is the varint 4 + 3 * 128 = 388;
    // 0x84 0x00 is 4, ip4's code, spelled in two bytes where one is enough. The last entry is
    // framed correctly, but its name "a/b" would print as two path components and could not be
    // parsed back.
    const Bin bins[] = {
        { "unknown code", { 0x84, 0x03, 0x01 } },
        { "truncated ip4", { 0x04, 0x7f, 0x00 } },
        { "length past end", { 0x35, 0x05, 'a' } },
        { "non-minimal code", { 0x84, 0x00 } },
        { "bad peer id", { 0xa5, 0x03, 0x02, 0x55, 0x55 } },
        { "slash in a name", { 0x35, 0x03, 'a', '/', 'b', 0x06, 0x00, 0x01 } },
    };
    for (const auto &b : bins) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(Multiaddr::fromBytes(b.bytes));
    }
    auto unknown = Multiaddr::parse("/ip4/1.2.3.4/sctp/1");
    EXPECT_EQ(unknown.error().text, "unknown multiaddr protocol \"sctp\"");
}

TEST(Multiaddr, SplitsAndGroupsByPeer)
{
    const std::string a = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
    const std::string b = "QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N";
    auto addr = Multiaddr::parse("/ip4/10.0.0.1/tcp/5/p2p/" + a).value();
    auto [transport, id] = addr.splitPeer();
    EXPECT_EQ(transport.toString(), "/ip4/10.0.0.1/tcp/5");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->toString(), a);
    EXPECT_EQ(transport.withPeer(*id), addr);

    std::vector<Multiaddr> all;
    // The list needs elements of one type, so the entry without a concatenation is wrapped in
    // std::string.
    for (const std::string &t : { "/ip4/1.1.1.1/tcp/1/p2p/" + b,
             "/ip4/10.0.0.1/tcp/5/p2p/" + a,
             std::string("/ip4/2.2.2.2/tcp/2"),
             "/ip6/::1/tcp/6/p2p/" + a,
             "/p2p/" + b })
        all.push_back(Multiaddr::parse(t).value());
    // Five addresses give two groups, in order of first appearance: b comes first although a sorts
    // before it. The address without a peer id is left out, and the bare /p2p/ entry adds no
    // address to b's group, which keeps one.
    auto groups = AddrInfo::group(all);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id.toString(), b);
    ASSERT_EQ(groups[0].addrs.size(), 1u);
    EXPECT_EQ(groups[1].id.toString(), a);
    ASSERT_EQ(groups[1].addrs.size(), 2u);
    EXPECT_EQ(groups[1].addrs[1].toString(), "/ip6/::1/tcp/6");
}

// The flags are not complements: reserved ranges are neither private nor public, and the loopback
// rows are private as well.
struct ClassCase {
    const char *text;
    bool loopback;
    bool isPrivate;
    bool isPublic;
};

TEST(Multiaddr, ClassifiesAddresses)
{
    const ClassCase cases[] = {
        { "/ip4/127.0.0.1/tcp/1", true, true, false },
        { "/ip6/::1/tcp/1", true, true, false },
        { "/ip4/10.1.2.3/tcp/1", false, true, false },
        { "/ip4/100.64.0.1/tcp/1", false, true, false },
        { "/ip4/100.128.0.1/tcp/1", false, false, true },
        { "/ip4/172.16.0.1/tcp/1", false, true, false },
        { "/ip4/172.32.0.1/tcp/1", false, false, true },
        { "/ip4/192.168.1.1/tcp/1", false, true, false },
        { "/ip4/169.254.1.1/tcp/1", false, true, false },
        { "/ip4/192.0.2.1/tcp/1", false, false, false },
        { "/ip4/198.18.0.1/tcp/1", false, false, false },
        { "/ip4/224.0.0.251/udp/5353", false, false, false },
        { "/ip4/0.0.0.0/tcp/1", false, false, false },
        { "/ip4/8.8.8.8/udp/1/quic-v1", false, false, true },
        { "/ip6/fd00::1/tcp/1", false, true, false },
        { "/ip6/fe80::1/tcp/1", false, true, false },
        { "/ip6zone/en0/ip6/fe80::1/tcp/1", false, true, false },
        { "/ip6/2001:db8::1/tcp/1", false, false, false },
        { "/ip6/2a00:1450::1/tcp/1", false, false, true },
        { "/ip6/::ffff:8.8.8.8/tcp/1", false, false, true },
        { "/dns4/localhost/tcp/1", false, true, false },
        { "/dns/a.localhost/tcp/1", false, true, false },
        { "/dns/printer.local/tcp/1", false, false, false },
        { "/dns/example.com/tcp/1", false, false, true },
        { "/ip4/8.8.8.8/tcp/1/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq/p2p-circuit",
            false,
            false,
            true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto addr = Multiaddr::parse(c.text);
        ASSERT_TRUE(addr) << addr.error().text;
        EXPECT_EQ(addr.value().isLoopback(), c.loopback);
        EXPECT_EQ(addr.value().isPrivate(), c.isPrivate);
        EXPECT_EQ(addr.value().isPublic(), c.isPublic);
    }
    // Index 24 is the circuit row, the last one; a row inserted before it shifts the index.
    auto circuit = Multiaddr::parse(cases[24].text).value();
    EXPECT_TRUE(circuit.hasCircuit());
    EXPECT_TRUE(circuit.hasTcp());
    EXPECT_FALSE(circuit.hasQuic());
    EXPECT_TRUE(Multiaddr::parse("/ip4/1.2.3.4/udp/1/quic-v1").value().hasQuic());
    EXPECT_TRUE(Multiaddr::parse("/dns/a.b/tcp/1/wss").value().hasWebSocket());
}

} // namespace
