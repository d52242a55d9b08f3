/*
 * Exercises multistream-select from both ends: the message codec alone, then whole negotiations
 * over an in-memory pipe. The fixture makes a new pipe for each test and wraps the listener's side
 * in a coroutine. Some tests run the real dialler and listener together, while others feed
 * hand-written bytes to the listener and look at its decision, its replies or what it left unread.
 * A table of broken inputs fixes the exact error text for each.
 */
#include "p2p/Select/Multistream.h"

#include <gtest/gtest.h>

#include "AsyncTest.h"

using namespace ruzoda::p2p;
using test::MemoryPipe;

namespace
{

// The length prefix counts the newline: "/multistream/1.0.0" is 18 characters, so the prefix is
// 19, or 0x13. decodeBody takes a body without its prefix and accepts exactly one newline, at the
// end. In the list, the inner messages take 4 and 5 bytes and the closing newline 1, which makes
// the outer prefix 0x0a.
TEST(MultistreamCodec, MessagesAreLengthPrefixedLines)
{
    EXPECT_EQ(toString(Multistream::encode("/multistream/1.0.0")), "\x13/multistream/1.0.0\n");
    EXPECT_EQ(toString(Multistream::encode("na")), "\x03na\n");
    EXPECT_EQ(Multistream::decodeBody(toBytes("/noise\n")).value(), "/noise");
    EXPECT_FALSE(Multistream::decodeBody(toBytes("/noise")));
    EXPECT_FALSE(Multistream::decodeBody(toBytes("")));
    EXPECT_FALSE(Multistream::decodeBody(toBytes("/a\n/b\n")));
    // "ls": one message holding each protocol as a message of its own, then a newline.
    EXPECT_EQ(toString(Multistream::encodeList({ "/a", "/bc" })), std::string("\x0a\x03/a\n\x04/bc\n\n", 11));
}

class MultistreamNegotiation : public testing::Test
{
protected:
    // Declared before the pipe ends, so it is destroyed after them; they are built on its
    // executor.
    asio::io_context m_io;
    std::unique_ptr<MemoryPipe::End> m_dialer;
    std::unique_ptr<MemoryPipe::End> m_listener;
    void SetUp() override
    {
        std::tie(m_dialer, m_listener) = MemoryPipe::make(m_io.get_executor());
    }
    // Takes the list by value because the coroutine body runs after the call returns, and each
    // callback keeps its own copy. The result is the protocol agreed on, or the error that ended
    // the negotiation.
    asio::awaitable<P2pResult<std::string>> listen(std::vector<std::string> supported)
    {
        // Named, not temporaries in the co_await expression (g++ 12 destroys those twice).
        const std::function<bool(const std::string &)> accepts = [supported](const std::string &p) {
            return std::find(supported.begin(), supported.end(), p) != supported.end();
        };
        const std::function<std::vector<std::string>()> list = [supported]() {
            return supported;
        };
        co_return co_await Multistream::handle(*m_listener, accepts, list);
    }
    // Feeds raw bytes as the dialler and runs the listener until it decides.
    P2pResult<std::string> listenerGets(const std::string &wire, std::vector<std::string> supported = { "/a/1" })
    {
        // The bytes are already in the pipe when the listener starts. The dialler's end stays
        // open, so they must be enough to bring the listener to a decision.
        test::run(m_io, m_dialer->write(toBytes(wire)));
        return test::run(m_io, listen(supported));
    }
};

TEST_F(MultistreamNegotiation, DiallerFallsBackPastNa)
{
    using namespace asio::experimental::awaitable_operators;
    // Lists built outside the co_await expressions: g++ 12 miscompiles braced lists inside them.
    const std::vector<std::string> proposals { "/x/1", "/a/1" }, supported { "/a/1" };
    // Each side waits for the other's replies, so neither can be run to its end first; && drives
    // both on the one io_context. Here "/x/1" is turned down and the dialler goes on to "/a/1".
    auto both = [&]() -> asio::awaitable<std::pair<P2pResult<std::string>, P2pResult<std::string>>> {
        auto [d, l] = co_await (Multistream::select(*m_dialer, proposals) && listen(supported));
        co_return std::pair(std::move(d), std::move(l));
    };
    auto [dialled, listened] = test::run(m_io, both());
    ASSERT_TRUE(dialled) << dialled.error().text;
    EXPECT_EQ(dialled.value(), "/a/1");
    ASSERT_TRUE(listened);
    EXPECT_EQ(listened.value(), "/a/1");
}

TEST_F(MultistreamNegotiation, NoCommonProtocolNamesEveryProposal)
{
    using namespace asio::experimental::awaitable_operators;
    const std::vector<std::string> proposals { "/x/1", "/y/2" }, supported { "/a/1" };
    auto dial = [&]() -> asio::awaitable<P2pResult<std::string>> {
        auto r = co_await Multistream::select(*m_dialer, proposals);
        // After the last refusal the listener still waits for another proposal. Closing the write
        // side ends that wait; without it the && below would not complete.
        co_await m_dialer->closeWrite();
        co_return r;
    };
    auto both = [&]() -> asio::awaitable<P2pResult<std::string>> {
        auto [d, l] = co_await (dial() && listen(supported));
        co_return d;
    };
    auto dialled = test::run(m_io, both());
    ASSERT_FALSE(dialled);
    EXPECT_EQ(dialled.error().text, "protocols not supported: /x/1, /y/2");
}

TEST_F(MultistreamNegotiation, PipelinedDataStaysInTheStream)
{
    // Header, proposal and the protocol's first bytes in one write, as the js dialler sends them.
    auto chosen = listenerGets("\x13/multistream/1.0.0\n\x05/a/1\nPAYLOAD");
    ASSERT_TRUE(chosen) << chosen.error().text;
    EXPECT_EQ(chosen.value(), "/a/1");
    // "PAYLOAD" is 7 bytes. They are still there only if the handler reads no further than the
    // newline of the accepted proposal.
    auto rest = test::run(m_io, readExact(*m_listener, 7));
    ASSERT_TRUE(rest);
    EXPECT_EQ(toString(rest.value()), "PAYLOAD");
}

// The wire bytes are a std::string with an explicit length, since one case holds a zero byte that
// would cut a C string short.
struct BadCase {
    const char *name;
    std::string wire;
    const char *error;
    friend void PrintTo(const BadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The header frame takes 20 bytes, the prefix and 19 of body. The truncated proposal announces 5
// bytes and brings 4. 0x81 0x08 is 1 + 8 * 128 = 1025, refused on the length alone as no body
// follows. 0x93 0x00 is 19 again, but in two bytes where one would do.
const BadCase kBad[] = {
    { "other_header",
        std::string("\x13/multistream/2.0.0\n", 20),
        "peer speaks \"/multistream/2.0.0\", not multistream 1.0" },
    { "truncated_proposal", std::string("\x13/multistream/1.0.0\n\x05/a/1", 25), "multistream: message is truncated" },
    { "missing_newline_in_body",
        std::string("\x13/multistream/1.0.0\n\x04/a/1x", 26),
        "multistream message does not end with a newline" },
    { "over_one_kib",
        std::string("\x13/multistream/1.0.0\n\x81\x08", 22),
        "multistream: message of 1025 bytes is over the limit of 1024" },
    { "non_minimal_length",
        std::string("\x93\x00/multistream/1.0.0\n", 21),
        "multistream: varint is not minimally encoded" },
    { "empty_then_end", "", "multistream: connection closed" },
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class MultistreamRefused : public MultistreamNegotiation, public testing::WithParamInterface<BadCase>
{
};

TEST_P(MultistreamRefused, EndsWithItsReason)
{
    test::run(m_io, m_dialer->closeWrite()); // nothing more comes after the case's bytes
    auto &c = GetParam();
    // Puts the bytes straight into the listener's receive buffer, as the dialler's write side is
    // already closed.
    m_listener->m_data = toBytes(c.wire);
    auto chosen = test::run(m_io, listen(std::vector<std::string>(1, "/a/1")));
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().text, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MultistreamRefused, testing::ValuesIn(kBad), [](const auto &info) { return std::string(info.param.name); });

TEST_F(MultistreamNegotiation, ListAnswersWithTheSupportedProtocols)
{
    // "ls" does not settle the negotiation: the listener answers it and goes on reading, so the
    // proposal behind it is still accepted.
    auto chosen = listenerGets(std::string("\x13/multistream/1.0.0\n\x03ls\n\x05/a/1\n", 30), { "/a/1", "/b/2" });
    ASSERT_TRUE(chosen);
    // Header, the list, then the echo of the proposal.
    auto header = test::run(m_io, Multistream::readMessage(*m_dialer));
    EXPECT_EQ(header.value(), "/multistream/1.0.0");
    // Read as a bare frame, because the list's body holds several newlines, which decodeBody
    // refuses.
    auto list = test::run(m_io, readLengthPrefixed(*m_dialer, 1024));
    ASSERT_TRUE(list);
    const Bytes expected = Multistream::encodeList({ "/a/1", "/b/2" });
    // Drops the length prefix, which is one byte here: the body is 6 + 6 + 1 = 13 bytes, below the
    // 128 at which a varint grows to two.
    EXPECT_EQ(list.value(), Bytes(expected.begin() + 1, expected.end()));
    EXPECT_EQ(test::run(m_io, Multistream::readMessage(*m_dialer)).value(), "/a/1");
}

} // namespace
