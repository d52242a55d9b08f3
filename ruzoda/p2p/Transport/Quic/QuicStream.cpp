#include "p2p/Transport/Quic/QuicStream.h"

#include <asio/post.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

#include <ngtcp2/ngtcp2.h>

#include "p2p/Transport/Quic/QuicConnection.h"

namespace ruzoda::p2p
{

namespace
{
// Pieces of one write are kept apart so a large write is not one allocation held until its last ack.
constexpr std::size_t kMaxChunk = 256 * 1024;
} // namespace

QuicStream::QuicStream(std::shared_ptr<QuicConnection> connection, std::int64_t id, const asio::any_io_executor &executor)
    : m_connection(connection)
    , m_id(id)
    , m_readable(executor)
    , m_writable(executor)
    , m_window(QuicConnection::kInitialStreamWindow)
{
}

QuicStream::~QuicStream() = default;

const PeerId &QuicStream::remotePeer() const
{
    static const PeerId kNone;
    auto connection = m_connection.lock();
    return connection ? connection->remotePeer() : kNone;
}

asio::awaitable<P2pResult<std::size_t>> QuicStream::readSome(std::span<std::uint8_t> buffer)
{
    auto self = shared_from_this();
    // The reader's buffer is lent to receiveData only while this read waits, and never outlives it.
    struct Lent {
        QuicStream &stream;
        ~Lent()
        {
            stream.m_reader = {};
            stream.m_direct = 0;
        }
    };
    std::size_t n = 0;
    while (true) {
        if (m_resetByPeer || m_resetLocally) {
            // Dropped as the buffered data is, its credit given back.
            if (auto connection = m_connection.lock(); connection && n > 0)
                connection->streamConsumed(*this, n);
            co_return failWith<std::size_t>(Error("stream reset", Error::Kind::Reset));
        }
        if (n > 0 || m_buffered > 0)
            break;
        if (m_remoteFin)
            co_return failWith<std::size_t>(Error("stream closed", Error::Kind::Eof));
        if (!m_closeError.empty())
            co_return failWith<std::size_t>(Error(m_closeError, Error::Kind::Reset));
        const bool lend = m_reader.empty() && !buffer.empty();
        {
            std::optional<Lent> lent;
            if (lend) {
                m_reader = buffer;
                m_direct = 0;
                lent.emplace(Lent { *this });
            }
            co_await m_readable.wait();
            if (lend)
                n = m_direct;
        }
        if (co_await cancelled()) {
            // Whatever reached the buffer goes back in front, for the next read: this one returns none.
            if (n > 0) {
                m_buffer.emplace_front(buffer.begin(), buffer.begin() + static_cast<long>(n));
                m_bufferPos = 0;
                m_buffered += n;
            }
            co_return failWith<std::size_t>(Error("read cancelled", Error::Kind::Timeout));
        }
    }
    while (n < buffer.size() && !m_buffer.empty()) {
        RawBytes &front = m_buffer.front();
        const std::size_t take = std::min(buffer.size() - n, front.size() - m_bufferPos);
        std::memcpy(buffer.data() + n, front.data() + m_bufferPos, take);
        n += take;
        m_buffered -= take;
        m_bufferPos += take;
        if (m_bufferPos == front.size()) {
            m_buffer.pop_front();
            m_bufferPos = 0;
        }
    }
    if (auto connection = m_connection.lock())
        connection->streamConsumed(*this, n);
    co_return n;
}

std::optional<Error> QuicStream::writeRefused(const std::shared_ptr<QuicConnection> &connection) const
{
    if (m_resetByPeer || m_resetLocally || m_stopSending)
        return Error("stream reset", Error::Kind::Reset);
    if (!m_closeError.empty())
        return Error(m_closeError, Error::Kind::Reset);
    if (m_localFin)
        return Error("stream closed for writing");
    if (!connection || connection->closed())
        return Error(connection ? connection->closeReason() : "connection closed", Error::Kind::Reset);
    return std::nullopt;
}

asio::awaitable<P2pResult<void>> QuicStream::write(BytesView data)
{
    auto self = shared_from_this();
    std::size_t pos = 0;
    while (pos < data.size()) {
        auto connection = m_connection.lock();
        if (auto refused = writeRefused(connection))
            co_return failWith(std::move(*refused));
        const std::size_t limit = connection->m_streamSendLimit;
        if (held() + kChunkCost >= limit) {
            co_await m_writable.wait();
            if (co_await cancelled())
                co_return fail<void>("write cancelled");
            continue;
        }
        while (pos < data.size() && held() + kChunkCost < limit) {
            const std::size_t take = std::min({ data.size() - pos, kMaxChunk, limit - held() - kChunkCost });
            m_sendChunks.push_back({ m_written, Bytes(data.begin() + static_cast<long>(pos),
                                                    data.begin() + static_cast<long>(pos + take)) });
            m_written += take;
            pos += take;
        }
        connection->flush();
    }
    co_return ok();
}

asio::awaitable<P2pResult<void>> QuicStream::writeOwned(Bytes data)
{
    auto self = shared_from_this();
    while (!data.empty()) {
        auto connection = m_connection.lock();
        if (auto refused = writeRefused(connection))
            co_return failWith(std::move(*refused));
        const std::size_t limit = connection->m_streamSendLimit;
        if (data.size() > kMaxChunk || data.size() + kChunkCost >= limit)
            break; // never one chunk under the bound: copied in pieces
        if (held() + data.size() + kChunkCost >= limit) {
            co_await m_writable.wait();
            if (co_await cancelled())
                co_return fail<void>("write cancelled");
            continue;
        }
        const std::size_t size = data.size();
        m_sendChunks.push_back({ m_written, std::move(data) });
        m_written += size;
        connection->flush();
        co_return ok();
    }
    co_return co_await write(BytesView(data));
}

asio::awaitable<P2pResult<void>> QuicStream::closeWrite()
{
    if (m_resetByPeer || m_resetLocally || m_stopSending)
        co_return failWith(Error("stream reset", Error::Kind::Reset));
    if (m_localFin)
        co_return ok();
    m_localFin = true;
    if (auto connection = m_connection.lock(); connection && !connection->closed())
        connection->flush();
    co_return ok();
}

void QuicStream::reset()
{
    if (m_resetLocally || m_finished)
        return;
    m_resetLocally = true;
    dropBuffer();
    if (auto connection = m_connection.lock(); connection && !connection->closed())
        connection->resetStream(*this);
    m_readable.notify();
    m_writable.notify();
}

void QuicStream::receiveData(const std::uint8_t *data, std::size_t size, bool fin)
{
    if (fin)
        m_remoteFin = true;
    if (size > 0) {
        auto connection = m_connection.lock();
        if (connection)
            connection->addUnread(size);
        if (m_resetLocally) {
            // Nobody reads: credit it straight back so the connection's window is not lost.
            if (connection)
                connection->streamConsumed(*this, size);
        } else {
            buffer(data, size);
            // An untrusted peer's data that nobody reads: past the connection's bound, or what all
            // connections of its class hold past theirs, the stream taking more is reset and its buffer
            // given back, instead of holding up to every window it has. Given back here, so that the
            // bound holds packet by packet and the next stream to arrive finds the room; the reset
            // itself goes out of ngtcp2's callback first, since it writes to the connection.
            if (connection && connection->pastUnreadBounds()) {
                m_resetLocally = true;
                dropBuffer();
                m_writable.notify();
                asio::post(connection->m_executor, [self = shared_from_this()] {
                    auto c = self->m_connection.lock();
                    if (c && !c->closed() && !self->m_finished)
                        c->resetStream(*self);
                });
            }
        }
    }
    m_readable.notify();
}

void QuicStream::buffer(const std::uint8_t *data, std::size_t size)
{
    // A waiting reader takes what fits first; the order holds since it waits only while none is buffered.
    if (m_buffered == 0 && m_direct < m_reader.size()) {
        const std::size_t take = std::min(size, m_reader.size() - m_direct);
        std::memcpy(m_reader.data() + m_direct, data, take);
        m_direct += take;
        data += take;
        size -= take;
        if (size == 0)
            return;
    }
    // A small frame joins the chunk before it while that chunk has room; a chunk is never grown, since
    // growing copies all it holds (and the range insert constructs byte by byte with this allocator).
    if (size < kCoalesceBelow && !m_buffer.empty() && m_buffer.back().size() + size <= m_buffer.back().capacity()) {
        RawBytes &back = m_buffer.back();
        const std::size_t at = back.size();
        back.resize(at + size);
        std::memcpy(back.data() + at, data, size);
    } else {
        // Room for the small frames that follow: as much as is buffered already (so a stream nobody reads
        // holds at most twice its bytes), or the whole chunk while a reader waits and takes it at once.
        std::size_t room = size;
        if (size < kCoalesceBelow)
            room = m_reader.empty() ? std::clamp(m_buffered, size, kCoalescedChunk) : kCoalescedChunk;
        RawBytes &chunk = m_buffer.emplace_back();
        chunk.reserve(room);
        chunk.resize(size);
        std::memcpy(chunk.data(), data, size);
    }
    m_buffered += size;
}

void QuicStream::receiveReset()
{
    m_resetByPeer = true;
    dropBuffer();
    m_readable.notify();
    m_writable.notify();
}

void QuicStream::receiveStopSending()
{
    m_stopSending = true;
    m_writable.notify();
}

void QuicStream::acked(std::uint64_t end)
{
    while (!m_sendChunks.empty() && m_sendChunks.front().offset + m_sendChunks.front().data.size() <= end)
        m_sendChunks.pop_front();
    m_acked = std::max(m_acked, std::min(end, m_written));
    m_writable.notify();
}

void QuicStream::closed(const std::string &why)
{
    if (m_closeError.empty())
        m_closeError = why.empty() ? "connection closed" : why;
    m_finished = true;
    m_readable.notify();
    m_writable.notify();
}

std::size_t QuicStream::unsent(::ngtcp2_vec *out, std::size_t max) const
{
    std::size_t n = 0;
    for (const Chunk &chunk : m_sendChunks) {
        if (n == max)
            break;
        const std::uint64_t end = chunk.offset + chunk.data.size();
        if (end <= m_sent)
            continue;
        const std::size_t start = m_sent > chunk.offset ? static_cast<std::size_t>(m_sent - chunk.offset) : 0;
        out[n].base = const_cast<std::uint8_t *>(chunk.data.data()) + start;
        out[n].len = chunk.data.size() - start;
        ++n;
    }
    return n;
}

void QuicStream::dropBuffer()
{
    if (m_buffered > 0)
        if (auto connection = m_connection.lock())
            connection->streamConsumed(*this, m_buffered);
    m_buffer.clear();
    m_bufferPos = 0;
    m_buffered = 0;
}

} // namespace ruzoda::p2p
