#pragma once

#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// TCP addressing: which multiaddresses it can dial or listen on, and the machine's interface
// addresses to expand an unspecified listen address into.
class TcpTransport
{
public:
    // /ip4/<a>/tcp/<p> and /ip6/<a>/tcp/<p> (ip6zone allowed); nothing after the port except /p2p/<id>.
    static std::optional<asio::ip::tcp::endpoint> endpointOf(const Multiaddr &addr);
    static bool canDial(const Multiaddr &addr)
    {
        return endpointOf(addr).has_value();
    }
    static P2pResult<asio::ip::tcp::acceptor> listen(const asio::any_io_executor &executor, const Multiaddr &addr);
    // A socket for dialling `remote`, bound to `localPort` of the unspecified address of its family with
    // SO_REUSEADDR and SO_REUSEPORT (the listeners set both), so a NAT maps the dial as it maps the
    // listener; unbound when localPort is 0 or the port cannot be taken.
    static asio::ip::tcp::socket dialSocket(
        const asio::any_io_executor &executor, const asio::ip::tcp::endpoint &remote, unsigned short localPort);
    // The listener's bound address, and for an unspecified one each interface address of its family.
    static std::vector<Multiaddr> expand(const asio::ip::tcp::endpoint &bound);
};

} // namespace ruzoda::p2p
