#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "p2p/Muxer/MuxedConnection.h"
#include "p2p/Muxer/MuxedStream.h"
#include "p2p/Transport/Quic/QuicConnection.h"

namespace ruzoda::p2p
{

class BandwidthCounter;
class QuicMuxedConnection;

// A QUIC stream as the host's protocols see it; the bytes it moves are counted for its peer.
class QuicMuxedStream final : public MuxedStream
{
public:
    QuicMuxedStream(std::shared_ptr<QuicStream> stream, std::weak_ptr<QuicMuxedConnection> connection,
        BandwidthCounter *counter);

    asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override;
    asio::awaitable<P2pResult<void>> write(BytesView data) override;
    asio::awaitable<P2pResult<void>> writeOwned(Bytes data) override;
    asio::awaitable<P2pResult<void>> closeWrite() override;
    void reset() override;
    asio::awaitable<P2pResult<void>> close() override;
    const PeerId &remotePeer() const override;
    std::shared_ptr<MuxedConnection> connection() const override;

private:
    std::shared_ptr<QuicStream> m_stream;
    std::weak_ptr<QuicMuxedConnection> m_connection;
    BandwidthCounter *m_counter;
    PeerId m_peer;
};

// A QUIC connection as the host's muxed connection: QUIC carries the streams itself, so this only turns
// its pull of inbound streams into the host's push and tells the end once. QUIC's own stream limit and
// windows were set when the endpoint was made; a class with fewer inbound streams has those past its
// bound reset as they arrive.
class QuicMuxedConnection final : public MuxedConnection, public std::enable_shared_from_this<QuicMuxedConnection>
{
public:
    QuicMuxedConnection(std::shared_ptr<QuicConnection> connection, const asio::any_io_executor &executor,
        BandwidthCounter *counter);
    ~QuicMuxedConnection() override;

    void start(StreamHandler onStream, CloseHandler onClose) override;
    asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> openStream() override;
    void close() override;
    void abort(const std::string &why) override;
    bool closed() const override;
    const std::string &closeReason() const override;
    const PeerId &remotePeer() const override;
    std::size_t streamCount() const override;
    void setLimits(MuxerLimits limits) override;

    const std::shared_ptr<QuicConnection> &quic() const
    {
        return m_quic;
    }

private:
    asio::awaitable<void> acceptLoop(StreamHandler onStream, CloseHandler onClose);

    std::shared_ptr<QuicConnection> m_quic;
    asio::any_io_executor m_executor;
    BandwidthCounter *m_counter;
    PeerId m_peer;
    std::string m_reason;
    std::size_t m_maxInbound = kMuxerMaxInboundStreams;
};

} // namespace ruzoda::p2p
