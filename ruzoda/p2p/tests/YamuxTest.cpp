#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "TestBytes.h"
#include "p2p/Muxer/YamuxFrame.h"
#include "p2p/Muxer/YamuxSession.h"
#include "p2p/Muxer/YamuxStream.h"
#include "p2p/Security/Noise.h"

using namespace ruzoda::p2p;
using test::hex;
using test::MemoryPipe;

namespace
{

struct FrameCase {
    const char *name;
    YamuxFrame frame;
    const char *wire;
    friend void PrintTo(const FrameCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const FrameCase kFrames[] = {
    { "data", YamuxFrame::data(3, 0, 1024), "000000000000000300000400" },
    { "data_fin", YamuxFrame::data(3, YamuxFrame::kFin, 0), "000000040000000300000000" },
    { "window_syn", YamuxFrame::windowUpdate(1, YamuxFrame::kSyn, 0), "000100010000000100000000" },
    { "window_ack", YamuxFrame::windowUpdate(2, YamuxFrame::kAck, 262144), "000100020000000200040000" },
    { "window_rst", YamuxFrame::windowUpdate(5, YamuxFrame::kRst, 0), "000100080000000500000000" },
    { "ping_syn",
        YamuxFrame::ping(YamuxFrame::kSyn, 0xdeadbeef),
        "00020001"
        "00000000"
        "deadbeef" },
    { "ping_ack", YamuxFrame::ping(YamuxFrame::kAck, 7), "000200020000000000000007" },
    { "go_away_protocol_error", YamuxFrame::goAway(YamuxFrame::kGoAwayProtocolError), "000300000000000000000001" },
};

class YamuxFrameCodec : public testing::TestWithParam<FrameCase>
{
};

TEST_P(YamuxFrameCodec, EncodesAndParses)
{
    const auto &c = GetParam();
    EXPECT_EQ(toHex(c.frame.encode()), c.wire);
    auto parsed = YamuxFrame::parseHeader(hex(c.wire));
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed.value().type, c.frame.type);
    EXPECT_EQ(parsed.value().flags, c.frame.flags);
    EXPECT_EQ(parsed.value().streamId, c.frame.streamId);
    EXPECT_EQ(parsed.value().length, c.frame.length);
}

INSTANTIATE_TEST_SUITE_P(
    Table, YamuxFrameCodec, testing::ValuesIn(kFrames), [](const auto &info) { return std::string(info.param.name); });

TEST(YamuxFrameCodec, RefusesUnknownVersionsTypesAndShortHeaders)
{
    EXPECT_EQ(
        YamuxFrame::parseHeader(hex("010000000000000100000000")).error().text, "yamux version 1 is not supported");
    EXPECT_EQ(YamuxFrame::parseHeader(hex("000400000000000100000000")).error().text, "unknown yamux frame type 4");
    EXPECT_EQ(
        YamuxFrame::parseHeader(hex("000200010000000100000000")).error().text, "yamux session frame names a stream");
    EXPECT_FALSE(YamuxFrame::parseHeader(hex("0000000000000001000000")));
}

// A yamux session (the listener's) fed raw frames by the test through a real Noise connection.
class YamuxSessionInput : public testing::Test
{
protected:
    asio::io_context m_io;
    std::unique_ptr<NoiseConnection> m_raw; // the test's end
    std::shared_ptr<YamuxSession> m_session;
    std::vector<std::shared_ptr<YamuxStream>> m_accepted;
    std::string m_closed;

    void SetUp() override
    {
        using namespace asio::experimental::awaitable_operators;
        auto [a, b] = MemoryPipe::make(m_io.get_executor());
        auto dialerKey = PrivateKey::generate().value();
        auto listenerKey = PrivateKey::generate().value();
        auto both = [&]() -> asio::awaitable<bool> {
            auto [d, l] = co_await (Noise::secureOutbound(std::move(a), dialerKey, std::nullopt)
                && Noise::secureInbound(std::move(b), listenerKey));
            if (!d || !l)
                co_return false;
            m_raw = std::move(d).value();
            m_session = std::make_shared<YamuxSession>(std::move(l).value(), false, m_io.get_executor());
            co_return true;
        };
        ASSERT_TRUE(test::run(m_io, both()));
        m_session->start([this](std::shared_ptr<YamuxStream> s) { m_accepted.push_back(std::move(s)); },
            [this](const std::string &why) { m_closed = why; });
    }

    void send(const YamuxFrame &frame, BytesView payload = {})
    {
        Bytes bytes = frame.encode();
        append(bytes, payload);
        ASSERT_TRUE(test::run(m_io, m_raw->write(bytes)));
    }
    // The next frame the session sent.
    YamuxFrame next()
    {
        auto header = test::run(m_io, readExact(*m_raw, YamuxFrame::kHeaderLength));
        EXPECT_TRUE(header) << header.error().text;
        if (!header)
            return {};
        auto frame = YamuxFrame::parseHeader(header.value()).value();
        if (frame.type == YamuxFrame::Type::Data && frame.length > 0)
            test::run(m_io, readExact(*m_raw, frame.length));
        return frame;
    }
    void expectGoAway(const std::string &reason)
    {
        YamuxFrame frame;
        for (int i = 0; i < 1000 && frame.type != YamuxFrame::Type::GoAway; ++i)
            frame = next();
        EXPECT_EQ(frame.type, YamuxFrame::Type::GoAway);
        EXPECT_EQ(frame.length, YamuxFrame::kGoAwayProtocolError);
        EXPECT_EQ(m_closed, reason);
    }
};

TEST_F(YamuxSessionInput, AnswersPingsAndAcksNewStreams)
{
    send(YamuxFrame::ping(YamuxFrame::kSyn, 42));
    auto pong = next();
    EXPECT_EQ(pong.type, YamuxFrame::Type::Ping);
    EXPECT_EQ(pong.flags, YamuxFrame::kAck);
    EXPECT_EQ(pong.length, 42u);
    send(YamuxFrame::data(1, YamuxFrame::kSyn, 5), toBytes("hello"));
    auto ack = next();
    EXPECT_EQ(ack.flags, YamuxFrame::kAck);
    EXPECT_EQ(ack.streamId, 1u);
    ASSERT_EQ(m_accepted.size(), 1u);
    auto got = test::run(m_io, readExact(*m_accepted[0], 5));
    EXPECT_EQ(toString(got.value()), "hello");
}

TEST_F(YamuxSessionInput, FinIsEndOfInputAfterTheDataAndResetIsAnError)
{
    send(YamuxFrame::data(1, YamuxFrame::kSyn, 3), toBytes("abc"));
    send(YamuxFrame::data(1, YamuxFrame::kFin, 0));
    send(YamuxFrame::windowUpdate(3, YamuxFrame::kSyn, 0));
    send(YamuxFrame::windowUpdate(3, YamuxFrame::kRst, 0));
    ASSERT_EQ(m_accepted.size(), 2u);
    auto all = test::run(m_io, readToEnd(*m_accepted[0], 100));
    ASSERT_TRUE(all);
    EXPECT_EQ(toString(all.value()), "abc");
    send(YamuxFrame::data(5, YamuxFrame::kSyn, 1), toBytes("x"));
    ASSERT_EQ(m_accepted.size(), 3u);
    send(YamuxFrame::windowUpdate(5, YamuxFrame::kRst, 0));
    std::uint8_t byte;
    auto read = test::run(m_io, m_accepted[2]->readSome(std::span(&byte, 1)));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, "stream reset");
    EXPECT_EQ(read.error().kind, Error::Kind::Reset);
}

struct BadInput {
    const char *name;
    std::vector<std::pair<YamuxFrame, std::size_t>> frames; // frame, payload size
    const char *reason;
    friend void PrintTo(const BadInput &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const BadInput kBadInput[] = {
    { "wrong_parity", { { YamuxFrame::data(2, YamuxFrame::kSyn, 0), 0 } }, "yamux stream id 2 has the wrong parity" },
    { "reused_id",
        { { YamuxFrame::data(1, YamuxFrame::kSyn, 0), 0 }, { YamuxFrame::data(1, YamuxFrame::kSyn, 0), 0 } },
        "yamux stream id 1 is reused" },
    { "lower_id_after_higher",
        { { YamuxFrame::data(7, YamuxFrame::kSyn, 0), 0 }, { YamuxFrame::data(3, YamuxFrame::kSyn, 0), 0 } },
        "yamux stream id 3 is reused" },
    { "data_past_window",
        { { YamuxFrame::data(1, YamuxFrame::kSyn, 256 * 1024 + 1), 256 * 1024 + 1 } },
        "yamux peer sent data past the window on stream 1" },
    { "stream_zero", { { YamuxFrame::data(0, 0, 0), 0 } }, "yamux stream frame for stream 0" },
    { "oversized_frame",
        { { YamuxFrame::data(1, YamuxFrame::kSyn, 16 * 1024 * 1024 + 1), 0 } },
        "yamux data frame of 16777217 bytes is too large" },
};

class YamuxSessionRefuses : public YamuxSessionInput, public testing::WithParamInterface<BadInput>
{
};

TEST_P(YamuxSessionRefuses, WithGoAwayAndItsReason)
{
    for (const auto &[frame, size] : GetParam().frames)
        send(frame, Bytes(size, 1));
    expectGoAway(GetParam().reason);
    EXPECT_TRUE(m_session->closed());
}

INSTANTIATE_TEST_SUITE_P(Table, YamuxSessionRefuses, testing::ValuesIn(kBadInput), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(YamuxSessionInput, UnknownFrameTypeEndsTheSession)
{
    Bytes header = hex("000700000000000100000000");
    ASSERT_TRUE(test::run(m_io, m_raw->write(header)));
    expectGoAway("unknown yamux frame type 7");
}

TEST_F(YamuxSessionInput, InboundStreamsPastTheCapAreReset)
{
    for (std::uint32_t i = 0; i < YamuxSession::kMaxInboundStreams; ++i) {
        send(YamuxFrame::windowUpdate(2 * i + 1, YamuxFrame::kSyn, 0));
        EXPECT_EQ(next().flags, YamuxFrame::kAck);
    }
    const std::uint32_t extra = 2 * YamuxSession::kMaxInboundStreams + 1;
    send(YamuxFrame::windowUpdate(extra, YamuxFrame::kSyn, 0));
    auto refused = next();
    EXPECT_EQ(refused.streamId, extra);
    EXPECT_EQ(refused.flags, YamuxFrame::kRst);
    EXPECT_EQ(m_accepted.size(), YamuxSession::kMaxInboundStreams);
    EXPECT_FALSE(m_session->closed());
}

TEST_F(YamuxSessionInput, WindowUpdatesFollowReadingAndGrowTheWindow)
{
    send(YamuxFrame::data(1, YamuxFrame::kSyn, 200 * 1024), Bytes(200 * 1024, 7));
    next(); // ACK
    ASSERT_EQ(m_accepted.size(), 1u);
    // Nothing is credited until half the window is read.
    auto part = test::run(m_io, readExact(*m_accepted[0], 100 * 1024));
    ASSERT_TRUE(part);
    auto update = test::run(m_io, readExact(*m_accepted[0], 100 * 1024));
    ASSERT_TRUE(update);
    auto frame = next();
    EXPECT_EQ(frame.type, YamuxFrame::Type::WindowUpdate);
    EXPECT_EQ(frame.streamId, 1u);
    // 200 KiB read, buffer drained: all of it credited back and the window doubled to 512 KiB.
    EXPECT_EQ(frame.length, 200u * 1024 + 256u * 1024);
}

} // namespace
