/*
 * Checks the AutoNAT message codec and the vote counter that turns single answers into a settled
 * reachability status. The codec tests build wire bytes by hand with ProtoWriter and either
 * compare them with encode() or feed them to decode(), so a mistake shared by both directions
 * still shows. Rejected messages are recognised by a piece of their error text. The vote test
 * replays short runs of answers, each run on a fresh counter.
 */
#include <gtest/gtest.h>

#include "p2p/Autonat/AutonatClient.h"
#include "p2p/Autonat/AutonatMessage.h"
#include "p2p/Encoding/Protobuf.h"

using namespace ruzoda::p2p;

namespace
{

// The text must be a valid multiaddress: value() is taken without looking at the result first.
Multiaddr addr(const char *text)
{
    return Multiaddr::parse(text).value();
}

// The wire bytes of a DIAL message written field by field, as the AutoNAT v1 protocol lays it out: a peer and two addresses.
Bytes dialBytes(const Bytes &peer, const std::vector<Multiaddr> &addrs)
{
    // Built from the inside out: a nested message is written as bytes with a length in front, so
    // its content must be complete first.
    ProtoWriter info;
    info.bytes(1, peer);
    for (const auto &a : addrs)
        info.bytes(2, a.bytes());
    ProtoWriter dial;
    dial.bytes(1, info.data());
    ProtoWriter m;
    m.varint(1, 0);
    m.bytes(2, dial.data());
    return m.take();
}

TEST(AutonatMessage, DialAndResponseRoundTrip)
{
    AutonatMessage dial;
    dial.type = AutonatMessage::Type::Dial;
    dial.peer = { 0x00, 0x24, 0x08, 0x01 };
    dial.addrs = { addr("/ip4/192.0.2.2/tcp/4001"), addr("/ip6/2001:db8::1/tcp/4002") };
    // Compared with the hand-built bytes first: this pins field numbers and order, which a round
    // trip alone would not.
    EXPECT_EQ(dial.encode(), dialBytes(dial.peer, dial.addrs));
    auto back = AutonatMessage::decode(dial.encode());
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back.value().type, AutonatMessage::Type::Dial);
    EXPECT_EQ(back.value().peer, dial.peer);
    EXPECT_EQ(back.value().addrs, dial.addrs);

    AutonatMessage answer;
    answer.type = AutonatMessage::Type::DialResponse;
    answer.status = AutonatMessage::Status::DialError;
    answer.statusText = "dial timed out";
    answer.addr = addr("/ip4/192.0.2.2/tcp/4001");
    auto answerBack = AutonatMessage::decode(answer.encode());
    ASSERT_TRUE(answerBack) << answerBack.error().text;
    EXPECT_EQ(answerBack.value().type, AutonatMessage::Type::DialResponse);
    EXPECT_EQ(answerBack.value().status, AutonatMessage::Status::DialError);
    EXPECT_EQ(answerBack.value().statusText, "dial timed out");
    EXPECT_EQ(answerBack.value().addr, answer.addr);
}

// `error` is a piece that must occur in the error text, not the whole text.
struct BadCase {
    const char *name;
    Bytes bytes;
    const char *error;
};

// A response, type 1, whose nested body in field 3 holds nothing but the status.
Bytes responseWithStatus(std::uint64_t status)
{
    ProtoWriter r;
    r.varint(1, static_cast<std::uint32_t>(status));
    ProtoWriter m;
    m.varint(1, 1);
    m.bytes(3, r.data());
    return m.take();
}

TEST(AutonatMessage, BadMessagesFail)
{
    // Type 1 says a response follows, but the body that would carry the status is left out.
    ProtoWriter noStatus;
    noStatus.varint(1, 1);
    ProtoWriter unknownType;
    unknownType.varint(1, 7);
    // Empty input has no type field and must be refused just like type 7, not taken for a Dial,
    // although Dial is number 0 on the wire.
    const std::vector<BadCase> cases = {
        { "garbage", { 0xff, 0xff, 0xff, 0xff, 0x0f }, "autonat message" },
        { "empty", {}, "unknown type" },
        { "unknown type", unknownType.take(), "unknown type" },
        { "response without status", noStatus.take(), "without a status" },
        { "unknown status", responseWithStatus(999), "unknown status 999" },
        { "truncated nested peer info", { 0x08, 0x00, 0x12, 0x03, 0x0a, 0x05, 0x0a }, "autonat message" },
    };
    for (const auto &c : cases) {
        auto m = AutonatMessage::decode(c.bytes);
        ASSERT_FALSE(m) << c.name;
        EXPECT_NE(m.error().text.find(c.error), std::string::npos) << c.name << ": " << m.error().text;
    }
}

TEST(AutonatMessage, TheStatusTextIsCutAndCannotBreakALogLine)
{
    AutonatMessage answer;
    answer.type = AutonatMessage::Type::DialResponse;
    answer.status = AutonatMessage::Status::DialRefused;
    // The control characters all stand before the 400 x's, well inside the 256 bytes that are
    // kept, so the cut cannot be what removes them. Each is replaced one for one: "no\n" becomes
    // "no?".
    answer.statusText = "no\n12:00:00.000  autonat: reachability public\r\x7f" + std::string(400, 'x');
    auto back = AutonatMessage::decode(answer.encode());
    ASSERT_TRUE(back) << back.error().text;
    const std::string &text = back.value().statusText;
    EXPECT_EQ(text.size(), 256u);
    EXPECT_EQ(text.substr(0, 3), "no?");
    EXPECT_EQ(text.find_first_of("\n\r\x7f"), std::string::npos) << text;
}

TEST(AutonatMessage, UnparsableAddressesAreSkippedAndTheListIsBounded)
{
    std::vector<Multiaddr> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(addr(("/ip4/192.0.2.2/tcp/" + std::to_string(4000 + i)).c_str()));
    ProtoWriter info;
    // The bad address goes first: decode must skip it and carry on, so the front of the result is
    // the first good one, port 4000.
    info.bytes(2, Bytes { 0xff, 0xfe });
    for (const auto &a : many)
        info.bytes(2, a.bytes());
    ProtoWriter dial;
    dial.bytes(1, info.data());
    ProtoWriter m;
    m.varint(1, 0);
    m.bytes(2, dial.data());
    auto back = AutonatMessage::decode(m.data());
    ASSERT_TRUE(back) << back.error().text;
    // This works only while kMaxAddrs is at most 40, the number of good addresses sent; a larger
    // bound needs a longer loop above.
    ASSERT_EQ(back.value().addrs.size(), AutonatMessage::kMaxAddrs);
    EXPECT_EQ(back.value().addrs.front(), many.front());
}

// One odd answer never flips a settled status; a run of them does. The first answer sets it.
TEST(ReachabilityVotes, AnswersAreWeighed)
{
    constexpr auto P = Reachability::Public;
    constexpr auto N = Reachability::Private;
    constexpr auto U = Reachability::Unknown;
    // One answer fed in, then the status and confidence it must leave and whether record() must
    // report a change.
    struct Step {
        Reachability seen;
        Reachability status;
        int confidence;
        bool changed;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // In the last case three public answers bring confidence to 0, 1, 2; two private ones lower it
    // to 1 and 0 while the status holds; the third finds it at 0, flips the status and starts
    // again at 0.
    const std::vector<Case> cases = {
        { "first answer sets it", { { P, P, 0, true } } },
        { "private first", { { N, N, 0, true }, { N, N, 1, false } } },
        { "unknown answers count for nothing", { { U, U, 0, false }, { P, P, 0, true }, { U, P, 0, false } } },
        { "confidence is capped",
            { { P, P, 0, true }, { P, P, 1, false }, { P, P, 2, false }, { P, P, 3, false }, { P, P, 3, false } } },
        { "one contrary answer lowers confidence only",
            { { P, P, 0, true }, { P, P, 1, false }, { N, P, 0, false }, { P, P, 1, false } } },
        { "a run of contrary answers flips it",
            { { P, P, 0, true }, { P, P, 1, false }, { P, P, 2, false }, { N, P, 1, false }, { N, P, 0, false },
                { N, N, 0, true } } },
    };
    for (const auto &c : cases) {
        ReachabilityVotes votes;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto &s = c.steps[i];
            EXPECT_EQ(votes.record(s.seen), s.changed) << c.name << " step " << i;
            EXPECT_EQ(votes.status(), s.status) << c.name << " step " << i;
            EXPECT_EQ(votes.confidence(), s.confidence) << c.name << " step " << i;
        }
    }
}

} // namespace
