/*
 * Translates between multiaddresses and asio TCP endpoints, and prepares sockets for listening and
 * dialling. Listening and dialling sockets get the same reuse options before bind, which lets an
 * outgoing connection leave from a port that is also being listened on. Setup steps share one
 * error code: the first failure skips the rest, and is then returned by listen but swallowed by
 * dialSocket.
 */
#include "p2p/Transport/TcpTransport.h"

#include <asio/ip/v6_only.hpp>

#include "p2p/Transport/TcpStream.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace ruzoda::p2p
{

namespace
{
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
} // namespace

std::optional<asio::ip::tcp::endpoint> TcpTransport::endpointOf(const Multiaddr &addr)
{
    // A trailing peer id is split off first, so it does not count as a component below.
    const Multiaddr transport = addr.splitPeer().first;
    const auto &parts = transport.components();
    std::size_t i = 0;
    std::string zone;
    if (i < parts.size() && parts[i].code == Multiaddr::Code::Ip6Zone)
        zone = toString(parts[i++].value);
    // `i` is 1 after a zone and 0 otherwise, so exactly a host and a port must remain: two
    // components in all, or three with a zone.
    if (parts.size() != i + 2 || parts[i + 1].code != Multiaddr::Code::Tcp)
        return std::nullopt;
    const auto &host = parts[i];
    // The port is stored high byte first: 0x0F, 0xA1 gives 15 * 256 + 161 = 4001.
    const unsigned short port = static_cast<unsigned short>((parts[i + 1].value[0] << 8) | parts[i + 1].value[1]);
    // A zone before an IPv4 host matches neither branch and ends in nullopt.
    if (host.code == Multiaddr::Code::Ip4 && zone.empty()) {
        asio::ip::address_v4::bytes_type b;
        std::copy(host.value.begin(), host.value.end(), b.begin());
        return asio::ip::tcp::endpoint(asio::ip::address_v4(b), port);
    }
    if (host.code == Multiaddr::Code::Ip6) {
        asio::ip::address_v6::bytes_type b;
        std::copy(host.value.begin(), host.value.end(), b.begin());
        asio::ip::address_v6 v6(b);
        if (!zone.empty()) {
            // The zone is looked up as an interface name on this machine, so the same address can
            // resolve on one host and fail on another; index 0 means no such interface.
            const unsigned index = if_nametoindex(zone.c_str());
            if (index == 0)
                return std::nullopt;
            v6.scope_id(index);
        }
        return asio::ip::tcp::endpoint(v6, port);
    }
    return std::nullopt;
}

P2pResult<asio::ip::tcp::acceptor> TcpTransport::listen(const asio::any_io_executor &executor, const Multiaddr &addr)
{
    auto endpoint = endpointOf(addr);
    if (!endpoint)
        return fail<asio::ip::tcp::acceptor>("cannot listen on " + addr.toString());
    asio::ip::tcp::acceptor acceptor(executor);
    std::error_code ec;
    acceptor.open(endpoint->protocol(), ec);
    // Keeps an IPv6 listener off IPv4 traffic, so an IPv4 listener can hold the same port beside
    // it. Must precede bind.
    if (!ec && endpoint->address().is_v6())
        acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.set_option(ReusePort(true), ec);
    if (!ec)
        acceptor.bind(*endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail<asio::ip::tcp::acceptor>("listen on " + addr.toString() + ": " + ec.message());
    return acceptor;
}

asio::ip::tcp::socket TcpTransport::dialSocket(
    const asio::any_io_executor &executor, const asio::ip::tcp::endpoint &remote, unsigned short localPort)
{
    // Returned unopened when no local port is asked for; the kernel then picks the port on
    // connecting.
    asio::ip::tcp::socket socket(executor);
    if (localPort == 0)
        return socket;
    std::error_code ec;
    socket.open(remote.protocol(), ec);
    if (!ec && remote.address().is_v6())
        socket.set_option(asio::ip::v6_only(true), ec);
    if (!ec)
        socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        socket.set_option(ReusePort(true), ec);
    const auto any = remote.address().is_v6() ? asio::ip::address(asio::ip::address_v6::any())
                                              : asio::ip::address(asio::ip::address_v4::any());
    if (!ec)
        socket.bind(asio::ip::tcp::endpoint(any, localPort), ec);
    // Closing drops the half-configured socket, so the caller gets the same unopened state as for
    // port 0 and the dial can go ahead from another port.
    if (ec) {
        std::error_code ignored;
        socket.close(ignored);
    }
    return socket;
}

std::vector<Multiaddr> TcpTransport::expand(const asio::ip::tcp::endpoint &bound)
{
    // A concrete address is its own single result; only the unspecified one needs the interface
    // list.
    if (!bound.address().is_unspecified())
        return { TcpStream::toMultiaddr(bound) };
    std::vector<Multiaddr> out;
    ifaddrs *list = nullptr;
    // An empty result means the interfaces could not be listed or none matched.
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        // Entries may carry no address at all, so the pointer is tested before the family is read.
        if (!it->ifa_addr || !(it->ifa_flags & IFF_UP))
            continue;
        if (bound.address().is_v4() && it->ifa_addr->sa_family == AF_INET) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
            // The address_v4 constructor takes host byte order, while the kernel's structure holds
            // network order.
            asio::ip::address_v4 a(ntohl(sin->sin_addr.s_addr));
            out.push_back(TcpStream::toMultiaddr({ a, bound.port() }));
        } else if (bound.address().is_v6() && it->ifa_addr->sa_family == AF_INET6) {
            const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(it->ifa_addr);
            asio::ip::address_v6::bytes_type b;
            std::copy(sin6->sin6_addr.s6_addr, sin6->sin6_addr.s6_addr + 16, b.begin());
            asio::ip::address_v6 a(b);
            if (a.is_link_local())
                continue; // needs a zone to be dialled; not announced
            out.push_back(TcpStream::toMultiaddr({ a, bound.port() }));
        }
    }
    // The list is one allocation owned here; the addresses in `out` are copies and outlive it.
    freeifaddrs(list);
    return out;
}

} // namespace ruzoda::p2p
