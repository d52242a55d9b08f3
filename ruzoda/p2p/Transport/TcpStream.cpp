/*
 * Wraps a connected TCP socket as a byte stream whose operations report failure as result values.
 * The constructor tunes the socket and records both endpoint addresses, so the address getters
 * never touch the socket again. Reads and writes await the socket, pass error codes through one
 * mapping to error kinds, and count bytes only after success.
 */
#include "p2p/Transport/TcpStream.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "p2p/Host/BandwidthCounter.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ruzoda::p2p
{

namespace
{
// Makes an awaited operation yield its error code and byte count as a tuple instead of throwing,
// so each caller has to test `ec` itself.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// TCP keepalive: probes after 30 s of silence, every 10 s, three unanswered end the connection.
constexpr int kKeepIdleSeconds = 30;
// A peer silent from the start is probed at about 30, 40 and 50 s and given up at about 60 s.
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepCount = 3;

Error socketError(const std::error_code &ec)
{
    if (ec == asio::error::eof)
        return Error("connection closed", Error::Kind::Eof);
    if (ec == asio::error::connection_reset)
        return Error("connection reset", Error::Kind::Reset);
    // Pending operations complete with this when the socket is closed under them, as reset() does.
    if (ec == asio::error::operation_aborted)
        return Error("connection closed", Error::Kind::Timeout);
    return Error(ec.message());
}
} // namespace

TcpStream::TcpStream(asio::ip::tcp::socket socket)
    : m_socket(std::move(socket))
{
    // Option failures are ignored: a stream without them still carries data.
    std::error_code ec;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // A peer whose machine vanished (its reset lost) is noticed by the kernel too, not only by yamux.
    m_socket.set_option(asio::socket_base::keep_alive(true), ec);
    const int fd = m_socket.native_handle();
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    // A failed lookup, such as when the peer has already gone, leaves the address default
    // constructed.
    auto local = m_socket.local_endpoint(ec);
    if (!ec)
        m_local = toMultiaddr(local);
    auto remote = m_socket.remote_endpoint(ec);
    if (!ec)
        m_remote = toMultiaddr(remote);
}

Multiaddr TcpStream::toMultiaddr(const asio::ip::tcp::endpoint &endpoint)
{
    const auto address = endpoint.address();
    // Network byte order: port 4001 (0x0FA1) becomes 0x0F, 0xA1.
    Bytes port { static_cast<std::uint8_t>(endpoint.port() >> 8), static_cast<std::uint8_t>(endpoint.port()) };
    if (address.is_v4()) {
        const auto b = address.to_v4().to_bytes();
        return Multiaddr::fromComponents(
            { { Multiaddr::Code::Ip4, Bytes(b.begin(), b.end()) }, { Multiaddr::Code::Tcp, port } });
    }
    const auto v6 = address.to_v6();
    // An IPv4 peer seen through an IPv6 socket is reported as Ip4, so one host does not get two
    // forms.
    if (v6.is_v4_mapped()) {
        const auto b = asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes();
        return Multiaddr::fromComponents(
            { { Multiaddr::Code::Ip4, Bytes(b.begin(), b.end()) }, { Multiaddr::Code::Tcp, port } });
    }
    const auto b = v6.to_bytes();
    return Multiaddr::fromComponents(
        { { Multiaddr::Code::Ip6, Bytes(b.begin(), b.end()) }, { Multiaddr::Code::Tcp, port } });
}

asio::awaitable<P2pResult<std::size_t>> TcpStream::readSome(std::span<std::uint8_t> buffer)
{
    auto [ec, n] = co_await m_socket.async_read_some(asio::buffer(buffer.data(), buffer.size()), kTuple);
    if (ec)
        co_return failWith<std::size_t>(socketError(ec));
    if (m_counter)
        m_counter->logRecv(n, m_peer);
    co_return n;
}

asio::awaitable<P2pResult<void>> TcpStream::write(BytesView data)
{
    // async_write finishes only when all of `data` is sent or an error occurs; after an error,
    // bytes already sent go uncounted.
    auto [ec, n] = co_await asio::async_write(m_socket, asio::buffer(data.data(), data.size()), kTuple);
    if (ec)
        co_return failWith(socketError(ec));
    if (m_counter)
        m_counter->logSent(n, m_peer);
    co_return ok();
}

asio::awaitable<P2pResult<void>> TcpStream::closeWrite()
{
    std::error_code ec;
    // Ends the sending direction only; readSome can still take what the peer sends.
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    co_return ec ? failWith(socketError(ec)) : ok();
}

void TcpStream::reset()
{
    std::error_code ec;
    // Zero linger makes close discard unsent data and send RST rather than FIN, so it must be set
    // before the close.
    m_socket.set_option(asio::socket_base::linger(true, 0), ec);
    m_socket.close(ec);
}

Multiaddr TcpStream::localAddr() const
{
    return m_local;
}

Multiaddr TcpStream::remoteAddr() const
{
    return m_remote;
}

} // namespace ruzoda::p2p
