#pragma once

#include <deque>
#include <span>
#include <memory>
#include <optional>
#include <string>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Peer/PeerId.h"

struct ngtcp2_vec;

namespace ruzoda::p2p
{

class QuicConnection;

// One bidirectional QUIC stream. The peer may send what this side has credited (256 KiB at first,
// growing to 16 MiB while the reader keeps up, within the connection's 32 MiB); a writer waits while
// its unacknowledged data passes kSendBuffer. closeWrite sends FIN; reset sends RESET_STREAM and
// STOP_SENDING, and the peer's reads and writes then fail with Kind::Reset. A stream dropped without
// either stays open on the connection (and counts against the peer's stream limit) until it closes.
class QuicStream final : public ByteStream, public std::enable_shared_from_this<QuicStream>
{
public:
    static constexpr std::size_t kSendBuffer = 2 * 1024 * 1024;
    // What one queued write costs beyond its bytes (its chunk and the allocation), counted against the
    // send bound so that many small writes cannot hold far more memory than it says.
    static constexpr std::size_t kChunkCost = 64;
    // Received frames smaller than this join the buffered chunk before them while it has room (up to
    // kCoalescedChunk), rather than costing an allocation each.
    static constexpr std::size_t kCoalesceBelow = 4096;
    static constexpr std::size_t kCoalescedChunk = 64 * 1024;

    QuicStream(std::shared_ptr<QuicConnection> connection, std::int64_t id, const asio::any_io_executor &executor);
    ~QuicStream() override;

    asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override;
    // Returns once all of data is queued (copied); fails when the stream or the connection ends first.
    asio::awaitable<P2pResult<void>> write(BytesView data) override;
    // Queues `data` itself as one chunk once it fits under the send bound (a chunk's size at most);
    // larger, it is copied as write does.
    asio::awaitable<P2pResult<void>> writeOwned(Bytes data) override;
    asio::awaitable<P2pResult<void>> closeWrite() override;
    void reset() override;

    std::int64_t id() const
    {
        return m_id;
    }
    const std::string &protocol() const
    {
        return m_protocol;
    }
    void setProtocol(std::string protocol)
    {
        m_protocol = std::move(protocol);
    }
    const PeerId &remotePeer() const;
    std::shared_ptr<QuicConnection> connection() const
    {
        return m_connection.lock();
    }

private:
    friend class QuicConnection;
    struct Chunk {
        std::uint64_t offset;
        Bytes data;
    };

    // Called by the connection from ngtcp2's callbacks and its packet writer.
    void receiveData(const std::uint8_t *data, std::size_t size, bool fin);
    void receiveReset();
    void receiveStopSending();
    void acked(std::uint64_t end);
    void closed(const std::string &why);
    bool hasUnsent() const
    {
        return m_sent < m_written || (m_localFin && !m_finSent);
    }
    // The unsent data from m_sent as up to `max` pieces; the memory stays put until acknowledged.
    std::size_t unsent(::ngtcp2_vec *out, std::size_t max) const;
    void dropBuffer();
    // Why nothing more can be written (a reset, the end of writing or of the connection), or nothing.
    std::optional<Error> writeRefused(const std::shared_ptr<QuicConnection> &connection) const;
    // Send data held, counting each chunk's cost.
    std::size_t held() const
    {
        return static_cast<std::size_t>(m_written - m_acked) + m_sendChunks.size() * kChunkCost;
    }
    // Appends to the buffered data, joining a small frame to the chunk before it.
    void buffer(const std::uint8_t *data, std::size_t size);

    std::weak_ptr<QuicConnection> m_connection;
    std::int64_t m_id;
    std::string m_protocol;
    AsyncSignal m_readable;
    AsyncSignal m_writable;
    std::deque<RawBytes> m_buffer;
    std::size_t m_bufferPos = 0;
    std::size_t m_buffered = 0;
    // A waiting reader's own buffer, filled straight from the packets while nothing is buffered: what
    // fits there skips m_buffer and its copy. m_direct: the bytes put there so far.
    std::span<std::uint8_t> m_reader;
    std::size_t m_direct = 0;
    std::deque<Chunk> m_sendChunks;
    std::uint64_t m_acked = 0;
    std::uint64_t m_sent = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_credit = 0; // read since the last stream window update
    std::uint64_t m_window; // the receive window this side grants the peer on this stream
    std::uint64_t m_windowRead = 0; // read since the window was last weighed
    std::uint64_t m_windowWeighed = 0; // when, as an ngtcp2 timestamp; 0: never
    bool m_remoteFin = false;
    bool m_localFin = false;
    bool m_finSent = false;
    bool m_blocked = false; // the peer's stream credit is used up
    bool m_resetByPeer = false;
    bool m_stopSending = false;
    bool m_resetLocally = false;
    bool m_finished = false;
    std::string m_closeError;
};

} // namespace ruzoda::p2p
