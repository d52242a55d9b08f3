#pragma once

#include <asio/ip/tcp.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

class BandwidthCounter;

// A connected TCP socket as a byte stream; the raw connection every upgrade starts from.
class TcpStream final : public ByteStream
{
public:
    explicit TcpStream(asio::ip::tcp::socket socket);

    asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override;
    asio::awaitable<P2pResult<void>> write(BytesView data) override;
    asio::awaitable<P2pResult<void>> closeWrite() override;
    void reset() override;

    Multiaddr localAddr() const;
    Multiaddr remoteAddr() const;
    static Multiaddr toMultiaddr(const asio::ip::tcp::endpoint &endpoint);
    // Counts the bytes that cross this socket.
    void setCounter(BandwidthCounter *counter)
    {
        m_counter = counter;
    }
    // Once the peer is known, its bytes also count towards that peer.
    void setPeer(const PeerId &peer)
    {
        m_peer = peer;
    }

private:
    asio::ip::tcp::socket m_socket;
    BandwidthCounter *m_counter = nullptr;
    PeerId m_peer;
    Multiaddr m_local;
    Multiaddr m_remote;
};

} // namespace ruzoda::p2p
