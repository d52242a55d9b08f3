/*
 * Keeps UPnP port mappings alive on the local gateway from one background thread. start collects
 * the ports and launches the thread, which finds a gateway, maps the ports, reports the resulting
 * addresses and renews them, going back to discovery when a round yields none. close raises a flag
 * that ends the waits between rounds, then joins the thread, which removes its mappings on the way
 * out if it holds a gateway. The log and mapped callbacks run on that thread.
 */
#include "p2p/Nat/PortMapper.h"

#include <algorithm>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

namespace ruzoda::p2p
{

// Owns the URL strings miniupnpc allocates; found says whether there are any to free.
struct PortMapper::Gateway {
    UPNPUrls urls {};
    IGDdatas data {};
    char lanAddr[64] = {};
    bool found = false;

    ~Gateway()
    {
        if (found)
            FreeUPNPUrls(&urls);
    }
    const char *control() const
    {
        return urls.controlURL;
    }
    const char *service() const
    {
        return data.first.servicetype;
    }
};

PortMapper::PortMapper(Options options)
    : m_options(std::move(options))
{
}

PortMapper::~PortMapper()
{
    // The thread uses this object and must be joined first; destroying a joinable std::thread ends
    // the program.
    close();
}

void PortMapper::start(std::vector<std::uint16_t> tcpPorts, std::vector<std::uint16_t> quicPorts)
{
    const auto add = [this](bool udp, const std::vector<std::uint16_t> &numbers) {
        for (auto number : numbers) {
            const Port port { udp, number };
            // Port 0 and repeated entries are skipped.
            if (number != 0 && std::find(m_ports.begin(), m_ports.end(), port) == m_ports.end())
                m_ports.push_back(port);
        }
    };
    add(false, tcpPorts);
    add(true, quicPorts);
    if (m_ports.empty() || m_thread.joinable())
        return;
    m_thread = std::thread([this]() { run(); });
}

void PortMapper::close()
{
    {
        // Set under the mutex so that rest cannot miss the wake-up between testing the flag and
        // going to sleep.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    // A discovery or gateway request under way is not interrupted, so the join may last until it
    // returns. A second close finds nothing to join.
    if (m_thread.joinable())
        m_thread.join();
}

bool PortMapper::rest(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    // True when the time has passed, false when closing, also if close came before the wait began.
    return !m_wake.wait_until(lock, until, [this]() { return m_closing; });
}

void PortMapper::say(const std::string &line) const
{
    if (m_options.log)
        m_options.log(line);
}

std::unique_ptr<PortMapper::Gateway> PortMapper::discover()
{
    int error = 0;
    UPNPDev *devices = upnpDiscover(
        static_cast<int>(m_options.discoverWait.count()), nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices)
        return nullptr;
    auto gateway = std::make_unique<Gateway>();
    const int kind
        = UPNP_GetValidIGD(devices, &gateway->urls, &gateway->data, gateway->lanAddr, sizeof gateway->lanAddr);
    // The list can go now, as urls and data hold their own copies.
    freeUPNPDevlist(devices);
    if (kind == 0)
        return nullptr;
    // Set before the next check, so that a gateway refused there still has its URLs freed.
    gateway->found = true;
    // 1: an internet gateway that says it is connected. 2 is one that says it is not, or whose external
    // address miniupnpc counts as reserved: its address is judged by the caller, so it is tried too.
    if ((kind != 1 && kind != 2) || !gateway->control() || !*gateway->control() || !*gateway->lanAddr) {
        say("upnp: the gateway found is not a connected internet gateway");
        return nullptr;
    }
    return gateway;
}

void PortMapper::run()
{
    for (;;) {
        auto gateway = discover();
        if (!gateway) {
            if (!rest(std::chrono::steady_clock::now() + m_options.retry))
                return;
            continue;
        }
        // Mapped again half-way through each lease, while the gateway answers.
        for (;;) {
            // The external address is asked for anew in each round, so a changed one is reported
            // at the next renewal.
            auto addrs = mapAll(*gateway);
            if (m_options.mapped)
                m_options.mapped(addrs);
            // A lease of 3600 seconds is renewed after 1800; a round without addresses waits for
            // the retry time instead.
            const auto wait = addrs.empty() ? std::chrono::seconds(m_options.retry) : m_options.lease / 2;
            if (!rest(std::chrono::steady_clock::now() + wait)) {
                // The mappings are removed first, then the empty list tells the listener that its
                // addresses are gone.
                unmapAll(*gateway);
                if (m_options.mapped)
                    m_options.mapped({});
                return;
            }
            if (addrs.empty())
                break; // look for the gateway again
        }
    }
}

std::vector<Multiaddr> PortMapper::mapAll(Gateway &gateway)
{
    std::vector<Multiaddr> out;
    char external[40] = {};
    const int got = UPNP_GetExternalIPAddress(gateway.control(), gateway.service(), external);
    // Guarantees a terminated string before it is read as one.
    external[sizeof external - 1] = '\0';
    if (got != UPNPCOMMAND_SUCCESS || !*external || std::string_view(external) == "0.0.0.0") {
        say("upnp: the gateway gave no external address");
        return out;
    }
    const std::string lease = std::to_string(m_options.lease.count());
    for (auto port : m_ports) {
        const std::string text = std::to_string(port.number);
        const char *protocol = port.udp ? "UDP" : "TCP";
        // Port 4001 ends as /tcp/4001 for TCP and as /udp/4001/quic-v1 for UDP.
        auto addr = Multiaddr::parse(
            "/ip4/" + std::string(external) + (port.udp ? "/udp/" + text + "/quic-v1" : "/tcp/" + text));
        // The address part is the same for all ports, so the whole round is given up, and the
        // empty result sends run back to discovery.
        if (!addr || addr.value().isLoopback()) {
            say("upnp: the gateway's external address does not parse: " + std::string(external));
            return {};
        }
        // The port has the same number outside and inside. Later rounds repeat the request to
        // renew the lease.
        const int added = UPNP_AddPortMapping(gateway.control(), gateway.service(), text.c_str(), text.c_str(),
            gateway.lanAddr, m_options.description.c_str(), protocol, nullptr, lease.c_str());
        if (added != UPNPCOMMAND_SUCCESS) {
            say(std::string("upnp: mapping ") + protocol + " port " + text + " failed: " + strupnperror(added));
            // One refused port does not stop the others; the gateway is kept while at least one is
            // mapped.
            continue;
        }
        // Remembered once for unmapAll, and logged only the first time, not at each renewal.
        if (std::find(m_mappedPorts.begin(), m_mappedPorts.end(), port) == m_mappedPorts.end()) {
            m_mappedPorts.push_back(port);
            say("upnp: mapped " + addr.value().toString() + " to " + gateway.lanAddr + ":" + text);
        }
        out.push_back(addr.value());
    }
    return out;
}

void PortMapper::unmapAll(Gateway &gateway)
{
    for (auto port : m_mappedPorts) {
        const std::string text = std::string(port.udp ? "UDP" : "TCP") + " port " + std::to_string(port.number);
        const std::string number = std::to_string(port.number);
        const int removed = UPNP_DeletePortMapping(
            gateway.control(), gateway.service(), number.c_str(), port.udp ? "UDP" : "TCP", nullptr);
        say(removed == UPNPCOMMAND_SUCCESS
                ? "upnp: removed the mapping of " + text
                : "upnp: removing the mapping of " + text + " failed: " + strupnperror(removed));
    }
    // Cleared even where a removal failed; the failure is only logged, not retried.
    m_mappedPorts.clear();
}

} // namespace ruzoda::p2p
