/*
 * Carries one stream's bytes between its user's coroutines and the session that owns the
 * connection. Received data is queued in chunks, drained by readSome and credited back to the
 * peer; write cuts outgoing data into frames as far as the peer's credit and the session's queue
 * allow. The session is held weakly, so it is locked at each use and may be gone. Each direction
 * ends by its own flags, and once both are done the session is told to forget the id.
 */
#include "p2p/Muxer/YamuxStream.h"

#include <cstring>

#include "p2p/Muxer/YamuxSession.h"

namespace ruzoda::p2p
{

namespace
{
// go and js yamux both cap a data frame at 64 KiB; a frame that fills one Noise message, header and
// all, reaches the reader without a copy.
constexpr std::size_t kMaxChunk = NoiseConnection::kMaxPlaintext - YamuxFrame::kHeaderLength;
} // namespace

YamuxStream::YamuxStream(std::shared_ptr<YamuxSession> session, std::uint32_t id, const asio::any_io_executor &executor)
    : m_session(session)
    , m_id(id)
    , m_readable(executor)
    , m_writable(executor)
{
}

YamuxStream::~YamuxStream() = default;

const PeerId &YamuxStream::remotePeer() const
{
    // Static because a reference is returned, which must stay valid when the session is gone.
    static const PeerId kNone;
    auto session = m_session.lock();
    return session ? session->remotePeer() : kNone;
}

std::shared_ptr<MuxedConnection> YamuxStream::connection() const
{
    return m_session.lock();
}

asio::awaitable<P2pResult<std::size_t>> YamuxStream::readSome(std::span<std::uint8_t> buffer)
{
    // Keeps the stream alive while the read is suspended, since the session may forget it
    // meanwhile.
    auto self = shared_from_this();
    while (true) {
        // The order of these checks decides what a reader sees: a reset or a local close wins over
        // buffered data, but buffered data wins over the peer's FIN and a session error, so what
        // arrived is handed out before the end is reported.
        if (m_reset)
            co_return failWith<std::size_t>(Error("stream reset", Error::Kind::Reset));
        if (m_readClosed)
            co_return failWith<std::size_t>(Error("stream closed for reading", Error::Kind::Eof));
        if (m_buffered > 0)
            break;
        if (m_remoteFin)
            co_return failWith<std::size_t>(Error("stream closed", Error::Kind::Eof));
        if (!m_sessionError.empty())
            co_return failWith<std::size_t>(Error(m_sessionError, Error::Kind::Reset));
        co_await m_readable.wait();
        if (co_await cancelled())
            co_return failWith<std::size_t>(Error("read cancelled", Error::Kind::Timeout));
    }
    std::size_t n = 0;
    // One call may drain several chunks: with chunks of 100 and 50 bytes and a 120-byte buffer,
    // the first is popped and m_bufferPos stops at 20 in the second.
    while (n < buffer.size() && !m_buffer.empty()) {
        RawBytes &front = m_buffer.front();
        const std::size_t take = std::min(buffer.size() - n, front.size() - m_bufferPos);
        std::memcpy(buffer.data() + n, front.data() + m_bufferPos, take);
        n += take;
        m_bufferPos += take;
        if (m_bufferPos == front.size()) {
            m_buffer.pop_front();
            m_bufferPos = 0;
        }
    }
    m_buffered -= n;
    m_consumed += static_cast<std::uint32_t>(n);
    auto session = m_session.lock();
    if (session)
        session->consumed(n);
    // Credit back once half the window is read; a reader that keeps up earns a larger window, as long
    // as the connection's windows stay within its buffer bound.
    if (m_consumed >= m_recvWindow / 2 && !m_remoteFin) {
        // Example: at a window of 262144 with 131072 read and nothing left buffered, the window
        // doubles to 524288 and delta is 131072 + 262144 = 393216.
        std::uint32_t delta = m_consumed;
        if (m_buffered == 0 && m_recvWindow < kMaxWindow && session) {
            const std::uint32_t grown = std::min(kMaxWindow, m_recvWindow * 2);
            if (session->mayGrowWindow(grown - m_recvWindow)) {
                session->windowGrown(grown - m_recvWindow);
                delta += grown - m_recvWindow;
                m_recvWindow = grown;
            }
        }
        // Must rise by exactly what the update announces, or receiveData would refuse data the
        // peer was entitled to send.
        m_recvCredit += delta;
        m_consumed = 0;
        if (session && !session->closed())
            session->enqueue(YamuxFrame::windowUpdate(m_id, 0, delta));
    }
    co_return n;
}

asio::awaitable<P2pResult<void>> YamuxStream::write(BytesView data)
{
    auto self = shared_from_this();
    std::size_t pos = 0;
    while (pos < data.size()) {
        // A reset or the session's end also wakes this wait, and the checks below then turn it
        // into an error.
        while (m_sendWindow == 0 && !m_reset && m_sessionError.empty()) {
            co_await m_writable.wait();
            if (co_await cancelled())
                co_return fail<void>("write cancelled");
        }
        if (m_reset)
            co_return failWith(Error("stream reset", Error::Kind::Reset));
        if (!m_sessionError.empty())
            co_return failWith(Error(m_sessionError, Error::Kind::Reset));
        if (m_localFin)
            co_return fail<void>("stream closed for writing");
        auto session = m_session.lock();
        if (!session)
            co_return fail<void>("connection closed");
        if (session->closed())
            co_return failWith(Error(session->closeReason(), Error::Kind::Reset));
        if (session->queueHigh()) {
            // The connection is behind: wait for the writer instead of queueing without end.
            co_await session->waitForRoom();
            if (co_await cancelled())
                co_return fail<void>("write cancelled");
            // Reset, FIN, credit and session may all have changed during the wait, so every check
            // is made again.
            continue;
        }
        // Nothing suspends in this loop, so the checks above still hold. The queue is tested
        // before each frame, so a large write passes the high mark by one frame at most.
        while (pos < data.size() && m_sendWindow > 0 && !session->queueHigh()) {
            // With 1000 bytes left and 300 of credit, a 300-byte frame goes out and the rest waits
            // for a window update.
            const std::size_t n = std::min({ data.size() - pos, kMaxChunk, std::size_t(m_sendWindow) });
            session->enqueue(YamuxFrame::data(m_id, 0, static_cast<std::uint32_t>(n)), data.subspan(pos, n));
            m_sendWindow -= static_cast<std::uint32_t>(n);
            pos += n;
        }
    }
    // Success means the data is queued, not that the peer has it.
    co_return ok();
}

asio::awaitable<P2pResult<void>> YamuxStream::closeWrite()
{
    if (m_reset)
        co_return failWith(Error("stream reset", Error::Kind::Reset));
    if (m_localFin)
        co_return ok();
    // Set once, so a repeated call queues no second FIN, and a write still waiting fails when it
    // resumes.
    m_localFin = true;
    if (auto session = m_session.lock(); session && !session->closed())
        session->enqueue(YamuxFrame::data(m_id, YamuxFrame::kFin, 0));
    maybeFinished();
    co_return ok();
}

asio::awaitable<P2pResult<void>> YamuxStream::close()
{
    auto self = shared_from_this();
    auto r = co_await closeWrite();
    // Done even if closeWrite failed. With m_readClosed set the stream can finish without the
    // peer's FIN, which is why maybeFinished is called again.
    if (!m_readClosed) {
        m_readClosed = true;
        dropBuffer();
    }
    maybeFinished();
    co_return r;
}

void YamuxStream::reset()
{
    // A finished stream has already left the session, so no RST is sent for it.
    if (m_reset || m_finished)
        return;
    m_reset = true;
    dropBuffer();
    if (auto session = m_session.lock(); session && !session->closed())
        session->enqueue(YamuxFrame::windowUpdate(m_id, YamuxFrame::kRst, 0));
    m_readable.notify();
    m_writable.notify();
    m_finished = true;
    // Comes last: the session's map owns the stream, and forgetting the id may release it.
    if (auto session = m_session.lock())
        session->forget(m_id);
}

P2pResult<void> YamuxStream::receiveData(RawBytes data)
{
    // Data of exactly the remaining credit passes; one byte more is a protocol fault.
    if (data.size() > m_recvCredit)
        return fail<void>("yamux peer sent data past the window on stream " + std::to_string(m_id));
    m_recvCredit -= static_cast<std::uint32_t>(data.size());
    if (m_remoteFin)
        return fail<void>("yamux peer sent data after closing stream " + std::to_string(m_id));
    if (m_readClosed) {
        // Nobody reads: credit it straight back so the peer is not stalled.
        m_recvCredit += static_cast<std::uint32_t>(data.size());
        if (auto session = m_session.lock())
            session->enqueue(YamuxFrame::windowUpdate(m_id, 0, static_cast<std::uint32_t>(data.size())));
        return ok();
    }
    // Counted here and in the session; readSome and dropBuffer take the bytes off both counts.
    m_buffered += data.size();
    if (auto session = m_session.lock())
        session->m_buffered += data.size();
    // Small frames join the chunk before them: kept one allocation each, a window filled with one-byte
    // frames cost some fifty times its size, far past what the buffered-bytes bounds count.
    if (data.size() < kCoalesceBelow && !m_buffer.empty() && m_buffer.back().size() + data.size() <= kCoalescedChunk)
        m_buffer.back().insert(m_buffer.back().end(), data.begin(), data.end());
    else
        m_buffer.push_back(std::move(data));
    m_readable.notify();
    return ok();
}

void YamuxStream::receiveWindow(std::uint32_t delta)
{
    // Added in 64 bits and capped: 4294967000 plus 1000 gives 4294967295, where 32 bits would wrap
    // to 704.
    const std::uint64_t grown = std::uint64_t(m_sendWindow) + delta;
    m_sendWindow = static_cast<std::uint32_t>(std::min<std::uint64_t>(grown, 0xffffffffu));
    m_writable.notify();
}

void YamuxStream::receiveFin()
{
    // Buffered data stays readable; a reader waiting on an empty buffer wakes to Eof.
    m_remoteFin = true;
    m_readable.notify();
    maybeFinished();
}

void YamuxStream::receiveReset()
{
    // Unlike reset, this queues no RST in answer.
    m_reset = true;
    dropBuffer();
    m_readable.notify();
    m_writable.notify();
    if (!m_finished) {
        m_finished = true;
        if (auto session = m_session.lock())
            session->forget(m_id);
    }
}

void YamuxStream::sessionClosed(const std::string &why)
{
    // A non-empty text is itself the sign that the session ended, hence the fallback for an empty
    // reason.
    m_sessionError = why.empty() ? "connection closed" : why;
    m_finished = true;
    m_readable.notify();
    m_writable.notify();
}

void YamuxStream::dropBuffer()
{
    // Must come before m_buffered is zeroed, or the session would go on counting these bytes.
    if (auto session = m_session.lock())
        session->consumed(m_buffered);
    m_buffer.clear();
    m_bufferPos = 0;
    m_buffered = 0;
}

void YamuxStream::maybeFinished()
{
    // Needs this side's FIN plus either the peer's FIN or an end to local reading. m_finished
    // keeps forget from being called twice.
    if (m_finished || !m_localFin || !(m_remoteFin || m_readClosed))
        return;
    // Keep buffered data readable; the session only stops routing frames to this id.
    m_finished = true;
    if (auto session = m_session.lock())
        session->forget(m_id);
}

} // namespace ruzoda::p2p
