#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <asio/steady_timer.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Muxer/YamuxFrame.h"
#include "p2p/Security/NoiseConnection.h"

namespace ruzoda::p2p
{

class YamuxStream;

// A yamux session over a secured connection: one reader, one writer and one keepalive coroutine;
// streams queue frames, the writer sends whatever is queued in one write. Any protocol fault ends the
// session with GoAway and the error text.
// What a peer can make this side hold is bounded: the send queue (stream writers wait while it is
// above its high mark; frames the session answers with past its hard limits end the session), one
// pending ping answer, data frames checked against the stream's window before their payload is read,
// and the data buffered for all streams of the connection.
class YamuxSession final : public MuxedConnection, public std::enable_shared_from_this<YamuxSession>
{
public:
    static constexpr std::string_view kProtocolId = "/yamux/1.0.0";
    static constexpr std::size_t kMaxInboundStreams = kMuxerMaxInboundStreams;
    static constexpr std::uint32_t kMaxDataFrame = 16 * 1024 * 1024;
    // Stream writers wait while the queue holds this much; past the hard limits the session ends.
    static constexpr std::size_t kQueueHighBytes = kMuxerQueueHighBytes;
    static constexpr std::size_t kQueueHighFrames = 1024;
    static constexpr std::size_t kMaxQueueBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxQueueFrames = 4096;
    // Received data not yet read, over all streams of the session; receive windows grow only within it.
    static constexpr std::size_t kMaxBuffered = kMuxerMaxBuffered;

    using Timing = MuxerTiming;

    YamuxSession(std::unique_ptr<NoiseConnection> connection,
        bool client,
        const asio::any_io_executor &executor,
        Timing timing = {});
    ~YamuxSession() override;

    // The session's bounds from now on (a peer that became trusted gets wider ones); what it holds
    // moves to the new class's budget.
    void setLimits(MuxerLimits limits) override;
    const MuxerLimits &limits() const
    {
        return m_limits;
    }
    // Starts the reader and writer; inbound streams go to onStream, the end to onClose (once).
    void start(StreamHandler onStream, CloseHandler onClose) override;
    // Never waits: the SYN is queued at once.
    asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> openStream() override;
    // GoAway, then the connection ends.
    void close() override;
    // Ends at once, without GoAway (a protocol fault or a refused connection).
    void abort(const std::string &why) override;

    bool closed() const override
    {
        return m_closed;
    }
    const std::string &closeReason() const override
    {
        return m_closeReason;
    }
    const PeerId &remotePeer() const override
    {
        return m_connection->remotePeer();
    }
    const PublicKey &remoteKey() const
    {
        return m_connection->remoteKey();
    }
    std::size_t streamCount() const override
    {
        return m_streams.size();
    }
    const asio::any_io_executor &executor() const
    {
        return m_executor;
    }
    std::size_t queuedBytes() const
    {
        return m_queuedBytes;
    }
    std::size_t bufferedBytes() const
    {
        return m_buffered;
    }

private:
    friend class YamuxStream;
    void enqueue(const YamuxFrame &frame, BytesView payload = {});
    // Stream data waits here while the queue is above its high mark.
    asio::awaitable<void> waitForRoom();
    bool queueHigh() const
    {
        return m_queuedBytes >= m_limits.queueHighBytes || m_queuedFrames >= kQueueHighFrames;
    }
    void forget(std::uint32_t id);
    // Whether a stream's receive window may grow by delta within the session's buffer bound.
    bool mayGrowWindow(std::uint32_t delta) const
    {
        return m_granted + delta <= m_limits.maxBuffered
            && (!m_limits.budget || m_limits.budget->granted + delta <= m_limits.budget->maxGranted);
    }
    void windowGrown(std::uint32_t delta)
    {
        grant(delta);
    }
    // Receive window handed out (positive) or taken back, counted here and in the class's budget.
    void grant(std::size_t bytes);
    void ungrant(std::size_t bytes);
    void consumed(std::size_t n)
    {
        m_buffered -= std::min(m_buffered, n);
    }
    std::shared_ptr<YamuxStream> makeStream(std::uint32_t id);
    asio::awaitable<void> readLoop();
    asio::awaitable<void> writeLoop();
    asio::awaitable<void> keepaliveLoop();
    // The payload of a data frame, once the frame passed the window and buffer checks.
    asio::awaitable<P2pResult<RawBytes>> readPayload(std::uint32_t length);
    asio::awaitable<P2pResult<void>> skipPayload(std::uint32_t length);
    // Why a data frame of this header may not be read (the peer broke the window), or empty.
    std::string refuseData(const YamuxFrame &frame) const;
    P2pResult<void> handleFrame(const YamuxFrame &frame, RawBytes payload);
    void finish(const std::string &why, bool goAway);

    std::unique_ptr<NoiseConnection> m_connection;
    asio::any_io_executor m_executor;
    Timing m_timing;
    MuxerLimits m_limits;
    bool m_client;
    std::uint32_t m_nextId;
    std::uint32_t m_lastInboundId = 0;
    std::size_t m_inbound = 0;
    std::map<std::uint32_t, std::shared_ptr<YamuxStream>> m_streams;
    // Frames queued for the writer, in batches of at most kMaxBatch bytes (or one larger frame), with
    // each frame's size so that Noise messages end where frames do.
    struct Batch
    {
        RawBytes bytes;
        std::vector<std::uint32_t> frames;
        void clear()
        {
            bytes.clear();
            frames.clear();
        }
    };
    std::deque<Batch> m_queue;
    std::size_t m_queuedBytes = 0;
    std::size_t m_queuedFrames = 0;
    std::optional<std::uint32_t> m_pingReply; // the one answer owed, sent ahead of the queue
    Batch m_batch; // what the writer is writing
    Batch m_spare; // a written batch's buffers, for the next batch
    AsyncSignal m_queued;
    AsyncSignal m_room;
    asio::steady_timer m_keepalive;
    std::chrono::steady_clock::time_point m_lastReceived;
    std::uint32_t m_nextPing = 1;
    std::size_t m_buffered = 0;
    std::size_t m_granted = 0; // receive windows of the live streams
    StreamHandler m_onStream;
    CloseHandler m_onClose;
    bool m_closed = false;
    bool m_writerDone = false;
    bool m_goAwaySent = false;
    std::string m_closeReason;
};

} // namespace ruzoda::p2p
