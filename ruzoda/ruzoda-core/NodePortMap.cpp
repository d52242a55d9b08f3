// The node's UPnP IGD port mappings: the gateway maps each IPv4 TCP and QUIC listen port, and the external
// address joins the host's, so direct links, identify and the DHT carry it.
#include <asio/post.hpp>

#include "p2p/Host/Host.h"
#include "p2p/Nat/PortMapper.h"
#include "ruzoda-core/DirectConnect.h"
#include "ruzoda-core/TestWaits.h"
#include "ruzoda-core/Node.h"

namespace ruzoda
{

void Node::startPortMapping()
{
    std::vector<std::uint16_t> ports;
    std::vector<std::uint16_t> quicPorts;
    for (const auto &addr : m_host->addrs()) {
        if (addr.hasCircuit() || !addr.valueText(p2p::Multiaddr::Code::Ip4))
            continue;
        if (const auto port = addr.valueText(p2p::Multiaddr::Code::Tcp))
            ports.push_back(static_cast<std::uint16_t>(std::stoul(*port)));
        else if (addr.hasQuic() && addr.toString().find("/quic-v1") != std::string::npos) // not draft /quic
            if (const auto udp = addr.valueText(p2p::Multiaddr::Code::Udp))
                quicPorts.push_back(static_cast<std::uint16_t>(std::stoul(*udp)));
    }
    std::weak_ptr<Node> weak = weak_from_this();
    std::weak_ptr<p2p::Host> weakHost = m_host;
    const auto executor = m_executor;
    p2p::PortMapper::Options options;
    options.lease = testWait("RUZODA_TEST_UPNP_LEASE_SECONDS", options.lease);
    // A gateway behind another NAT maps to an address the internet cannot reach: it is not told.
    options.mapped = [weakHost, weak, executor](std::vector<p2p::Multiaddr> addrs) {
        std::vector<p2p::Multiaddr> reachable;
        for (auto &addr : addrs)
            if (reachableFromInternet(addr))
                reachable.push_back(std::move(addr));
        if (reachable.size() < addrs.size())
            asio::post(executor, [weak]() {
                if (auto node = weak.lock())
                    node->log("upnp: the gateway's external address is not public; not told");
            });
        if (auto host = weakHost.lock())
            host->setExtraAddrs(kUpnpSource, std::move(reachable));
    };
    // The mapper's thread hands its lines to the node's executor, where the log is written.
    options.log = [weak, executor](const std::string &line) {
        asio::post(executor, [weak, line]() {
            if (auto node = weak.lock())
                node->log(line);
        });
    };
    m_portMapper = std::make_shared<p2p::PortMapper>(std::move(options));
    m_portMapper->start(std::move(ports), std::move(quicPorts));
}

} // namespace ruzoda
