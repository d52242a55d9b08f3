/*
 * Checks the DNS message codec in both directions: hex packets are decoded and compared with
 * messages built by small helpers, and the same messages are encoded and compared with the hex.
 * Valid and malformed packets sit in two tables, vectors() and badCases(), and each row becomes a
 * named test. Separate tests cover truncation, skipped record types, name compression, escaping,
 * the encoder's limits and name comparison. Where a reason for refusal is checked, it is by a
 * piece of the error text, so rewording an error in the codec can fail tests here.
 */
#include "p2p/Discovery/DnsMessage.h"

#include <gtest/gtest.h>

#include "TestBytes.h"

using namespace ruzoda::p2p;
using ruzoda::p2p::test::hex;
using Type = DnsMessage::Type;

namespace
{

constexpr const char *kService = "_velmora-bridge._udp.local";
// The names and peer ids here are also spelled out in the hex of vectors(), down to the length
// byte 22 (34) before this first label, so changing one means encoding those rows again.
constexpr const char *kInstance = "k3mzq8r0vwy2c5h7n1p4t6b9d0f2g4j6l8._velmora-bridge._udp.local";
constexpr const char *kHost = "k3mzq8r0vwy2c5h7n1p4t6b9d0f2g4j6l8.local";
constexpr const char *kPeerA = "12D3KooWLdTq4PiPJ93LBhCPRyhsZeqishNk7FGLGR6FfstVc2JV";
constexpr const char *kPeerB = "12D3KooWAVp3SzmhbLS6ZH7qb5o1AGhn5UMxawSRGciwz4stZqHb";

// The default TTL of 120 is the 00000078 in the hex rows. The flush flag is the top bit of the
// class: 0001 without it, 8001 with it.
DnsMessage::Record rec(std::string name, Type type, bool flush = false, std::uint32_t ttl = 120)
{
    DnsMessage::Record r;
    r.name = std::move(name);
    r.type = type;
    r.cacheFlush = flush;
    r.ttl = ttl;
    return r;
}

// Leaves the flush bit clear: in mDNS many responders share a service name, and flushing would
// drop the others' answers.
DnsMessage::Record ptr(std::string name, std::string target)
{
    auto r = rec(std::move(name), Type::Ptr);
    r.target = std::move(target);
    return r;
}

DnsMessage::Record txt(std::string name, std::vector<std::string> texts, bool flush = false)
{
    auto r = rec(std::move(name), Type::Txt, flush);
    r.texts = std::move(texts);
    return r;
}

DnsMessage::Record address(std::string name, Type type, Bytes bytes, std::uint32_t ttl = 120, bool flush = true)
{
    auto r = rec(std::move(name), type, flush, ttl);
    r.address = std::move(bytes);
    return r;
}

// Sets only port and target. In the hex row the priority and weight before the port are zero, and
// port 4001 shows as 0fa1.
DnsMessage::Record srv(std::string name, std::uint16_t port, std::string target)
{
    auto r = rec(std::move(name), Type::Srv, true);
    r.port = port;
    r.target = std::move(target);
    return r;
}

// The two flags together are the 8400 in the hex, and the id keeps its default, which is 0 on the
// wire.
DnsMessage response(std::vector<DnsMessage::Record> answers, std::vector<DnsMessage::Record> additionals = {})
{
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    m.answers = std::move(answers);
    m.additionals = std::move(additionals);
    return m;
}

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits and underscores. PrintTo makes gtest show it in place of a dump of the struct.
struct VectorCase {
    const char *name;
    const char *wire; // hex, as the js library's DNS packet module encodes the message
    DnsMessage message;
    friend void PrintTo(const VectorCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

DnsMessage queryOf(std::vector<DnsMessage::Question> questions, std::uint16_t id = 0)
{
    DnsMessage m;
    m.id = id;
    m.questions = std::move(questions);
    return m;
}

// Rows spell every repeated name out in full, so the encoder must write no compression pointers if
// it is to match them. EveryCutOfAResponseIsRefused takes row 3 by index, so a new row belongs at
// the end.
const std::vector<VectorCase> &vectors()
{
    static const std::vector<VectorCase> cases = {
        { "service_query",
            "0000000000010000000000000f5f76656c6d6f72612d627269646765045f756470056c6f63616c00000c0001",
            queryOf({ { kService, Type::Ptr } }) },
        { "two_questions_with_id",
            "1234000000020000000000000f5f76656c6d6f72612d627269646765045f756470056c6f63616c00000c0001056f746865"
            "72056c6f63616c0000010001",
            queryOf({ { kService, Type::Ptr }, { "other.local", Type::A } }, 0x1234) },
        // The js discovery module answers with the PTR and one TXT record per address, all as answers.
        { "js_module_response",
            "0000840000000003000000000f5f76656c6d6f72612d627269646765045f756470056c6f63616c00000c00010000007800"
            "3f226b336d7a7138723076777932633568376e317034743662396430663267346a366c380f5f76656c6d6f72612d627269"
            "646765045f756470056c6f63616c00226b336d7a7138723076777932633568376e317034743662396430663267346a366c"
            "380f5f76656c6d6f72612d627269646765045f756470056c6f63616c000010000100000078005a59646e73616464723d2f"
            "6970342f31302e37372e302e322f7463702f34303132332f7032702f313244334b6f6f574c645471345069504a39334c42"
            "684350527968735a65716973684e6b3746474c475236466673745663324a56226b336d7a7138723076777932633568376e"
            "317034743662396430663267346a366c380f5f76656c6d6f72612d627269646765045f756470056c6f63616c0000100001"
            "00000078005857646e73616464723d2f6970362f666437373a3a322f7463702f34303132342f7032702f313244334b6f6f"
            "574c645471345069504a39334c42684350527968735a65716973684e6b3746474c475236466673745663324a56",
            response({ ptr(kService, kInstance),
                txt(kInstance, { std::string("dnsaddr=/ip4/10.77.0.2/tcp/40123/p2p/") + kPeerA }),
                txt(kInstance, { std::string("dnsaddr=/ip6/fd77::2/tcp/40124/p2p/") + kPeerA }) }) },
        { "full_response_with_flush_bits",
            "0000840000000001000000040f5f76656c6d6f72612d627269646765045f756470056c6f63616c00000c00010000007800"
            "3f226b336d7a7138723076777932633568376e317034743662396430663267346a366c380f5f76656c6d6f72612d627269"
            "646765045f756470056c6f63616c00226b336d7a7138723076777932633568376e317034743662396430663267346a366c"
            "380f5f76656c6d6f72612d627269646765045f756470056c6f63616c00001080010000007800b35b646e73616464723d2f"
            "6970342f3139322e3136382e312e32302f7463702f343030312f7032702f313244334b6f6f5741567033537a6d68624c53"
            "365a48377162356f314147686e35554d7861775352476369777a3473745a71486256646e73616464723d2f6970362f6665"
            "38303a3a312f7463702f343030312f7032702f313244334b6f6f5741567033537a6d68624c53365a48377162356f314147"
            "686e35554d7861775352476369777a3473745a714862226b336d7a7138723076777932633568376e317034743662396430"
            "663267346a366c380f5f76656c6d6f72612d627269646765045f756470056c6f63616c0000218001000000780030000000"
            "000fa1226b336d7a7138723076777932633568376e317034743662396430663267346a366c38056c6f63616c00226b336d"
            "7a7138723076777932633568376e317034743662396430663267346a366c38056c6f63616c0000018001000000780004c0"
            "a80114226b336d7a7138723076777932633568376e317034743662396430663267346a366c38056c6f63616c00001c8001"
            "000000780010fe800000000000000000000000000001",
            response({ ptr(kService, kInstance) },
                { txt(kInstance,
                      { std::string("dnsaddr=/ip4/192.168.1.20/tcp/4001/p2p/") + kPeerB,
                          std::string("dnsaddr=/ip6/fe80::1/tcp/4001/p2p/") + kPeerB },
                      true),
                    srv(kInstance, 4001, kHost),
                    address(kHost, Type::A, { 192, 168, 1, 20 }),
                    address(kHost, Type::Aaaa, hex("fe800000000000000000000000000001")) }) },
    };
    return cases;
}

class DnsVectors : public testing::TestWithParam<VectorCase>
{
};

TEST_P(DnsVectors, DecodesToTheMessageAndEncodesToTheSameBytes)
{
    const auto &c = GetParam();
    auto decoded = DnsMessage::decode(hex(c.wire));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded.value(), c.message);
    // Encodes the hand-built message and not the decoded one, so a mistake made alike in both
    // directions cannot cancel itself out.
    auto encoded = c.message.encode();
    ASSERT_TRUE(encoded) << encoded.error().text;
    EXPECT_EQ(toHex(encoded.value()), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Dns, DnsVectors, testing::ValuesIn(vectors()), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(DnsMessage, EveryCutOfAResponseIsRefused)
{
    // This row's header promises one answer and four additionals, so a cut at any byte leaves
    // something missing. The whole packet is decoded first to show that the cut is what gets
    // refused.
    const Bytes full = hex(vectors()[3].wire);
    ASSERT_TRUE(DnsMessage::decode(full));
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(DnsMessage::decode(BytesView(full).first(n)));
    }
}

TEST(DnsMessage, TypesItDoesNotReadAreSkippedAndTheRestKept)
{
    // An HINFO answer followed by an A answer (the js module's encoding).
    auto m = DnsMessage::decode(hex("0000800000000002000000000178056c6f63616c00000d000100000005000a0361726d056c696e75"
                                    "780178056c6f63616c00000100010000000500040a010203"));
    ASSERT_TRUE(m) << m.error().text;
    // The header counts two answers but one is returned. The decoder has to step over the HINFO
    // data by its length, 000a or ten bytes, to land on the A record.
    ASSERT_EQ(m.value().answers.size(), 1u);
    EXPECT_EQ(m.value().answers[0], address("x.local", Type::A, { 10, 1, 2, 3 }, 5, false));
}

TEST(DnsMessage, FollowsCompressionPointersAndReadsClassBits)
{
    // Question "_p2p._udp.local" PTR with the QU bit; answer PTR named by a pointer to offset 12, whose
    // target is "abc" plus a pointer to the same name; A record of a name pointing into the middle (5 "local").
    const Bytes packet = hex("000084000001000200000000"
                             "045f703270045f756470056c6f63616c00000c8001"
                             "c00c000c000100000078000603616263c00c"
                             "c016000180010000000a00040a000001");
    // A pointer is two bytes with the top two bits set, and the other 14 are an offset from the
    // start of the packet. So c00c is 12, the question's name, and c016 is 22, past the 5 bytes
    // each of _p2p and _udp.
    auto m = DnsMessage::decode(packet);
    ASSERT_TRUE(m) << m.error().text;
    ASSERT_EQ(m.value().questions.size(), 1u);
    EXPECT_EQ(m.value().questions[0].name, "_p2p._udp.local");
    // The question's class is 8001. Its top bit goes to unicastResponse, leaving plain class 1 in
    // qclass; in a record the same bit means cache flush.
    EXPECT_TRUE(m.value().questions[0].unicastResponse);
    EXPECT_EQ(m.value().questions[0].qclass, DnsMessage::kClassIn);
    ASSERT_EQ(m.value().answers.size(), 2u);
    EXPECT_EQ(m.value().answers[0], ptr("_p2p._udp.local", "abc._p2p._udp.local"));
    EXPECT_EQ(m.value().answers[1], address("local", Type::A, { 10, 0, 0, 1 }, 10, true));
}

TEST(DnsMessage, LabelBytesThatLookLikeSyntaxAreEscapedAndRoundTrip)
{
    DnsMessage m;
    m.questions.push_back({ "my\\.printer\\\\x._ipp._tcp.local", Type::Srv });
    auto wire = m.encode();
    ASSERT_TRUE(wire);
    // Skips the 12 header bytes and reads the length 0c with its 12 label bytes. The dot (2e) and
    // the backslash (5c) stand there bare, so the escapes exist only in the text form.
    EXPECT_EQ(toHex(BytesView(wire.value()).subspan(12, 13)), "0c6d792e7072696e7465725c78");
    auto back = DnsMessage::decode(wire.value());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), m);
}

struct BadCase {
    const char *name;
    // Owned text, because two of the rows are built at run time.
    std::string wire; // hex
    const char *error;
    friend void PrintTo(const BadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A question name of 127 labels "a" (255 bytes, the most allowed), then an answer "a" + a pointer to it.
std::string longNameByPointers()
{
    std::string labels;
    for (int i = 0; i < 127; ++i)
        labels += "0161";
    // The answer's name takes 4 bytes here but expands to 2 + 255 = 257, so the limit has to be
    // counted across followed pointers, not over the bytes at hand.
    return "000080000001000100000000" + labels + "00000c0001" + "0161c00c" + "000100010000000000040a000001";
}

std::string oversized()
{
    std::string wire = "000080000000000000000000";
    // Two hex digits make a byte and the header already has 12, so the packet comes to kMaxSize +
    // 1 bytes. All its counts are zero, so no record in it can be at fault.
    wire.append(2 * (DnsMessage::kMaxSize + 1 - 12), '0');
    return wire;
}

// In txt_string_past_record the string claims 5 bytes in a record of 3, yet the packet holds them
// all, so only a check against the record's end catches it. The reverse is
// ptr_data_longer_than_name: the root name uses 1 byte of 3, and the leftover is refused.
const std::vector<BadCase> &badCases()
{
    // Letting pointers go only backwards is what ends every chain of them. In pointer_loop, c01c
    // in the question means offset 28, inside the answer that starts at 22, whose own name points
    // back to 12.
    static const std::vector<BadCase> cases = {
        { "header_cut", "00008400000000", "header truncated" },
        { "question_name_cut", "0000000000010000000000000f5f76656c6d", "name truncated" },
        { "question_type_cut", "00000000000100000000000003616263000c", "question truncated" },
        { "pointer_to_itself", "000000000001000000000000c00c000c0001", "does not point backwards" },
        { "pointer_forward", "000000000001000000000000c00e000c0001036162630000", "does not point backwards" },
        // The answer's name points at the question's, which points forward into the answer: a loop.
        { "pointer_loop", "00008000000100010000000003616263c01c000c0001c00c000c000100000000000100", "point backwards" },
        { "pointer_cut", "000000000001000000000000c0", "name truncated" },
        { "label_kind_0x40", "000000000001000000000000416263000c0001", "unknown kind" },
        { "label_kind_0x80", "000000000001000000000000816263000c0001", "unknown kind" },
        { "name_over_255_by_pointers", longNameByPointers(), "longer than 255" },
        { "record_header_cut", "00008000000000010000000003616263000001", "record truncated" },
        { "record_data_past_packet", "0000800000000001000000000361626300000100010000007800080a000001",
            "runs past the packet" },
        { "a_of_five_bytes", "0000800000000001000000000361626300000100010000007800050a00000102",
            "wrong length" },
        { "aaaa_of_four_bytes", "0000800000000001000000000361626300001c00010000007800040a000001", "wrong length" },
        { "txt_string_past_record", "000080000000000100000000036162630000100001000000780003056162636364",
            "runs past its record" },
        { "ptr_name_past_record", "0000800000000001000000000361626300000c0001000000780003036162630000",
            "name truncated" },
        { "ptr_data_longer_than_name", "0000800000000001000000000361626300000c000100000078000300000000",
            "longer than its name" },
        { "srv_cut", "0000800000000001000000000361626300002100010000007800040000000000", "service record truncated" },
        { "second_section_cut", "000080000000000100000001036162630000010001000000780004010203040361", "truncated" },
        { "over_9000_bytes", oversized(), "larger than 9000" },
    };
    return cases;
}

class DnsBadPackets : public testing::TestWithParam<BadCase>
{
};

TEST_P(DnsBadPackets, AreRefusedWithTheReason)
{
    auto m = DnsMessage::decode(hex(GetParam().wire));
    ASSERT_FALSE(m);
    // Matching the reason keeps a row from passing because some other check refused the packet
    // first.
    EXPECT_NE(m.error().text.find(GetParam().error), std::string::npos) << m.error().text;
}

INSTANTIATE_TEST_SUITE_P(Dns, DnsBadPackets, testing::ValuesIn(badCases()), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(DnsMessage, EncodingRefusesWhatTheWireCannotHold)
{
    // The top two bits of a length byte mark its kind, so the longest label is 63, or 3f; 64 would
    // be 40, a kind decode() refuses.
    const std::string label64(64, 'a');
    std::string name256;
    // Adds 11 characters a round and stops at 264, or 269 with the "local" added below. No label
    // is longer than 10, so only the total breaks a limit.
    while (name256.size() < 256)
        name256 += "abcdefghij.";
    struct Case {
        const char *name;
        DnsMessage message;
        const char *error;
    };
    DnsMessage label, longName, emptyLabel, longText, shortAddress, tooBig;
    label.questions.push_back({ label64 + ".local" });
    longName.questions.push_back({ name256 + "local" });
    emptyLabel.questions.push_back({ "a..local" });
    longText.answers.push_back(txt("a.local", { std::string(256, 'x') }));
    shortAddress.answers.push_back(address("a.local", Type::A, { 1, 2, 3 }));
    // Each text is within 255 bytes, but 40 of them hold 10000, over the 9000 allowed for a
    // message.
    for (int i = 0; i < 40; ++i)
        tooBig.answers.push_back(txt("a.local", { std::string(250, 'x') }));
    const Case cases[] = {
        { "label_of_64", label, "longer than 63" },
        { "name_of_256", longName, "longer than 255" },
        { "empty_label", emptyLabel, "empty label" },
        { "text_of_256", longText, "text longer than 255" },
        { "a_of_three_bytes", shortAddress, "wrong length" },
        { "over_9000_bytes", tooBig, "larger than 9000" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto wire = c.message.encode();
        ASSERT_FALSE(wire);
        EXPECT_NE(wire.error().text.find(c.error), std::string::npos) << wire.error().text;
    }
    // The limits themselves are allowed.
    DnsMessage edge;
    edge.questions.push_back({ std::string(63, 'a') + ".local" });
    edge.answers.push_back(txt("a.local", { std::string(255, 'x') }));
    auto wire = edge.encode();
    ASSERT_TRUE(wire) << wire.error().text;
    // Decoding the result shows that both directions accept 63 and 255, so neither side is
    // stricter than the other at the edge.
    auto back = DnsMessage::decode(wire.value());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), edge);
}

TEST(DnsMessage, NamesCompareWithoutCase)
{
    EXPECT_TRUE(sameDnsName("_Velmora-Bridge._UDP.local", kService));
    // This name is longer by one label and the next differs in one letter at equal length, so
    // neither a prefix match nor a length check would be enough.
    EXPECT_FALSE(sameDnsName("_velmora-bridge._udp.local.x", kService));
    EXPECT_FALSE(sameDnsName("_velmora-bridgf._udp.local", kService));
}

} // namespace
