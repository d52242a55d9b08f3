/*
 * Checks how a device's addresses become mDNS messages and how received messages become peers,
 * without a socket. Most tests take a fresh MdnsRecords from ours(), which speaks as kSelf, and
 * compare its query or response with fixed hex or with a message built by hand through rec(). The
 * reading side gets constructed messages, the device's own response after encode and decode, and a
 * fixed response in hex. The reader's own id matters throughout, because peersIn leaves out
 * entries that name it.
 */
#include "p2p/Discovery/MdnsRecords.h"

#include <set>

#include <gtest/gtest.h>

#include "TestBytes.h"

using namespace ruzoda::p2p;
using ruzoda::p2p::test::hex;
using Type = DnsMessage::Type;

namespace
{

constexpr const char *kService = "_velmora-bridge._udp.local";
constexpr const char *kName = "k3mzq8r0vwy2c5h7n1p4t6b9d0f2g4j6l8";
constexpr const char *kSelf = "12D3KooWLdTq4PiPJ93LBhCPRyhsZeqishNk7FGLGR6FfstVc2JV";
constexpr const char *kOther = "12D3KooWAVp3SzmhbLS6ZH7qb5o1AGhn5UMxawSRGciwz4stZqHb";
constexpr const char *kThird = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";

PeerId id(const char *text)
{
    return PeerId::parse(text).value();
}

// A bad text is reported with its content and gives an empty address, so the test goes on to its
// other checks. ASSERT_TRUE can't be used here, as it needs a function that returns void.
Multiaddr addr(const std::string &text)
{
    auto a = Multiaddr::parse(text);
    EXPECT_TRUE(a) << text;
    return a ? a.value() : Multiaddr();
}

MdnsRecords ours()
{
    return MdnsRecords(kService, kName, id(kSelf));
}

std::string instance()
{
    return std::string(kName) + "." + kService;
}

// The TTL of 120 seconds is what response() is expected to put on its records. Callers pass flush
// as false for PTR, since many devices share the service name and a flush would drop the others'
// entries, and true for records that belong to one device alone.
DnsMessage::Record rec(std::string name, Type type, bool flush)
{
    DnsMessage::Record r;
    r.name = std::move(name);
    r.type = type;
    r.cacheFlush = flush;
    r.ttl = 120;
    return r;
}

TEST(MdnsRecords, ServiceDomainFromATag)
{
    struct Case {
        const char *in;
        const char *out; // empty: refused
    };
    // A bare tag gets the underscore and both suffixes, a name with its protocol gets only .local,
    // and a full name stays as it is. The last input has 64 characters, one more than a DNS label
    // can hold even before the underscore is added, and a..b has an empty label in the middle.
    const Case cases[] = {
        { "velmora-bridge", "_velmora-bridge._udp.local" },
        { "_p2p._udp", "_p2p._udp.local" },
        { "_p2p._udp.local", "_p2p._udp.local" },
        { "_http._tcp", "_http._tcp.local" },
        { "", "" },
        { "a..b", "" },
        { "0123456789012345678901234567890123456789012345678901234567890123", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        auto name = MdnsRecords::serviceDomain(c.in);
        if (*c.out == 0) {
            EXPECT_FALSE(name);
        } else {
            ASSERT_TRUE(name) << name.error().text;
            EXPECT_EQ(name.value(), c.out);
        }
    }
}

TEST(MdnsRecords, PeerNamesAreRandomLabelsOf32To63Characters)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto name = MdnsRecords::randomPeerName();
        EXPECT_GE(name.size(), 32u);
        EXPECT_LE(name.size(), 63u);
        // Only lower-case letters and digits: a dot would split the name into two labels once the
        // service domain is appended.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << name;
        seen.insert(name);
    }
    // A set drops repeats, so 50 entries mean that no name came twice.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(MdnsRecords, AnnouncesOnlyAddressesOthersCanReach)
{
    struct Case {
        const char *addr;
        bool announced;
    };
    // Private, public and zoned link-local addresses are announced; loopback, unspecified, DNS and
    // relayed ones are not. The relayed one starts with an ordinary IPv4 address, so a check of
    // the first component alone would let it through.
    const Case cases[] = {
        { "/ip4/10.77.0.1/tcp/4001", true },
        { "/ip4/192.168.1.20/tcp/4001", true },
        { "/ip4/8.8.8.8/tcp/4001", true },
        { "/ip6/fd77::1/tcp/4001", true },
        { "/ip6zone/eth0/ip6/fe80::1/tcp/4001", true },
        { "/ip4/127.0.0.1/tcp/4001", false },
        { "/ip6/::1/tcp/4001", false },
        { "/ip4/0.0.0.0/tcp/4001", false },
        { "/ip6/::/tcp/4001", false },
        { "/dns4/example.com/tcp/4001", false },
        { "/ip4/1.2.3.4/tcp/1/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq/p2p-circuit", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(MdnsRecords::announceable(addr(c.addr)), c.announced);
    }
}

TEST(MdnsRecords, QueryIsOnePtrQuestionForTheService)
{
    const auto wire = ours().query().encode();
    ASSERT_TRUE(wire);
    // As the js discovery module sends it.
    EXPECT_EQ(toHex(wire.value()),
        "0000000000010000000000000f5f76656c6d6f72612d627269646765045f756470056c6f63616c00000c0001");
}

TEST(MdnsRecords, ResponseCarriesPtrTxtSrvAndAddresses)
{
    const std::string self = kSelf;
    // Eight addresses go in and three come out. Two loopback addresses, the unspecified one and
    // the relayed one are dropped, and the sixth equals the first once the device's own id is
    // appended, so it is not told twice.
    const auto response = ours().response({ addr("/ip4/10.77.0.1/tcp/4001"),
        addr("/ip4/127.0.0.1/tcp/4001"),
        addr("/ip4/0.0.0.0/tcp/4001"),
        addr("/ip6/::1/tcp/4001"),
        addr("/ip6/fd77::1/tcp/4002"),
        addr("/ip4/10.77.0.1/tcp/4001/p2p/" + self),
        addr("/ip4/10.77.0.1/tcp/4002"),
        addr("/ip4/1.2.3.4/tcp/1/p2p/" + std::string(kThird) + "/p2p-circuit") });
    ASSERT_TRUE(response);

    // Built in the exact order of the response, because the comparison below covers the whole
    // message: PTR alone in the answers, then TXT, SRV, A and AAAA in the additionals.
    DnsMessage expected;
    expected.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    auto ptr = rec(kService, Type::Ptr, false);
    ptr.target = instance();
    expected.answers.push_back(ptr);
    auto txt = rec(instance(), Type::Txt, true);
    txt.texts = { "dnsaddr=/ip4/10.77.0.1/tcp/4001/p2p/" + self,
        "dnsaddr=/ip6/fd77::1/tcp/4002/p2p/" + self,
        "dnsaddr=/ip4/10.77.0.1/tcp/4002/p2p/" + self };
    expected.additionals.push_back(txt);
    // One SRV for each different port, not for each address: three addresses on ports 4001, 4002
    // and 4002 give two records.
    for (std::uint16_t port : { 4001, 4002 }) {
        auto srv = rec(instance(), Type::Srv, true);
        srv.port = port;
        srv.target = std::string(kName) + ".local";
        expected.additionals.push_back(srv);
    }
    auto a = rec(std::string(kName) + ".local", Type::A, true);
    a.address = { 10, 77, 0, 1 };
    expected.additionals.push_back(a);
    auto aaaa = rec(std::string(kName) + ".local", Type::Aaaa, true);
    aaaa.address = hex("fd770000000000000000000000000001");
    expected.additionals.push_back(aaaa);
    EXPECT_EQ(*response, expected);

    // What another peer reads from it, after the wire; this peer reads nothing from its own.
    auto wire = response->encode();
    ASSERT_TRUE(wire);
    auto decoded = DnsMessage::decode(wire.value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), expected);
    // The reader has to be another device: with kSelf as its id the result would be empty, as the
    // last check of this test shows.
    const auto found = MdnsRecords(kService, "someoneelse", id(kOther)).peersIn(decoded.value());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id(kSelf));
    // The /p2p/ ending is gone from the addresses, since the id is handed over separately.
    EXPECT_EQ(found[0].addrs,
        (std::vector<Multiaddr> {
            addr("/ip4/10.77.0.1/tcp/4001"), addr("/ip6/fd77::1/tcp/4002"), addr("/ip4/10.77.0.1/tcp/4002") }));
    EXPECT_TRUE(ours().peersIn(decoded.value()).empty());
}

TEST(MdnsRecords, NoResponseWithoutAnAddressWorthTelling)
{
    // An empty list and a list with nothing announceable end the same way: there is no message at
    // all, not one with an empty TXT record.
    EXPECT_FALSE(ours().response({}));
    EXPECT_FALSE(ours().response({ addr("/ip4/127.0.0.1/tcp/1"), addr("/ip4/0.0.0.0/tcp/1"), addr("/ip6/::1/tcp/1") }));
}

TEST(MdnsRecords, ManyAddressesAreCutToFitOnePacket)
{
    // Each TXT entry takes 120 bytes with its length byte, so all 200 would need 24000. The last
    // group runs from 1001 to 1200, which keeps the addresses distinct and equally long.
    std::vector<Multiaddr> addrs;
    for (int i = 1; i <= 200; ++i)
        addrs.push_back(addr("/ip6/fd77:1234:5678:9abc:def0:1234:5678:" + std::to_string(1000 + i) + "/tcp/40001"));
    const auto response = ours().response(addrs);
    ASSERT_TRUE(response);
    auto wire = response->encode();
    ASSERT_TRUE(wire) << wire.error().text;
    EXPECT_LE(wire.value().size(), DnsMessage::kMaxSize);
    // The TXT record comes first in the additionals, ahead of SRV and the address records.
    const auto &texts = response->additionals[0].texts;
    ASSERT_GT(texts.size(), 10u);
    ASSERT_LT(texts.size(), 200u);
    EXPECT_EQ(texts.front(), "dnsaddr=" + addrs.front().withPeer(id(kSelf)).toString());
    // The cut is made at the end of the list: if 70 entries fit, the last one has to be addrs[69].
    // The order of the addresses therefore decides which are told.
    EXPECT_EQ(texts.back(), "dnsaddr=" + addrs[texts.size() - 1].withPeer(id(kSelf)).toString());
}

TEST(MdnsRecords, AnswersQueriesForTheServiceItsInstanceOrHost)
{
    struct Case {
        const char *name;
        std::string question;
        Type type;
        std::uint16_t qclass;
        bool response;
        bool asks;
    };
    // Names match without regard to case, and class 255 (any) counts like class 1 (IN), while
    // class 3 does not. The last case repeats a good question in a message flagged as a response,
    // which must not be answered.
    const Case cases[] = {
        { "service_ptr", kService, Type::Ptr, 1, false, true },
        { "service_other_case", "_Velmora-Bridge._UDP.local", Type::Ptr, 1, false, true },
        { "service_any_class", kService, Type::Ptr, 255, false, true },
        { "instance_txt", instance(), Type::Txt, 1, false, true },
        { "host_a", std::string(kName) + ".local", Type::A, 1, false, true },
        { "other_service", "_p2p._udp.local", Type::Ptr, 1, false, false },
        { "chaos_class", kService, Type::Ptr, 3, false, false },
        { "a_response", kService, Type::Ptr, 1, true, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DnsMessage m;
        m.flags = c.response ? DnsMessage::kFlagResponse : 0;
        // A question for somebody else comes first, so a check that stops at the first question
        // would miss ours.
        m.questions.push_back({ "other.local", Type::A });
        m.questions.push_back({ c.question, c.type, c.qclass });
        EXPECT_EQ(ours().asksForUs(m), c.asks);
    }
}

struct FoundCase {
    const char *name;
    std::vector<std::string> texts; // in one TXT record of the instance the PTR names
    // Each peer's id text with its addresses, in the order peersIn has to return them; empty when
    // no peer may come out.
    std::vector<std::pair<const char *, std::vector<const char *>>> found;
    friend void PrintTo(const FoundCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

std::string at(const char *transport, const char *peer)
{
    return std::string("dnsaddr=") + transport + "/p2p/" + peer;
}

const std::vector<FoundCase> &foundCases()
{
    // In two_peers_in_order the entries name kThird, kOther and kThird again: two peers come out,
    // in the order of first mention, and the third entry joins kThird's addresses. In
    // other_keys_skipped the entry with an x in front shows that the key has to match from its
    // first character.
    static const std::vector<FoundCase> cases = {
        { "one_peer_two_addresses",
            { at("/ip4/10.0.0.2/tcp/1", kOther), at("/ip6/fd00::2/tcp/2", kOther) },
            { { kOther, { "/ip4/10.0.0.2/tcp/1", "/ip6/fd00::2/tcp/2" } } } },
        { "unparsable_skipped",
            { "dnsaddr=/ip4/10.0.0.300/tcp/1/p2p/x", "dnsaddr=garbage", at("/ip4/10.0.0.2/tcp/1", kOther) },
            { { kOther, { "/ip4/10.0.0.2/tcp/1" } } } },
        { "without_peer_id_skipped", { "dnsaddr=/ip4/10.0.0.2/tcp/1" }, {} },
        { "only_a_peer_id_skipped", { std::string("dnsaddr=/p2p/") + kOther }, {} },
        { "this_device_skipped",
            { at("/ip4/10.0.0.1/tcp/1", kSelf), at("/ip4/10.0.0.2/tcp/1", kOther) },
            { { kOther, { "/ip4/10.0.0.2/tcp/1" } } } },
        { "other_keys_skipped", { "foo=bar", "dnsaddr=", "dnsaddr", std::string("x") + at("/ip4/1.1.1.1/tcp/1", kOther) }, {} },
        { "key_without_case", { std::string("DNSADDR=/ip4/10.0.0.2/tcp/1/p2p/") + kOther }, { { kOther, { "/ip4/10.0.0.2/tcp/1" } } } },
        { "two_peers_in_order",
            { at("/ip4/10.0.0.3/tcp/3", kThird), at("/ip4/10.0.0.2/tcp/2", kOther), at("/ip4/10.0.0.3/tcp/4", kThird) },
            { { kThird, { "/ip4/10.0.0.3/tcp/3", "/ip4/10.0.0.3/tcp/4" } }, { kOther, { "/ip4/10.0.0.2/tcp/2" } } } },
    };
    return cases;
}

class MdnsFound : public testing::TestWithParam<FoundCase>
{
};

TEST_P(MdnsFound, TxtEntriesBecomePeers)
{
    const auto &c = GetParam();
    // An instance name different from ours, so in this_device_skipped the entry can be recognized
    // only by its peer id.
    const std::string other = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz." + std::string(kService);
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse;
    auto ptr = rec(kService, Type::Ptr, false);
    ptr.target = other;
    m.answers.push_back(ptr);
    auto txt = rec(other, Type::Txt, true);
    txt.texts = c.texts;
    m.additionals.push_back(txt);
    const auto found = ours().peersIn(m);
    // Has to stop the test on a mismatch, as the loop indexes both lists by the same number.
    ASSERT_EQ(found.size(), c.found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].id, id(c.found[i].first));
        std::vector<Multiaddr> addrs;
        for (const char *a : c.found[i].second)
            addrs.push_back(addr(a));
        EXPECT_EQ(found[i].addrs, addrs);
    }
}

INSTANTIATE_TEST_SUITE_P(Mdns, MdnsFound, testing::ValuesIn(foundCases()), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(MdnsRecords, ReadsOnlyTxtOfInstancesThePtrNamesForTheService)
{
    const std::string good = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa." + std::string(kService);
    const std::string stray = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb." + std::string(kService);
    const std::string foreign = "cccccccccccccccccccccccccccccccccc._p2p._udp.local";
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse;
    auto ptr = rec(kService, Type::Ptr, false);
    ptr.target = good;
    m.answers.push_back(ptr);
    auto foreignPtr = rec("_p2p._udp.local", Type::Ptr, false);
    foreignPtr.target = foreign;
    m.answers.push_back(foreignPtr);
    // All three names have a TXT record, but stray has no PTR and the PTR of foreign belongs to
    // another service. Both carry kThird, so a leak from either would show up as a second peer.
    for (const auto &[name, transport, peer] :
        { std::tuple(good, "/ip4/10.0.0.2/tcp/1", kOther), std::tuple(stray, "/ip4/10.0.0.3/tcp/1", kThird),
            std::tuple(foreign, "/ip4/10.0.0.4/tcp/1", kThird) }) {
        auto txt = rec(name, Type::Txt, true);
        txt.texts = { at(transport, peer) };
        m.additionals.push_back(txt);
    }
    auto found = ours().peersIn(m);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id(kOther));
    EXPECT_EQ(found[0].addrs, std::vector<Multiaddr> { addr("/ip4/10.0.0.2/tcp/1") });

    // The same records in a query (known answers) are no finding.
    m.flags = 0;
    EXPECT_TRUE(ours().peersIn(m).empty());
}

TEST(MdnsRecords, ReadsTheJsModulesResponse)
{
    // The js discovery module's answer (PTR and one TXT per address, all in the answers), as in DnsMessageTest.
    auto m = DnsMessage::decode(hex(
        "0000840000000003000000000f5f76656c6d6f72612d627269646765045f756470056c6f63616c00000c000100000078003f226b33"
        "6d7a7138723076777932633568376e317034743662396430663267346a366c380f5f76656c6d6f72612d627269646765045f756470"
        "056c6f63616c00226b336d7a7138723076777932633568376e317034743662396430663267346a366c380f5f76656c6d6f72612d62"
        "7269646765045f756470056c6f63616c000010000100000078005a59646e73616464723d2f6970342f31302e37372e302e322f7463"
        "702f34303132332f7032702f313244334b6f6f574c645471345069504a39334c42684350527968735a65716973684e6b3746474c47"
        "5236466673745663324a56226b336d7a7138723076777932633568376e317034743662396430663267346a366c380f5f76656c6d6f"
        "72612d627269646765045f756470056c6f63616c000010000100000078005857646e73616464723d2f6970362f666437373a3a322f"
        "7463702f34303132342f7032702f313244334b6f6f574c645471345069504a39334c42684350527968735a65716973684e6b374647"
        "4c475236466673745663324a56"));
    ASSERT_TRUE(m) << m.error().text;
    // The message announces kSelf, so it is read as kOther; ours() would skip all of it.
    const auto found = MdnsRecords(kService, "x", id(kOther)).peersIn(m.value());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id(kSelf));
    // The two addresses come from separate TXT records and still end up under one peer.
    EXPECT_EQ(found[0].addrs,
        (std::vector<Multiaddr> { addr("/ip4/10.77.0.2/tcp/40123"), addr("/ip6/fd77::2/tcp/40124") }));
}

} // namespace
