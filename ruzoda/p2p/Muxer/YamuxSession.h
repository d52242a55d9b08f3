#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"
#include "p2p/Muxer/YamuxFrame.h"
#include "p2p/Security/NoiseConnection.h"

namespace ruzoda::p2p
{

class YamuxStream;

// A yamux session over a secured connection: one reader and one writer coroutine; streams queue
// frames, the writer sends whatever is queued in one write. Any protocol fault ends the session with
// GoAway and the error text.
class YamuxSession final : public std::enable_shared_from_this<YamuxSession>
{
public:
    static constexpr std::string_view kProtocolId = "/yamux/1.0.0";
    static constexpr std::size_t kMaxInboundStreams = 256;
    static constexpr std::uint32_t kMaxDataFrame = 16 * 1024 * 1024;

    using StreamHandler = std::function<void(std::shared_ptr<YamuxStream>)>;
    using CloseHandler = std::function<void(const std::string &why)>;

    YamuxSession(std::unique_ptr<NoiseConnection> connection, bool client, const asio::any_io_executor &executor);
    ~YamuxSession();

    // Starts the reader and writer; inbound streams go to onStream, the end to onClose (once).
    void start(StreamHandler onStream, CloseHandler onClose);
    P2pResult<std::shared_ptr<YamuxStream>> openStream();
    // GoAway, then the connection ends.
    void close();
    // Ends at once, without GoAway (a protocol fault or a refused connection).
    void abort(const std::string &why);

    bool closed() const
    {
        return m_closed;
    }
    const std::string &closeReason() const
    {
        return m_closeReason;
    }
    const PeerId &remotePeer() const
    {
        return m_connection->remotePeer();
    }
    const PublicKey &remoteKey() const
    {
        return m_connection->remoteKey();
    }
    std::size_t streamCount() const
    {
        return m_streams.size();
    }
    const asio::any_io_executor &executor() const
    {
        return m_executor;
    }

private:
    friend class YamuxStream;
    void enqueue(const YamuxFrame &frame, BytesView payload = {});
    void forget(std::uint32_t id);
    asio::awaitable<void> readLoop();
    asio::awaitable<void> writeLoop();
    P2pResult<void> handleFrame(const YamuxFrame &frame, RawBytes payload);
    void finish(const std::string &why, bool goAway);

    std::unique_ptr<NoiseConnection> m_connection;
    asio::any_io_executor m_executor;
    bool m_client;
    std::uint32_t m_nextId;
    std::uint32_t m_lastInboundId = 0;
    std::size_t m_inbound = 0;
    std::map<std::uint32_t, std::shared_ptr<YamuxStream>> m_streams;
    std::deque<RawBytes> m_queue;
    RawBytes m_batch;
    AsyncSignal m_queued;
    StreamHandler m_onStream;
    CloseHandler m_onClose;
    bool m_closed = false;
    bool m_writerDone = false;
    bool m_goAwaySent = false;
    std::string m_closeReason;
};

} // namespace ruzoda::p2p
