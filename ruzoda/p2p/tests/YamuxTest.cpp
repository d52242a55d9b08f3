/*
 * Tests the yamux codec against fixed bytes, then a listening session against a peer played by the
 * test. The fixture joins two Noise connections: the test writes and reads raw frames on m_raw,
 * while the session owns the other end and reports through callbacks into m_accepted and m_closed.
 * Everything runs on m_io in the test's own thread, so the session moves on only while a helper
 * runs that context. open() must come before any other helper. Derived fixtures shorten the
 * keepalive times or replace the memory pipe with TCP sockets whose far end is not read.
 */
#include <malloc.h>

#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "TestBytes.h"
#include "p2p/Muxer/YamuxFrame.h"
#include "p2p/Muxer/YamuxSession.h"
#include "p2p/Muxer/YamuxStream.h"
#include "p2p/Security/Noise.h"
#include "p2p/Transport/TcpStream.h"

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

// A header is 12 bytes, big-endian: version (1), type (1), flags (2), stream id (4), length (4).
// In window_ack, 00 01 0002 00000002 00040000 reads as version 0, type 1, flag ACK, stream 2 and
// 0x40000 = 262144 bytes of credit.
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
    // Both directions are checked against the fixed hex. A round trip alone would miss a mistake
    // made the same way in encode and parseHeader.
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

// The parameterized tests run under the name Table/YamuxFrameCodec, so a plain TEST can use this
// suite name without a clash of fixtures.
TEST(YamuxFrameCodec, RefusesUnknownVersionsTypesAndShortHeaders)
{
    // Each header has one fault: version byte 1, then type 4, then a ping (type 2) that carries
    // stream id 1 although session frames belong to stream 0, and last a header of 11 bytes
    // instead of 12.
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
    // Declared first and so destroyed last: the connection, the session and the streams below use
    // its executor.
    asio::io_context m_io;
    std::unique_ptr<NoiseConnection> m_raw; // the test's end
    std::shared_ptr<YamuxSession> m_session;
    std::vector<std::shared_ptr<MuxedStream>> m_accepted;
    // Empty while the session is open. closedWithin() takes a non-empty text as the sign of
    // closing, so it depends on the session giving a reason.
    std::string m_closed;

    void SetUp() override
    {
        auto [a, b] = MemoryPipe::make(m_io.get_executor());
        open(std::move(a), std::move(b));
    }

    // The test's end on a, the session (listener) on b.
    void open(std::unique_ptr<ByteStream> a, std::unique_ptr<ByteStream> b, YamuxSession::Timing timing = {})
    {
        using namespace asio::experimental::awaitable_operators;
        // The coroutine below captures the keys and both pipe ends by reference. That works
        // because test::run finishes it before open() returns.
        auto dialerKey = PrivateKey::generate().value();
        auto listenerKey = PrivateKey::generate().value();
        auto both = [&]() -> asio::awaitable<bool> {
            auto [d, l] = co_await (Noise::secureOutbound(std::move(a), dialerKey, std::nullopt)
                && Noise::secureInbound(std::move(b), listenerKey));
            // A failed ASSERT uses a plain return, which a coroutine does not allow, so failure is
            // passed out as a bool and asserted outside.
            if (!d || !l)
                co_return false;
            m_raw = std::move(d).value();
            // The false makes this the listening side, which is why the tests open streams with
            // odd ids and why id 2 is refused.
            m_session = std::make_shared<YamuxSession>(std::move(l).value(), false, m_io.get_executor(), timing);
            co_return true;
        };
        ASSERT_TRUE(test::run(m_io, both()));
        m_session->start([this](std::shared_ptr<MuxedStream> s) { m_accepted.push_back(std::move(s)); },
            [this](const std::string &why) { m_closed = why; });
    }

    // Runs the session's work until done() holds or the limit passes; whether it held.
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // An io_context that has run out of work stays stopped, and run_one_for would return at
        // once without restart(). The 10 ms slices let the loop look at the deadline even when no
        // handler is ready.
        m_io.restart();
        while (!done() && std::chrono::steady_clock::now() < deadline)
            m_io.run_one_for(std::chrono::milliseconds(10));
        return done();
    }
    bool closedWithin(std::chrono::milliseconds limit)
    {
        return runUntil([this] { return !m_closed.empty(); }, limit);
    }

    // The payload is not compared with the length in the frame. Tests use this to send a header
    // that promises more bytes than follow.
    void send(const YamuxFrame &frame, BytesView payload = {})
    {
        Bytes bytes = frame.encode();
        append(bytes, payload);
        ASSERT_TRUE(test::run(m_io, m_raw->write(bytes)));
    }
    // The next frame the session sent.
    YamuxFrame next()
    {
        // Reads one header and throws away the payload of a data frame, so that the next call
        // starts at a header again. In the other frame types the length field is a credit, a ping
        // value or a code, and no bytes follow it.
        auto header = test::run(m_io, readExact(*m_raw, YamuxFrame::kHeaderLength));
        EXPECT_TRUE(header) << header.error().text;
        if (!header)
            return {};
        auto frame = YamuxFrame::parseHeader(header.value()).value();
        if (frame.type == YamuxFrame::Type::Data && frame.length > 0)
            test::run(m_io, readExact(*m_raw, frame.length));
        return frame;
    }
    // Skips the frames queued ahead of the go-away, such as ACKs for streams opened earlier, up to
    // 1000 of them. The wire carries just the general protocol error code; the exact reason is
    // known on the session's side and is compared through m_closed.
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
    // A ping's value travels in the length field and must come back unchanged with the ACK flag.
    send(YamuxFrame::ping(YamuxFrame::kSyn, 42));
    auto pong = next();
    EXPECT_EQ(pong.type, YamuxFrame::Type::Ping);
    EXPECT_EQ(pong.flags, YamuxFrame::kAck);
    EXPECT_EQ(pong.length, 42u);
    // SYN on a data frame opens the stream and delivers its first bytes at once: the 5 bytes must
    // be readable without another frame.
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
    // Stream 1 ends with FIN, so its 3 bytes are read before the end of input. Stream 3 is opened
    // and reset without data and must not disturb stream 1.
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
    // The byte "x" is still unread when the reset comes, and the read gives the error and not the
    // byte: a reset drops buffered data, while FIN keeps it.
    send(YamuxFrame::windowUpdate(5, YamuxFrame::kRst, 0));
    std::uint8_t byte;
    auto read = test::run(m_io, m_accepted[2]->readSome(std::span(&byte, 1)));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, "stream reset");
    EXPECT_EQ(read.error().kind, Error::Kind::Reset);
}

struct BadInput {
    const char *name;
    // The payload size stands apart from the frame's length, so that a case can send the header
    // alone.
    std::vector<std::pair<YamuxFrame, std::size_t>> frames; // frame, payload size
    const char *reason;
    friend void PrintTo(const BadInput &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Ids opened by the peer must be odd and must rise: 3 after 7 counts as reused although it was not
// seen before. The window case sends 262145 bytes against a credit of 262144. The oversized case
// sends no payload, since 16777217 in the header is enough for the refusal.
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
    // Written as raw bytes, because the frame helpers used here build known types only.
    Bytes header = hex("000700000000000100000000");
    ASSERT_TRUE(test::run(m_io, m_raw->write(header)));
    expectGoAway("unknown yamux frame type 7");
}

TEST_F(YamuxSessionInput, InboundStreamsPastTheCapAreReset)
{
    for (std::uint32_t i = 0; i < YamuxSession::kMaxInboundStreams; ++i) {
        send(YamuxFrame::windowUpdate(2 * i + 1, YamuxFrame::kSyn, 0));
        // Each ACK is read here, so that the next frame read after the loop is the answer to the
        // extra stream.
        EXPECT_EQ(next().flags, YamuxFrame::kAck);
    }
    // Ids run 1, 3, 5 and so on. With a cap of N the last one accepted is 2N - 1, and this is the
    // next odd id, 2N + 1. It breaks neither the parity nor the order rule, so the cap alone
    // decides.
    const std::uint32_t extra = 2 * YamuxSession::kMaxInboundStreams + 1;
    send(YamuxFrame::windowUpdate(extra, YamuxFrame::kSyn, 0));
    auto refused = next();
    EXPECT_EQ(refused.streamId, extra);
    EXPECT_EQ(refused.flags, YamuxFrame::kRst);
    EXPECT_EQ(m_accepted.size(), YamuxSession::kMaxInboundStreams);
    // Too many streams costs the peer that one stream, not the connection.
    EXPECT_FALSE(m_session->closed());
}

TEST_F(YamuxSessionInput, WindowUpdatesFollowReadingAndGrowTheWindow)
{
    send(YamuxFrame::data(1, YamuxFrame::kSyn, 200 * 1024), Bytes(200 * 1024, 7));
    // The ACK has to be taken off the wire here, or the next() below would return it in place of
    // the window update.
    next(); // ACK
    ASSERT_EQ(m_accepted.size(), 1u);
    // Nothing is credited until half the window is read.
    auto part = test::run(m_io, readExact(*m_accepted[0], 100 * 1024));
    ASSERT_TRUE(part);
    // The first 100 KiB stay below half the window (128 KiB); this read brings the total to 200
    // KiB and triggers the update.
    auto update = test::run(m_io, readExact(*m_accepted[0], 100 * 1024));
    ASSERT_TRUE(update);
    auto frame = next();
    EXPECT_EQ(frame.type, YamuxFrame::Type::WindowUpdate);
    EXPECT_EQ(frame.streamId, 1u);
    // 200 KiB read, buffer drained: all of it credited back and the window doubled to 512 KiB.
    EXPECT_EQ(frame.length, 200u * 1024 + 256u * 1024);
}

// Checked against the window before the payload is read: the session ends on the header alone.
struct OverWindow {
    const char *name;
    bool openFirst; // the stream exists (256 KiB of credit) before the frame comes
    std::uint32_t length;
    friend void PrintTo(const OverWindow &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The first length is one byte under 16 MiB, so it gets past the limit on frame size and has to be
// caught by the window check. The other two are a single byte over the credit of 256 KiB.
const OverWindow kOverWindow[] = {
    { "new_stream_almost_16_mib", false, 16 * 1024 * 1024 - 1 },
    { "new_stream_one_past_the_window", false, 256 * 1024 + 1 },
    { "open_stream_one_past_the_window", true, 256 * 1024 + 1 },
};

class YamuxSessionWindow : public YamuxSessionInput, public testing::WithParamInterface<OverWindow>
{
};

TEST_P(YamuxSessionWindow, EndsTheSessionBeforeThePayload)
{
    if (GetParam().openFirst) {
        send(YamuxFrame::windowUpdate(1, YamuxFrame::kSyn, 0));
        send(YamuxFrame::data(1, 0, GetParam().length)); // the header only
    } else {
        send(YamuxFrame::data(1, YamuxFrame::kSyn, GetParam().length));
    }
    // The payload is not sent at all, so a session that tried to read it first would still be open
    // when the 5 seconds end.
    ASSERT_TRUE(closedWithin(std::chrono::seconds(5))) << "the session waited for the payload";
    EXPECT_EQ(m_closed, "yamux peer sent data past the window on stream 1");
}

INSTANTIATE_TEST_SUITE_P(Table, YamuxSessionWindow, testing::ValuesIn(kOverWindow), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(YamuxSessionInput, UnreadDataOfAllStreamsIsBoundedPerConnection)
{
    // Each stream stays within its window; together they pass what one connection may hold unread.
    const std::size_t streams = YamuxSession::kMaxBuffered / YamuxStream::kInitialWindow;
    // 33554432 / 262144 = 128 streams, each filled to its last byte. The division must leave no
    // remainder for the equality below to hold, and one stream more must still fit under the
    // inbound cap, or the extra one would be reset instead.
    const Bytes full(YamuxStream::kInitialWindow, 3);
    for (std::uint32_t i = 0; i < streams; ++i) {
        send(YamuxFrame::data(2 * i + 1, YamuxFrame::kSyn, full.size()), full);
        ASSERT_TRUE(runUntil([&] { return m_accepted.size() == i + 1; }, std::chrono::seconds(5)));
    }
    EXPECT_FALSE(m_session->closed());
    EXPECT_EQ(m_session->bufferedBytes(), YamuxSession::kMaxBuffered);
    // One byte on a new stream is well inside that stream's own window, so only the total for the
    // connection can be exceeded.
    send(YamuxFrame::data(2 * streams + 1, YamuxFrame::kSyn, 1), Bytes(1, 3));
    ASSERT_TRUE(closedWithin(std::chrono::seconds(5)));
    EXPECT_EQ(m_closed, "yamux peer sent more than 33554432 unread bytes");
}

// A window filled with one-byte frames: what the session keeps costs about what it holds, not a chunk
// of bookkeeping per frame (once some fifty bytes of memory per byte, past every bound that counts bytes).
TEST_F(YamuxSessionInput, OneByteFramesCostTheirBytesNotAChunkEach)
{
    // 2,000 x 100 = 200,000 bytes stay below the initial window of 262,144. Nothing is read in
    // between, so a larger count would end the session for passing the window.
    constexpr std::size_t kBatch = 2'000;
    constexpr std::size_t kBatches = 100;
    constexpr std::size_t kFrames = kBatch * kBatches;
    send(YamuxFrame::windowUpdate(1, YamuxFrame::kSyn, 0));
    ASSERT_TRUE(runUntil([&] { return m_accepted.size() == 1; }, std::chrono::seconds(5)));
    // In batches, so that the pipe between holds little; memory is weighed once the first is in.
    std::size_t before = 0;
    for (std::size_t batch = 0; batch < kBatches; ++batch) {
        Bytes burst;
        for (std::size_t k = 0; k < kBatch; ++k) {
            const std::size_t i = batch * kBatch + k;
            append(burst, YamuxFrame::data(1, 0, 1).encode());
            // Multiplying by 7 gives a byte pattern that repeats only after 256 steps, so a lost,
            // doubled or swapped byte shows up in the comparison at the end.
            burst.push_back(static_cast<std::uint8_t>(i * 7));
        }
        ASSERT_TRUE(test::run(m_io, m_raw->write(burst)));
        ASSERT_TRUE(runUntil([&] { return m_session->bufferedBytes() == (batch + 1) * kBatch; }, std::chrono::seconds(10)));
        // Weighing after the first batch leaves out what the session and the pipe allocate on
        // first use.
        if (batch == 0)
            before = ::mallinfo2().uordblks;
    }
    const std::size_t held = ::mallinfo2().uordblks;
    // The sizes are unsigned, so a plain subtraction would wrap to a huge number if less memory
    // were in use now than before.
    const std::size_t grown = held > before ? held - before : 0;
    // The limit is 800,000 bytes for 198,000 more unread bytes, about 4 for each. At fifty bytes
    // of memory per frame the growth would be near 9.9 million.
    EXPECT_LT(grown, 4 * kFrames) << "memory held for " << kFrames - kBatch << " more unread bytes";
    EXPECT_FALSE(m_session->closed()) << m_closed;
    // Every byte is still there, in order.
    auto read = test::run(m_io, readExact(*m_accepted[0], kFrames));
    ASSERT_TRUE(read) << read.error().text;
    for (std::size_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(read.value()[i], static_cast<std::uint8_t>(i * 7)) << i;
    EXPECT_EQ(m_session->bufferedBytes(), 0u);
}

TEST_F(YamuxSessionInput, ReadingAndResettingReleaseTheConnectionsBuffer)
{
    // The count goes 1000 + 2000 = 3000, minus 400 read = 2600, minus the 2000 of the stream reset
    // on our side = 600, and to 0 when the peer resets the other.
    send(YamuxFrame::data(1, YamuxFrame::kSyn, 1000), Bytes(1000, 1));
    send(YamuxFrame::data(3, YamuxFrame::kSyn, 2000), Bytes(2000, 2));
    ASSERT_TRUE(runUntil([&] { return m_accepted.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(m_session->bufferedBytes(), 3000u);
    ASSERT_TRUE(test::run(m_io, readExact(*m_accepted[0], 400)));
    EXPECT_EQ(m_session->bufferedBytes(), 2600u);
    // A local reset must lower the count at once: m_io is not run before the next check.
    m_accepted[1]->reset();
    EXPECT_EQ(m_session->bufferedBytes(), 600u);
    send(YamuxFrame::windowUpdate(1, YamuxFrame::kRst, 0));
    ASSERT_TRUE(runUntil([&] { return m_session->bufferedBytes() == 0; }, std::chrono::seconds(5)));
}

TEST_F(YamuxSessionInput, LateDataForAClosedStreamIsSkippedNotKept)
{
    send(YamuxFrame::data(1, YamuxFrame::kSyn, 1), Bytes(1, 1));
    next(); // ACK
    send(YamuxFrame::windowUpdate(1, YamuxFrame::kRst, 0));
    // Data can cross a reset on the wire, so this is no protocol error. The 64 KiB still have to
    // be read off the connection, or the session would take payload bytes for the next header and
    // the ping after them would go unanswered.
    send(YamuxFrame::data(1, 0, 64 * 1024), Bytes(64 * 1024, 1));
    send(YamuxFrame::ping(YamuxFrame::kSyn, 9));
    auto pong = next();
    EXPECT_EQ(pong.type, YamuxFrame::Type::Ping);
    EXPECT_EQ(pong.length, 9u);
    EXPECT_FALSE(m_session->closed());
    EXPECT_EQ(m_session->bufferedBytes(), 0u);
}

class YamuxKeepalive : public YamuxSessionInput
{
protected:
    // Replaces the base SetUp without calling it, since that would open a session with the default
    // times. The 200 ms is the limit named in the close reason.
    void SetUp() override
    {
        auto [a, b] = MemoryPipe::make(m_io.get_executor());
        open(std::move(a), std::move(b), { std::chrono::milliseconds(100), std::chrono::milliseconds(200) });
    }
    // The test's end reads every frame and answers pings for as long as the session runs.
    asio::awaitable<void> answerPings()
    {
        // Ends when a read fails or a header does not parse. Payloads are not read, so this helper
        // fits only tests in which the session sends no data frames.
        while (true) {
            auto header = co_await readExact(*m_raw, YamuxFrame::kHeaderLength);
            if (!header)
                co_return;
            auto frame = YamuxFrame::parseHeader(header.value());
            if (!frame)
                co_return;
            // Only pings with SYN are requests; answering an ACK would be wrong.
            if (frame.value().type == YamuxFrame::Type::Ping && (frame.value().flags & YamuxFrame::kSyn)) {
                ++m_pings;
                if (!co_await m_raw->write(YamuxFrame::ping(YamuxFrame::kAck, frame.value().length).encode()))
                    co_return;
            }
        }
    }
    int m_pings = 0;
};

TEST_F(YamuxKeepalive, APeerThatNeverAnswersIsClosedWithGoAway)
{
    ASSERT_TRUE(closedWithin(std::chrono::seconds(5)));
    EXPECT_EQ(m_closed, "yamux keepalive: no answer from the peer within 200 ms");
    // Frames written before the session closed can still be read afterwards. The go-away comes
    // right after a single ping, so no second ping goes out while the first waits for its answer.
    auto ping = next();
    EXPECT_EQ(ping.type, YamuxFrame::Type::Ping);
    EXPECT_EQ(ping.flags, YamuxFrame::kSyn);
    EXPECT_EQ(next().type, YamuxFrame::Type::GoAway);
}

TEST_F(YamuxKeepalive, APeerThatAnswersStaysAcrossManyIntervals)
{
    asio::co_spawn(m_io, answerPings(), asio::detached);
    EXPECT_FALSE(runUntil([this] { return !m_closed.empty(); }, std::chrono::milliseconds(1500))) << m_closed;
    // Shows that the session did send pings, so it stayed open because they were answered and not
    // because the keepalive was idle.
    EXPECT_GE(m_pings, 3);
}

TEST_F(YamuxKeepalive, TrafficCountsAsAnAnswer)
{
    // Nothing answers the pings, but the peer keeps sending: never idle, never closed.
    bool stop = false;
    // The coroutine uses the captures through this lambda object, so chatter and stop must both
    // live until it ends. Starting it from a temporary lambda would leave it with dangling
    // references.
    auto chatter = [&]() -> asio::awaitable<void> {
        asio::steady_timer gap(m_io);
        // The test's body sets stop while this waits on the gap.
        std::uint32_t i = 0;
        while (!stop) {
            // These are answers to nothing the test has read: any frame from the peer has to count
            // as a sign of life.
            co_await m_raw->write(YamuxFrame::ping(YamuxFrame::kAck, i++).encode());
            gap.expires_after(std::chrono::milliseconds(50));
            co_await gap.async_wait(asio::use_awaitable);
        }
    };
    asio::co_spawn(m_io, chatter(), asio::detached);
    EXPECT_FALSE(runUntil([this] { return !m_closed.empty(); }, std::chrono::milliseconds(1000))) << m_closed;
    // Once the chatter stops, the keepalive closes the session, which proves that the traffic had
    // kept it open. Running the context here also lets the coroutine see stop and finish.
    stop = true;
    EXPECT_TRUE(closedWithin(std::chrono::seconds(5)));
}

// The session over real TCP on 127.0.0.1 with small socket buffers, the test's end never reading, so
// everything the session sends piles up on its side.
class YamuxStalledPeer : public YamuxSessionInput
{
protected:
    // At 60 seconds none of these timers can fire within the 10 second waits of the tests that use
    // them, so a close has another cause.
    static constexpr YamuxSession::Timing kPatient { std::chrono::seconds(60), std::chrono::seconds(60),
        std::chrono::seconds(60) };
    void SetUp() override {} // each test opens with its timing
    void open(YamuxSession::Timing timing)
    {
        asio::ip::tcp::acceptor acceptor(m_io, { asio::ip::make_address("127.0.0.1"), 0 });
        asio::ip::tcp::socket client(m_io);
        asio::ip::tcp::socket server(m_io);
        client.open(asio::ip::tcp::v4());
        // Set before connect, so that the small buffer already counts when the handshake announces
        // the receive window.
        client.set_option(asio::socket_base::receive_buffer_size(4096));
        // A blocking connect works ahead of accept in one thread, because the kernel completes the
        // handshake for a listening socket.
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
        server.set_option(asio::socket_base::send_buffer_size(4096));
        YamuxSessionInput::open(
            std::make_unique<TcpStream>(std::move(client)), std::make_unique<TcpStream>(std::move(server)), timing);
    }
    // Writes the frames in one go while the session reads them.
    void flood(const YamuxFrame &frame, std::size_t count)
    {
        Bytes all;
        const Bytes one = frame.encode();
        for (std::size_t i = 0; i < count; ++i)
            append(all, one);
        ASSERT_TRUE(test::run(m_io, m_raw->write(all)));
    }
    // A new stream's arrival shows the session has read everything sent before it.
    void sync(std::uint32_t id)
    {
        // The id must be odd and above those used before, or the session would refuse it. The wait
        // also ends when the session closes, so the caller has to check which of the two happened.
        const std::size_t before = m_accepted.size();
        send(YamuxFrame::windowUpdate(id, YamuxFrame::kSyn, 0));
        ASSERT_TRUE(runUntil([&] { return m_accepted.size() > before || !m_closed.empty(); }, std::chrono::seconds(10)));
    }
};

TEST_F(YamuxStalledPeer, APingFloodOwesOneAnswerAtMost)
{
    open(kPatient);
    // One 12-byte answer for each of the 200,000 pings would come to 2.4 MB. The queue must stay
    // under 1024 bytes, so answers that wait are merged and not stacked up.
    flood(YamuxFrame::ping(YamuxFrame::kSyn, 1), 200000);
    sync(1);
    EXPECT_FALSE(m_session->closed()) << m_closed;
    EXPECT_LT(m_session->queuedBytes(), 1024u);
}

TEST_F(YamuxStalledPeer, AnswersPastTheQueueLimitEndTheSession)
{
    open(kPatient);
    // Streams past the cap are reset one frame each; a peer that never reads makes them pile up.
    for (std::uint32_t i = 0; i < YamuxSession::kMaxInboundStreams; ++i)
        send(YamuxFrame::windowUpdate(2 * i + 1, YamuxFrame::kSyn, 0));
    Bytes extra;
    // The ids go on where the loop above ended: with a cap of N the first is 2N + 1. Twice the
    // queue's frame limit is sent because some of the resets leave the queue for the socket
    // buffers before those are full.
    for (std::uint32_t i = 0; i < 2 * YamuxSession::kMaxQueueFrames; ++i)
        append(extra, YamuxFrame::windowUpdate(2 * (YamuxSession::kMaxInboundStreams + i) + 1, YamuxFrame::kSyn, 0).encode());
    ASSERT_TRUE(test::run(m_io, m_raw->write(extra)));
    ASSERT_TRUE(closedWithin(std::chrono::seconds(10)));
    EXPECT_EQ(m_closed, "yamux send queue overflow: the peer does not read");
    EXPECT_LE(m_session->queuedBytes(), YamuxSession::kMaxQueueBytes);
}

TEST_F(YamuxStalledPeer, StreamWritersWaitForRoomAndAStalledWriteEndsTheSession)
{
    // Only the third time is short: it limits a stalled write. The two keepalive times stay at 60
    // seconds, so they cannot be what ends the session.
    open(YamuxSession::Timing { std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::milliseconds(500) });
    // The update gives 64 MiB of credit for a write of 48 MiB. The writer is then held back by the
    // send queue and not by the stream's window.
    send(YamuxFrame::windowUpdate(1, YamuxFrame::kSyn, 64 * 1024 * 1024)); // all the credit it wants
    ASSERT_TRUE(runUntil([&] { return !m_accepted.empty(); }, std::chrono::seconds(5)));
    auto stream = m_accepted[0];
    // Stays empty until the write returns, which tells "still waiting" apart from "failed".
    std::optional<P2pResult<void>> written;
    std::size_t highest = 0;
    auto writer = [&]() -> asio::awaitable<void> { written = co_await stream->write(Bytes(48 * 1024 * 1024, 5)); };
    asio::co_spawn(m_io, writer(), asio::detached);
    ASSERT_TRUE(runUntil(
        [&] {
            // The condition is called between handlers, so the queue is sampled all the way
            // through the write and not just at its end, when it may already be empty.
            highest = std::max(highest, m_session->queuedBytes());
            return written.has_value();
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(static_cast<bool>(*written)) << "48 MiB went to a peer that reads nothing";
    // The queue may pass the high mark by 64 KiB at most. A writer that did not wait for room
    // would have put far more of its 48 MiB there.
    EXPECT_LE(highest, YamuxSession::kQueueHighBytes + 64 * 1024);
    EXPECT_EQ(m_closed, "yamux write stalled: the peer does not read");
}

} // namespace
