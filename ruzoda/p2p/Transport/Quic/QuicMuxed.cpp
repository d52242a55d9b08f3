#include "p2p/Transport/Quic/QuicMuxed.h"

#include <algorithm>

#include <asio/co_spawn.hpp>

#include "p2p/Core/TaskLog.h"
#include "p2p/Host/BandwidthCounter.h"

namespace ruzoda::p2p
{

QuicMuxedStream::QuicMuxedStream(
    std::shared_ptr<QuicStream> stream, std::weak_ptr<QuicMuxedConnection> connection, BandwidthCounter *counter)
    : m_stream(std::move(stream))
    , m_connection(std::move(connection))
    , m_counter(counter)
    , m_peer(m_stream->remotePeer())
{
}

asio::awaitable<P2pResult<std::size_t>> QuicMuxedStream::readSome(std::span<std::uint8_t> buffer)
{
    auto r = co_await m_stream->readSome(buffer);
    if (r && m_counter)
        m_counter->logRecv(r.value(), m_peer);
    co_return r;
}

asio::awaitable<P2pResult<void>> QuicMuxedStream::write(BytesView data)
{
    auto r = co_await m_stream->write(data);
    if (r && m_counter)
        m_counter->logSent(data.size(), m_peer);
    co_return r;
}

asio::awaitable<P2pResult<void>> QuicMuxedStream::writeOwned(Bytes data)
{
    const std::size_t size = data.size();
    auto r = co_await m_stream->writeOwned(std::move(data));
    if (r && m_counter)
        m_counter->logSent(size, m_peer);
    co_return r;
}

asio::awaitable<P2pResult<void>> QuicMuxedStream::closeWrite()
{
    return m_stream->closeWrite();
}

void QuicMuxedStream::reset()
{
    m_stream->reset();
}

asio::awaitable<P2pResult<void>> QuicMuxedStream::close()
{
    // FIN; a peer still sending is stopped by the reset the stream's end sends for unread data.
    co_return co_await m_stream->closeWrite();
}

const PeerId &QuicMuxedStream::remotePeer() const
{
    static const PeerId none;
    return m_connection.expired() ? none : m_peer;
}

std::shared_ptr<MuxedConnection> QuicMuxedStream::connection() const
{
    return m_connection.lock();
}

QuicMuxedConnection::QuicMuxedConnection(
    std::shared_ptr<QuicConnection> connection, const asio::any_io_executor &executor, BandwidthCounter *counter)
    : m_quic(std::move(connection))
    , m_executor(executor)
    , m_counter(counter)
    , m_peer(m_quic->remotePeer())
{
}

QuicMuxedConnection::~QuicMuxedConnection()
{
    m_quic->close();
}

void QuicMuxedConnection::start(StreamHandler onStream, CloseHandler onClose)
{
    asio::co_spawn(m_executor, acceptLoop(std::move(onStream), std::move(onClose)), logTaskFailure);
}

asio::awaitable<void> QuicMuxedConnection::acceptLoop(StreamHandler onStream, CloseHandler onClose)
{
    // Holds the connection while it runs: the host keeps only what the network lists.
    auto self = shared_from_this();
    while (true) {
        auto stream = co_await m_quic->acceptStream();
        if (!stream)
            break;
        // The peer's open streams up to this one (those queued behind it are not counted yet; one that
        // ended while queued no longer counts in the first number).
        const std::size_t open = m_quic->inboundStreams();
        const std::size_t queued = m_quic->unacceptedStreams();
        if (open > queued && open - queued > m_maxInbound) {
            stream.value()->reset();
            continue;
        }
        onStream(std::make_shared<QuicMuxedStream>(std::move(stream).value(), weak_from_this(), m_counter));
    }
    onClose(closeReason());
}

asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> QuicMuxedConnection::openStream()
{
    auto self = shared_from_this();
    auto stream = co_await m_quic->openStream();
    if (!stream)
        co_return failWith<std::shared_ptr<MuxedStream>>(stream.error());
    co_return std::shared_ptr<MuxedStream>(
        std::make_shared<QuicMuxedStream>(std::move(stream).value(), weak_from_this(), m_counter));
}

void QuicMuxedConnection::close()
{
    m_quic->close();
}

void QuicMuxedConnection::abort(const std::string &why)
{
    if (m_reason.empty() && !m_quic->closed())
        m_reason = why;
    m_quic->close();
}

bool QuicMuxedConnection::closed() const
{
    return m_quic->closed();
}

const std::string &QuicMuxedConnection::closeReason() const
{
    if (!m_reason.empty())
        return m_reason;
    return m_quic->closeReason();
}

const PeerId &QuicMuxedConnection::remotePeer() const
{
    return m_peer;
}

std::size_t QuicMuxedConnection::streamCount() const
{
    return m_quic->streamCount();
}

void QuicMuxedConnection::setLimits(MuxerLimits limits)
{
    // The windows stay QUIC's (a running connection cannot take back credit it gave); the stream bound
    // applies to the streams that come from now on. A class with a shared budget is the untrusted one:
    // its streams' send buffers share the class's queue bound, and unread data past its buffered
    // bound, or past what the budget lets all of the class's QUIC connections hold, resets the stream
    // that brings more. Trusted peers keep QUIC's own sizes.
    m_maxInbound = limits.maxInboundStreams;
    if (limits.budget)
        m_quic->setUntrustedBounds(std::max<std::size_t>(limits.queueHighBytes / std::max<std::size_t>(limits.maxInboundStreams, 1), 4096),
            limits.maxBuffered, limits.budget);
    else
        m_quic->setUntrustedBounds(0, 0);
}

} // namespace ruzoda::p2p
