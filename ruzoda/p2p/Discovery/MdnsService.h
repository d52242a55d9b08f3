#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include "p2p/Core/Error.h"
#include "p2p/Discovery/DiscoveredPeers.h"
#include "p2p/Discovery/MdnsRecords.h"
#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// libp2p mDNS discovery on the local network: queries for the service at start and every queryInterval,
// answers other peers' queries with this peer's records and reports the peers their responses name.
// UDP port 5353 on 224.0.0.251 and ff02::fb, shared with a system responder (SO_REUSEADDR and
// SO_REUSEPORT), the groups joined on every interface that is up and multicast-capable; the interface
// list is read again before each query, so links that come later are used and a host without any
// simply idles. Packets from sources outside the local links' subnets are ignored (RFC 6762 section 11).
// Runs on one executor; a packet that does not decode is dropped and nothing else changes. What the
// network tells is bounded (MdnsRecords' per-packet limits, then DiscoveredPeers with the limits in
// the options, by source address): a finding past a bound is not reported.
class MdnsService final : public std::enable_shared_from_this<MdnsService>
{
public:
    struct Options {
        std::string serviceName; // a tag ("velmora-bridge"), see MdnsRecords::serviceDomain
        std::chrono::steady_clock::duration queryInterval = std::chrono::seconds(10);
        DiscoveredPeers::Limits limits;
    };
    static constexpr unsigned short kPort = 5353;
    // An address prefix of a local link: packets are taken only from sources inside one.
    struct Subnet {
        Bytes network;
        int bits = 0;
    };

    // Opens and binds the sockets (a family the system lacks is left out); fails on a service name that
    // is no DNS name or when neither family can bind.
    static P2pResult<std::shared_ptr<MdnsService>> create(const asio::any_io_executor &executor,
        const PeerId &self,
        std::function<std::vector<Multiaddr>()> listenAddrs,
        Options options);
    ~MdnsService();
    MdnsService(const MdnsService &) = delete;
    MdnsService &operator=(const MdnsService &) = delete;

    // Called on the executor for each peer a response names; this peer's own id never comes.
    void setPeerFound(std::function<void(const AddrInfo &)> handler);
    // Peers always reported whatever the bounds (the paired devices); called on the executor.
    void setKeep(std::function<bool(const PeerId &)> keep);
    // The loops hold the service: it runs until close(), whoever else lets it go.
    void start();
    // Stops the loops and closes the sockets; no handler call follows. Safe from any thread.
    void close();

    const MdnsRecords &records() const
    {
        return m_records;
    }
    // "<family> <interface>" for each interface whose group is joined, e.g. "ip4 eth0".
    std::vector<std::string> joinedInterfaces() const;

private:
    struct Family {
        explicit Family(const asio::any_io_executor &executor)
            : socket(executor)
            , answerTimer(executor)
        {
        }
        asio::ip::udp::socket socket;
        bool v6 = false;
        std::map<unsigned, std::string> joined; // interface index to name
        std::vector<Subnet> onLink;
        std::optional<std::chrono::steady_clock::time_point> lastAnswer;
        // A multicast answer held back until a second has passed since the last one.
        asio::steady_timer answerTimer;
        bool answerDue = false;
    };

    MdnsService(const asio::any_io_executor &executor,
        MdnsRecords records,
        std::function<std::vector<Multiaddr>()> listenAddrs,
        const Options &options);
    P2pResult<void> open(Family &family);
    void refreshInterfaces();
    void sendMulticast(Family &family, const Bytes &packet);
    void handlePacket(Family &family, BytesView packet, const asio::ip::udp::endpoint &from);
    void answerMulticast(Family &family);
    asio::awaitable<void> answerAfterTheGap(Family &family);
    asio::awaitable<void> queryLoop();
    asio::awaitable<void> receiveLoop(Family &family);

    asio::any_io_executor m_executor;
    MdnsRecords m_records;
    std::function<std::vector<Multiaddr>()> m_listenAddrs;
    std::chrono::steady_clock::duration m_interval;
    asio::steady_timer m_timer;
    Family m_v4;
    Family m_v6;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_closed { false };
    DiscoveredPeers m_found; // on the executor
    mutable std::mutex m_mutex; // guards the handlers and the joined lists read by joinedInterfaces()
    std::function<void(const AddrInfo &)> m_peerFound;
    std::function<bool(const PeerId &)> m_keep;
};

} // namespace ruzoda::p2p
