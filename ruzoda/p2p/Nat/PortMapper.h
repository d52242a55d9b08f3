#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// Keeps a UPnP IGD port mapping for each TCP listen port and each UDP (QUIC) one: the gateway is found
// over SSDP, each port is mapped to the same external port for the lease and mapped again half-way
// through it, and the mappings are deleted at close. miniupnpc blocks, so everything runs on a thread
// of the mapper's own.
class PortMapper
{
public:
    struct Options {
        std::chrono::seconds lease { 3600 };
        // How long one SSDP search waits for answers, and how long to rest after no gateway answered.
        std::chrono::milliseconds discoverWait { 2000 };
        std::chrono::seconds retry { 300 };
        std::string description = "ruzoda";
        // The external addresses now mapped (/ip4/<external>/tcp/<port>, /ip4/<external>/udp/<port>/quic-v1),
        // whatever range the gateway's address is in; called on the mapper's thread.
        std::function<void(std::vector<Multiaddr>)> mapped;
        std::function<void(const std::string &)> log;
    };

    explicit PortMapper(Options options);
    ~PortMapper();
    PortMapper(const PortMapper &) = delete;
    PortMapper &operator=(const PortMapper &) = delete;

    // Maps the given TCP ports and the UDP ports QUIC listens on (0 and repeats ignored). Call once.
    void start(std::vector<std::uint16_t> tcpPorts, std::vector<std::uint16_t> quicPorts = {});
    // Deletes the mappings made and ends the thread; waits for it. Safe to call more than once.
    void close();

private:
    struct Gateway;
    struct Port {
        bool udp = false;
        std::uint16_t number = 0;
        bool operator==(const Port &) const = default;
    };
    void run();
    // The gateway SSDP finds, when it is a connected internet gateway.
    std::unique_ptr<Gateway> discover();
    // Maps every port at the gateway; the external addresses that now hold.
    std::vector<Multiaddr> mapAll(Gateway &gateway);
    void unmapAll(Gateway &gateway);
    // Waits until `until` or close; false once closing.
    bool rest(std::chrono::steady_clock::time_point until);
    void say(const std::string &line) const;

    Options m_options;
    std::vector<Port> m_ports;
    std::vector<Port> m_mappedPorts;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing = false;
    std::thread m_thread;
};

} // namespace ruzoda::p2p
