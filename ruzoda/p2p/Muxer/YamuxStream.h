#pragma once

#include <deque>
#include <memory>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Muxer/MuxedStream.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

class YamuxSession;

// One yamux stream. The peer may send as much as this side has credited (256 KiB at first; the credit
// grows up to 16 MiB while the reader keeps up); writes wait while the peer's credit is used up.
class YamuxStream final : public MuxedStream, public std::enable_shared_from_this<YamuxStream>
{
public:
    static constexpr std::uint32_t kInitialWindow = 256 * 1024;
    static constexpr std::uint32_t kMaxWindow = 16 * 1024 * 1024;
    // Received data frames smaller than this are appended to the buffered chunk before them while it
    // stays within kCoalescedChunk.
    static constexpr std::size_t kCoalesceBelow = 4096;
    static constexpr std::size_t kCoalescedChunk = 64 * 1024;

    YamuxStream(std::shared_ptr<YamuxSession> session, std::uint32_t id, const asio::any_io_executor &executor);
    ~YamuxStream() override;

    asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override;
    asio::awaitable<P2pResult<void>> write(BytesView data) override;
    // FIN: the peer reads the end after all data; this side may still read.
    asio::awaitable<P2pResult<void>> closeWrite() override;
    // RST: both directions end; the peer's reads and writes fail with "stream reset".
    void reset() override;
    asio::awaitable<P2pResult<void>> close() override;
    const PeerId &remotePeer() const override;
    std::shared_ptr<MuxedConnection> connection() const override;

    std::uint32_t id() const
    {
        return m_id;
    }

private:
    friend class YamuxSession;
    // Called by the session's reader.
    P2pResult<void> receiveData(RawBytes data);
    void receiveWindow(std::uint32_t delta);
    void receiveFin();
    void receiveReset();
    void sessionClosed(const std::string &why);
    void maybeFinished();
    // Unread data nobody will read (a reset, a close): released, and no longer counted by the session.
    void dropBuffer();

    std::weak_ptr<YamuxSession> m_session;
    std::uint32_t m_id;
    AsyncSignal m_readable;
    AsyncSignal m_writable;
    std::deque<RawBytes> m_buffer;
    std::size_t m_bufferPos = 0;
    std::size_t m_buffered = 0;
    std::uint32_t m_sendWindow = kInitialWindow;
    std::uint32_t m_recvWindow = kInitialWindow; // the credit size this side grants
    std::uint32_t m_recvCredit = kInitialWindow; // what the peer may still send
    std::uint32_t m_consumed = 0; // read since the last window update
    bool m_remoteFin = false;
    bool m_localFin = false;
    bool m_reset = false;
    bool m_readClosed = false;
    bool m_finished = false;
    std::string m_sessionError;
};

} // namespace ruzoda::p2p
