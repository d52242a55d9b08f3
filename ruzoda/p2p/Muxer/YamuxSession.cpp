#include "p2p/Muxer/YamuxSession.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/Context.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Muxer/YamuxStream.h"

namespace ruzoda::p2p
{

namespace
{
// How long a closed session waits for the peer's end before dropping the socket.
constexpr auto kLinger = std::chrono::seconds(5);
constexpr std::size_t kMaxBatch = 1024 * 1024;
constexpr std::size_t kSkipChunk = 64 * 1024;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

} // namespace

YamuxSession::YamuxSession(
    std::unique_ptr<NoiseConnection> connection, bool client, const asio::any_io_executor &executor, Timing timing)
    : m_connection(std::move(connection))
    , m_executor(executor)
    , m_timing(timing)
    , m_client(client)
    , m_nextId(client ? 1 : 2)
    , m_queued(executor)
    , m_room(executor)
    , m_keepalive(executor)
    , m_lastReceived(std::chrono::steady_clock::now())
{
}

YamuxSession::~YamuxSession() = default;

void YamuxSession::start(StreamHandler onStream, CloseHandler onClose)
{
    m_onStream = std::move(onStream);
    m_onClose = std::move(onClose);
    asio::co_spawn(m_executor, readLoop(), logTaskFailure);
    asio::co_spawn(m_executor, writeLoop(), logTaskFailure);
    if (m_timing.keepaliveInterval > std::chrono::steady_clock::duration::zero())
        asio::co_spawn(m_executor, keepaliveLoop(), logTaskFailure);
}

asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> YamuxSession::openStream()
{
    using R = std::shared_ptr<MuxedStream>;
    auto self = shared_from_this();
    if (m_closed)
        co_return fail<R>("connection closed: " + m_closeReason);
    if (m_nextId > 0xfffffffdu)
        co_return fail<R>("yamux stream ids exhausted");
    const std::uint32_t id = m_nextId;
    m_nextId += 2;
    R stream = makeStream(id);
    enqueue(YamuxFrame::windowUpdate(id, YamuxFrame::kSyn, 0));
    co_return stream;
}

void YamuxSession::close()
{
    if (m_closed)
        return;
    enqueue(YamuxFrame::goAway(YamuxFrame::kGoAwayNormal));
    m_goAwaySent = true;
    finish("connection closed", false);
}

void YamuxSession::abort(const std::string &why)
{
    finish(why, false);
    m_connection->reset();
}

void YamuxSession::setLimits(MuxerLimits limits)
{
    if (m_limits.budget)
        m_limits.budget->granted -= std::min(m_limits.budget->granted, m_granted);
    m_limits = std::move(limits);
    if (m_limits.budget)
        m_limits.budget->granted += m_granted;
    m_room.notify();
}

void YamuxSession::grant(std::size_t bytes)
{
    m_granted += bytes;
    if (m_limits.budget)
        m_limits.budget->granted += bytes;
}

void YamuxSession::ungrant(std::size_t bytes)
{
    bytes = std::min(bytes, m_granted);
    m_granted -= bytes;
    if (m_limits.budget)
        m_limits.budget->granted -= std::min(m_limits.budget->granted, bytes);
}

std::shared_ptr<YamuxStream> YamuxSession::makeStream(std::uint32_t id)
{
    auto stream = std::make_shared<YamuxStream>(shared_from_this(), id, m_executor);
    m_streams[id] = stream;
    grant(YamuxStream::kInitialWindow);
    return stream;
}

void YamuxSession::enqueue(const YamuxFrame &frame, BytesView payload)
{
    if (m_closed && frame.type != YamuxFrame::Type::GoAway)
        return;
    // A peer that does not read while it makes this side answer (resets, acks, window updates) ends
    // here instead of in memory; stream data never gets this far, its writers wait for room.
    if (frame.type != YamuxFrame::Type::GoAway
        && (m_queuedFrames + 1 > kMaxQueueFrames || m_queuedBytes + payload.size() > kMaxQueueBytes)) {
        m_queue.clear();
        m_queuedBytes = 0;
        m_queuedFrames = 0;
        m_pingReply.reset();
        finish("yamux send queue overflow: the peer does not read", true);
        return;
    }
    // Frames are laid out as the writer sends them, one batch after another: the writer takes a
    // whole batch as it stands instead of copying its frames together again.
    const std::size_t size = YamuxFrame::kHeaderLength + payload.size();
    if (m_queue.empty() || m_queue.back().bytes.size() + size > kMaxBatch) {
        m_queue.push_back(std::exchange(m_spare, {}));
        // Data is followed by more data: room for a whole batch, so that it never grows by copying.
        if (!payload.empty())
            m_queue.back().bytes.reserve(std::max(size, kMaxBatch));
    }
    Batch &batch = m_queue.back();
    const std::size_t at = batch.bytes.size();
    batch.bytes.resize(at + size);
    frame.encodeHeader(batch.bytes.data() + at);
    std::copy(payload.begin(), payload.end(), batch.bytes.data() + at + YamuxFrame::kHeaderLength);
    batch.frames.push_back(static_cast<std::uint32_t>(size));
    m_queuedBytes += size;
    ++m_queuedFrames;
    m_queued.notify();
}

asio::awaitable<void> YamuxSession::waitForRoom()
{
    auto self = shared_from_this();
    while (queueHigh() && !m_closed) {
        co_await m_room.wait();
        if (co_await cancelled())
            co_return;
    }
}

void YamuxSession::forget(std::uint32_t id)
{
    auto it = m_streams.find(id);
    if (it == m_streams.end())
        return;
    ungrant(it->second->m_recvWindow);
    m_streams.erase(it);
    if (((id % 2 == 1) != m_client) && m_inbound > 0)
        --m_inbound;
}

void YamuxSession::finish(const std::string &why, bool goAway)
{
    if (m_closed)
        return;
    m_closed = true;
    m_closeReason = why;
    if (goAway && !m_goAwaySent) {
        enqueue(YamuxFrame::goAway(YamuxFrame::kGoAwayProtocolError));
        m_goAwaySent = true;
    }
    auto streams = std::move(m_streams);
    m_streams.clear();
    // The windows end with the session: the class's budget is free for other connections at once.
    ungrant(m_granted);
    for (auto &[id, stream] : streams)
        stream->sessionClosed(why);
    m_queued.notify();
    m_room.notify();
    m_keepalive.cancel();
    if (auto onClose = std::move(m_onClose)) {
        m_onClose = nullptr;
        onClose(why);
    }
    m_onStream = nullptr;
}

asio::awaitable<void> YamuxSession::readLoop()
{
    auto self = shared_from_this();
    while (!m_closed) {
        auto header = co_await readExact(*m_connection, YamuxFrame::kHeaderLength);
        if (!header) {
            finish(header.error().kind == Error::Kind::Eof ? "connection closed by peer" : header.error().text, false);
            break;
        }
        m_lastReceived = std::chrono::steady_clock::now();
        auto frame = YamuxFrame::parseHeader(header.value());
        if (!frame) {
            finish(frame.error().text, true);
            break;
        }
        const YamuxFrame &f = frame.value();
        RawBytes payload;
        if (f.type == YamuxFrame::Type::Data && f.length > 0) {
            // Checked before a byte of it is read: a frame past the window is the peer's fault.
            if (auto refused = refuseData(f); !refused.empty()) {
                finish(refused, true);
                break;
            }
            const bool routed = (f.flags & YamuxFrame::kSyn) || m_streams.count(f.streamId);
            if (!routed) {
                // Late data for a stream closed here: read past it without keeping it.
                if (auto skipped = co_await skipPayload(f.length); !skipped) {
                    finish(skipped.error().text, false);
                    break;
                }
            } else {
                auto read = co_await readPayload(f.length);
                if (!read) {
                    finish(read.error().text, false);
                    break;
                }
                payload = std::move(read).value();
            }
        }
        if (auto handled = handleFrame(f, std::move(payload)); !handled) {
            finish(handled.error().text, true);
            break;
        }
    }
}

std::string YamuxSession::refuseData(const YamuxFrame &frame) const
{
    if (frame.length > kMaxDataFrame)
        return "yamux data frame of " + std::to_string(frame.length) + " bytes is too large";
    std::uint32_t credit = YamuxStream::kMaxWindow;
    bool routed = true;
    if (auto it = m_streams.find(frame.streamId); it != m_streams.end())
        credit = it->second->m_recvCredit;
    else if (frame.flags & YamuxFrame::kSyn)
        credit = YamuxStream::kInitialWindow;
    else
        routed = false;
    if (frame.length > credit)
        return "yamux peer sent data past the window on stream " + std::to_string(frame.streamId);
    if (routed && m_buffered + frame.length > m_limits.maxBuffered)
        return "yamux peer sent more than " + std::to_string(m_limits.maxBuffered) + " unread bytes";
    return {};
}

asio::awaitable<P2pResult<RawBytes>> YamuxSession::readPayload(std::uint32_t length)
{
    // A frame that came in a Noise message of its own is taken as decrypted.
    if (auto whole = m_connection->takeBuffered(length)) {
        m_lastReceived = std::chrono::steady_clock::now();
        co_return std::move(*whole);
    }
    RawBytes payload(length);
    std::size_t got = 0;
    while (got < payload.size()) {
        auto n = co_await m_connection->readSome(std::span(payload).subspan(got));
        if (!n)
            co_return failWith<RawBytes>(
                n.error().kind == Error::Kind::Eof ? Error("yamux frame is truncated") : n.error());
        got += n.value();
    }
    m_lastReceived = std::chrono::steady_clock::now();
    co_return payload;
}

asio::awaitable<P2pResult<void>> YamuxSession::skipPayload(std::uint32_t length)
{
    std::vector<std::uint8_t> sink(std::min<std::size_t>(length, kSkipChunk));
    std::size_t left = length;
    while (left > 0) {
        auto n = co_await m_connection->readSome(std::span(sink).first(std::min(left, sink.size())));
        if (!n)
            co_return failWith(n.error().kind == Error::Kind::Eof ? Error("yamux frame is truncated") : n.error());
        left -= n.value();
    }
    m_lastReceived = std::chrono::steady_clock::now();
    co_return ok();
}

P2pResult<void> YamuxSession::handleFrame(const YamuxFrame &frame, RawBytes payload)
{
    switch (frame.type) {
    case YamuxFrame::Type::Ping:
        // At most one answer is owed at a time: a peer that pings faster than it reads gets the first.
        if ((frame.flags & YamuxFrame::kSyn) && !m_pingReply) {
            m_pingReply = frame.length;
            m_queued.notify();
        }
        return ok();
    case YamuxFrame::Type::GoAway:
        finish(frame.length == YamuxFrame::kGoAwayNormal
                ? std::string("peer closed the connection")
                : "peer closed the connection with error " + std::to_string(frame.length),
            false);
        return ok();
    case YamuxFrame::Type::Data:
    case YamuxFrame::Type::WindowUpdate:
        break;
    }
    const std::uint32_t id = frame.streamId;
    if (id == 0)
        return fail<void>("yamux stream frame for stream 0");
    std::shared_ptr<YamuxStream> stream;
    bool fresh = false;
    if (frame.flags & YamuxFrame::kSyn) {
        const bool remoteParity = (id % 2 == 1) != m_client;
        if (!remoteParity)
            return fail<void>("yamux stream id " + std::to_string(id) + " has the wrong parity");
        if (id <= m_lastInboundId || m_streams.count(id))
            return fail<void>("yamux stream id " + std::to_string(id) + " is reused");
        m_lastInboundId = id;
        // Past the session's stream bound, or when a new window would pass what the session or the
        // class's connections together may buffer, a new stream is refused (its first data dropped
        // with it) rather than the connection ended later for data its windows allowed.
        const bool budgetFull = m_limits.budget
            && (m_limits.budget->granted + YamuxStream::kInitialWindow > m_limits.budget->maxGranted
                || m_granted + YamuxStream::kInitialWindow > m_limits.maxBuffered);
        if (m_inbound >= m_limits.maxInboundStreams || budgetFull) {
            enqueue(YamuxFrame::windowUpdate(id, YamuxFrame::kRst, 0));
            return ok();
        }
        stream = makeStream(id);
        ++m_inbound;
        enqueue(YamuxFrame::windowUpdate(id, YamuxFrame::kAck, 0));
        fresh = true;
    } else {
        auto it = m_streams.find(id);
        if (it == m_streams.end())
            return ok(); // closed or reset here already; late frames are dropped
        stream = it->second;
    }
    if (frame.type == YamuxFrame::Type::WindowUpdate)
        stream->receiveWindow(frame.length);
    else if (!payload.empty())
        if (auto r = stream->receiveData(std::move(payload)); !r)
            return r;
    if (frame.flags & YamuxFrame::kRst)
        stream->receiveReset();
    else if (frame.flags & YamuxFrame::kFin)
        stream->receiveFin();
    if (fresh && m_onStream && !(frame.flags & YamuxFrame::kRst))
        m_onStream(stream);
    return ok();
}

asio::awaitable<void> YamuxSession::writeLoop()
{
    auto self = shared_from_this();
    while (true) {
        if (m_queue.empty() && !m_pingReply && !m_closed)
            m_spare = {}; // an idle session keeps no batch buffer but the one it last wrote
        while (m_queue.empty() && !m_pingReply && !m_closed)
            co_await m_queued.wait();
        if (m_queue.empty() && !m_pingReply)
            break;
        // One batch goes out in one write (one Noise pass, one system call); the owed ping answer
        // ahead of it.
        m_batch.clear();
        const bool ping = m_pingReply && !m_closed;
        if (ping) {
            m_batch.bytes.resize(YamuxFrame::kHeaderLength);
            YamuxFrame::ping(YamuxFrame::kAck, *m_pingReply).encodeHeader(m_batch.bytes.data());
            m_batch.frames.push_back(YamuxFrame::kHeaderLength);
        }
        m_pingReply.reset();
        if (!m_queue.empty()) {
            Batch next = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= next.bytes.size();
            m_queuedFrames -= next.frames.size();
            if (ping) {
                m_batch.bytes.insert(m_batch.bytes.end(), next.bytes.begin(), next.bytes.end());
                m_batch.frames.insert(m_batch.frames.end(), next.frames.begin(), next.frames.end());
            } else {
                std::swap(m_batch, next);
            }
            // The buffers given up are the next batch's, so streaming allocates none.
            next.clear();
            m_spare = std::move(next);
        }
        if (!queueHigh())
            m_room.notify();
        if (m_batch.bytes.empty())
            continue;
        // A peer that stops reading stalls this write; past the deadline the connection is dropped.
        auto limit = Context::background().withTimeout(m_timing.writeDeadline);
        const BytesView batch(m_batch.bytes.data(), m_batch.bytes.size());
        auto w = co_await within(limit, m_connection->writePieces(batch, m_batch.frames), "yamux write");
        if (!w) {
            m_queue.clear();
            m_queuedBytes = 0;
            m_queuedFrames = 0;
            finish(w.error().kind == Error::Kind::Timeout ? "yamux write stalled: the peer does not read"
                                                          : w.error().text,
                false);
            m_connection->reset();
            co_return;
        }
    }
    m_writerDone = true;
    co_await m_connection->closeWrite();
    asio::steady_timer linger(m_executor, kLinger);
    co_await linger.async_wait(kTuple);
    m_connection->reset();
}

asio::awaitable<void> YamuxSession::keepaliveLoop()
{
    auto self = shared_from_this();
    while (!m_closed) {
        m_keepalive.expires_at(m_lastReceived + m_timing.keepaliveInterval);
        co_await m_keepalive.async_wait(kTuple);
        if (m_closed)
            co_return;
        const auto asked = std::chrono::steady_clock::now();
        if (asked - m_lastReceived < m_timing.keepaliveInterval)
            continue;
        // Idle: any frame back (the answer or other traffic) shows the peer is still there.
        enqueue(YamuxFrame::ping(YamuxFrame::kSyn, m_nextPing++));
        m_keepalive.expires_after(m_timing.keepaliveTimeout);
        co_await m_keepalive.async_wait(kTuple);
        if (m_closed)
            co_return;
        if (m_lastReceived < asked) {
            const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(m_timing.keepaliveTimeout);
            // The writer still tries GoAway; its deadline and the linger drop the socket.
            finish("yamux keepalive: no answer from the peer within " + std::to_string(seconds.count()) + " ms", true);
            co_return;
        }
    }
}

} // namespace ruzoda::p2p
