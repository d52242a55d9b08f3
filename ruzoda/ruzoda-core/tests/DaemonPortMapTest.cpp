// A real ravelind in internet mode behind a NAT router that runs a UPnP internet gateway of the test's
// own (support/test_igd.py: SSDP, the device description, the WANIPConnection actions, nftables DNAT).
// Everything runs in namespaces the test makes; nothing has a route out.
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PairingDevices.h"
#include "PeerProcess.h"
#include "ShellRun.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"
#include "p2p/Encoding/Base64.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using pairingtest::decodedLink;
using pairingtest::Device;
using pairingtest::TwoDevices;
using ruzoda::p2p::test::NatHomes;

// Matches the gateway's line for a mapping of that protocol made or deleted.
std::function<bool(const json &)> gatewayEvent(std::string event, std::string protocol)
{
    return [event, protocol](const json &e) {
        return e.value("event", "") == event && e.value("protocol", "") == protocol;
    };
}
std::function<bool(const json &)> addedOf(const std::string &protocol)
{
    return gatewayEvent("added", protocol);
}
std::function<bool(const json &)> deletedOf(const std::string &protocol)
{
    return gatewayEvent("deleted", protocol);
}

class MappedHome : public TwoDevices
{
protected:
    void SetUp() override
    {
        m_net = std::make_unique<NatHomes>("upnp");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
    }
    void TearDown() override
    {
        TwoDevices::TearDown();
        m_igd.stop();
    }
    void startGateway(const std::string &answer)
    {
        const std::string script = std::string(RAVELIND_TEST_SUPPORT_DIR) + "/test_igd.py";
        ASSERT_TRUE(m_igd.start(m_net->router(0).exec({ "python3",
            script,
            "--lan",
            "10.0.1.1",
            "--wan",
            NatHomes::wanAddr(0),
            "--client-net",
            "10.0.1.",
            "--nft",
            "--answer",
            answer })))
            << m_igd.error();
    }
    void startDevice(bool localOnly = false, const std::map<std::string, std::string> &more = {})
    {
        std::map<std::string, std::string> env { { "RUZODA_LOCAL_ONLY", localOnly ? "1" : "0" },
            { "RUZODA_TEST_DOC_RANGES_PUBLIC", "1" } };
        env.insert(more.begin(), more.end());
        m_a = std::make_unique<Device>(m_net->device(0), fs::path(m_tmp.path()) / "a", "/ip4/10.0.1.2", env);
        m_a->start();
    }
    // What `upnpc -l`, asked from the device's namespace, lists of the gateway's mappings (-i: miniupnpc
    // counts a gateway with a documentation-range address as not connected).
    std::string listedMappings()
    {
        return inDevice({ "upnpc", "-i", "-l" }).output;
    }

    // Runs `argv` inside the device's namespace through the shell; its output.
    shellrun::Ran inDevice(const std::vector<std::string> &argv)
    {
        std::string command;
        for (const auto &a : m_net->device(0).exec(argv))
            command += shellrun::quoted(a) + " ";
        return shellrun::run(command);
    }
    // From now on counts every SSDP packet (UDP to port 1900) the device's namespace sends.
    bool countSsdp()
    {
        const auto ran = inDevice({ "nft",
            "add table inet ssdpcount; add chain inet ssdpcount out { type filter hook output priority 0; }; "
            "add rule inet ssdpcount out udp dport 1900 counter" });
        EXPECT_EQ(ran.status, 0) << ran.output;
        return ran.status == 0;
    }
    // The packets counted so far, or -1 when the counter cannot be read.
    long ssdpSent()
    {
        const auto ran = inDevice({ "nft", "list", "table", "inet", "ssdpcount" });
        std::smatch m;
        if (ran.status != 0 || !std::regex_search(ran.output, m, std::regex("counter packets ([0-9]+)")))
            return -1;
        return std::stol(m[1].str());
    }

    // The device's log lines about port mapping, for failure messages.
    std::string upnpLines() const
    {
        std::ifstream log(m_a->state() / "ravelind.log");
        std::string out;
        for (std::string l; std::getline(log, l);)
            if (l.find("upnp") != std::string::npos)
                out += l + "\n";
        return out;
    }

    std::unique_ptr<NatHomes> m_net;
    PeerProcess m_igd;
};

TEST_F(MappedHome, TheGatewayMapsTheListenPortAPeerOutsideDialsItAndTheMappingGoesAtQuit)
{
    ASSERT_FALSE(HasFatalFailure());
    REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/kad-dht"));
    startGateway("good");
    ASSERT_FALSE(HasFatalFailure());
    startDevice();
    ASSERT_FALSE(HasFatalFailure());

    const json added = m_igd.waitEvent(addedOf("TCP"), 60s);
    ASSERT_TRUE(added.is_object()) << "the device never asked for a mapping";
    EXPECT_EQ(added.value("client", ""), NatHomes::deviceAddr(0)) << added.dump();
    EXPECT_EQ(added.value("lease", 0), 3600) << added.dump();
    const int port = added.value("external", 0);
    // The device's listen port, kept as the external port.
    EXPECT_NE(m_a->addr().find("/tcp/" + std::to_string(port) + "/"), std::string::npos) << m_a->addr();
    const std::string mapped = "/ip4/" + std::string(NatHomes::wanAddr(0)) + "/tcp/" + std::to_string(port);
    ASSERT_TRUE(m_a->waitLog("upnp: mapped " + mapped, 30s));

    // The QUIC listen port is mapped as UDP, to the same port, and told as a quic-v1 address.
    const json addedUdp = m_igd.waitEvent(addedOf("UDP"), 30s);
    ASSERT_TRUE(addedUdp.is_object()) << "the device never asked for a UDP mapping";
    EXPECT_EQ(addedUdp.value("client", ""), NatHomes::deviceAddr(0)) << addedUdp.dump();
    EXPECT_EQ(addedUdp.value("lease", 0), 3600) << addedUdp.dump();
    const int udpPort = addedUdp.value("external", 0);
    EXPECT_EQ(addedUdp.value("internal", -1), udpPort) << addedUdp.dump();
    // The device's QUIC listen port (its start line names its listen addresses).
    EXPECT_TRUE(m_a->waitLog(
        std::string("/ip4/") + NatHomes::deviceAddr(0) + "/udp/" + std::to_string(udpPort) + "/quic-v1", 5s));
    const std::string mappedQuic
        = "/ip4/" + std::string(NatHomes::wanAddr(0)) + "/udp/" + std::to_string(udpPort) + "/quic-v1";
    ASSERT_TRUE(m_a->waitLog("upnp: mapped " + mappedQuic, 30s));

    m_a->openSharing();
    json link;
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        link = m_a->ask(R"({"cmd":"direct-link"})");
        if (decodedLink(link).find(mapped) != std::string::npos)
            break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(link.value("reachable", false), true) << link.dump();
    const std::string decoded = decodedLink(link);
    EXPECT_NE(decoded.find(mapped + "/p2p/" + m_a->id()), std::string::npos) << decoded;
    EXPECT_NE(decoded.find(mappedQuic + "/p2p/" + m_a->id()), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("p2p-circuit"), std::string::npos) << decoded;

    // A peer on the internet reaches the device at its router's mapped port.
    PeerProcess outside;
    ASSERT_TRUE(outside.start(m_net->internet().exec(
        { "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", "/ip4/198.51.100.1/tcp/0" })))
        << outside.error();
    const json dialled = outside.request({ { "cmd", "connect" }, { "addr", mapped + "/p2p/" + m_a->id() } });
    EXPECT_EQ(dialled.value("ok", false), true) << dialled.dump();
    outside.stop();
    // And over QUIC at the mapped UDP port (a QUIC-only peer, so nothing else could carry the dial).
    PeerProcess outsideQuic;
    ASSERT_TRUE(
        outsideQuic.start(m_net->internet().exec({ P2P_PEER_PROGRAM, "--listen", "/ip4/198.51.100.1/udp/0/quic-v1" })))
        << outsideQuic.error();
    const json dialledQuic
        = outsideQuic.request({ { "cmd", "connect" }, { "addr", mappedQuic + "/p2p/" + m_a->id() } });
    EXPECT_EQ(dialledQuic.value("ok", false), true) << dialledQuic.dump();
    outsideQuic.stop();

    const std::string listed = listedMappings();
    const std::string entry = std::to_string(port) + "->" + NatHomes::deviceAddr(0) + ":" + std::to_string(port);
    EXPECT_NE(listed.find(entry), std::string::npos) << listed;

    const std::string udpEntry
        = std::to_string(udpPort) + "->" + NatHomes::deviceAddr(0) + ":" + std::to_string(udpPort) + " ";
    EXPECT_NE(listed.find("UDP " + udpEntry), std::string::npos) << listed;

    m_a->stop();
    const json deleted = m_igd.waitEvent(deletedOf("TCP"), 30s);
    ASSERT_TRUE(deleted.is_object()) << "the mapping was not removed when the device quit";
    EXPECT_EQ(deleted.value("external", 0), port) << deleted.dump();
    const json deletedUdp = m_igd.waitEvent(deletedOf("UDP"), 30s);
    ASSERT_TRUE(deletedUdp.is_object()) << "the UDP mapping was not removed when the device quit";
    EXPECT_EQ(deletedUdp.value("external", 0), udpPort) << deletedUdp.dump();
    const std::string after = listedMappings();
    EXPECT_EQ(after.find(entry), std::string::npos) << after;
    EXPECT_EQ(after.find("UDP " + udpEntry), std::string::npos) << after;
}

TEST_F(MappedHome, TheMappingIsMadeAgainHalfWayThroughItsLease)
{
    ASSERT_FALSE(HasFatalFailure());
    startGateway("good");
    ASSERT_FALSE(HasFatalFailure());
    startDevice(false, { { "RUZODA_TEST_UPNP_LEASE_SECONDS", "6" } });
    ASSERT_FALSE(HasFatalFailure());
    const auto added = addedOf("TCP");
    const json first = m_igd.waitEvent(added, 60s);
    ASSERT_TRUE(first.is_object()) << "the device never asked for a mapping";
    EXPECT_EQ(first.value("lease", 0), 6) << first.dump();
    const auto start = std::chrono::steady_clock::now();
    const json again = m_igd.waitEvent(added, 60s);
    ASSERT_TRUE(again.is_object()) << "the mapping was not made again";
    EXPECT_EQ(again.value("external", 0), first.value("external", -1)) << again.dump();
    // Not before half the lease (the load may only make it later).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(MappedHome, ALocalOnlyDeviceNeverSearchesForAGateway)
{
    ASSERT_FALSE(HasFatalFailure());
    startGateway("good");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(countSsdp());
    ASSERT_EQ(ssdpSent(), 0);
    startDevice(true);
    ASSERT_FALSE(HasFatalFailure());
    m_a->openSharing();
    const auto search = [](const json &e) { return e.value("event", "") == "search"; };
    // An internet-mode device searches at once; this window is many times that.
    EXPECT_TRUE(m_igd.waitEvent(search, 10s).is_null()) << "a local-only device searched for a gateway";
    EXPECT_TRUE(m_igd.events([](const json &e) { return e.value("event", "") == "added"; }).empty());
    // Nothing left the device's namespace for SSDP, to the gateway or anywhere else.
    EXPECT_EQ(ssdpSent(), 0) << "a local-only device sent SSDP packets";
    // The gateway does hear a search from that namespace, and the counter counts it.
    listedMappings();
    EXPECT_TRUE(m_igd.waitEvent(search, 10s).is_object()) << "the gateway heard no search from upnpc either";
    EXPECT_GT(ssdpSent(), 0) << "the counter missed upnpc's search";
}

// Gateways that answer badly: nothing is mapped, the device logs why and goes on serving.
struct BadGateway {
    const char *answer;
    const char *logged;
    friend void PrintTo(const BadGateway &c, std::ostream *os)
    {
        *os << c.answer;
    }
};

class BadlyMappedHome : public MappedHome, public testing::WithParamInterface<BadGateway>
{
};

TEST_P(BadlyMappedHome, AnAnswerThatDoesNotParseMapsNothingAndTheDeviceGoesOn)
{
    ASSERT_FALSE(HasFatalFailure());
    startGateway(GetParam().answer);
    ASSERT_FALSE(HasFatalFailure());
    startDevice();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_igd.waitEvent([](const json &e) { return e.value("event", "") == "search"; }, 30s).is_object())
        << "the device never searched for a gateway";
    EXPECT_TRUE(m_a->waitLog(std::string("upnp: ") + GetParam().logged, 60s)) << upnpLines();
    EXPECT_TRUE(m_igd.events([](const json &e) { return e.value("event", "") == "added"; }).empty());
    m_a->openSharing();
    const json link = m_a->ask(R"({"cmd":"direct-link"})");
    EXPECT_EQ(decodedLink(link).find(NatHomes::wanAddr(0)), std::string::npos) << decodedLink(link);
    const json hello = m_a->ask(R"({"cmd":"hello"})");
    EXPECT_EQ(hello.value("peer", ""), m_a->id()) << hello.dump();
}

INSTANTIATE_TEST_SUITE_P(Gateways,
    BadlyMappedHome,
    testing::Values(BadGateway { "garbage-desc", "the gateway found is not a connected internet gateway" },
        BadGateway { "garbage-soap", "the gateway gave no external address" },
        BadGateway { "bad-external", "the gateway's external address does not parse: not.an.address" },
        BadGateway { "refuse", "mapping TCP port" }),
    [](const auto &info) {
        std::string name = info.param.answer;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

} // namespace
