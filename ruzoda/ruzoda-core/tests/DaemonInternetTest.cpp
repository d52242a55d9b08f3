// Two real ravelind processes in internet mode, on two subnets routed through a third namespace that
// stands for the internet (documentation ranges, public through the test-build hook). The DHT there is
// three js DHT servers; nothing has a route out and every peer is a process the test starts.
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PairingDevices.h"
#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"
#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/Rendezvous.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using pairingtest::decodedLink;
using pairingtest::Device;
using pairingtest::TwoDevices;
using ruzoda::p2p::test::NatHomes;
using ruzoda::p2p::test::RoutedNamespaces;

// Asks a js DHT node for the providers of the code's key until it lists the device.
bool waitListedProvider(PeerProcess &server, const std::string &code, const Device &device)
{
    // The deadline is tested only before a round, so a query already under way when the minute
    // ends is still finished and its answer counts.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        // A reply without a providers array reads as an empty list, so a node that has not heard
        // of the key yet costs a 250 ms pause and another query, not a failure.
        const json found = server.request({ { "cmd", "find-providers" },
            { "name", ruzoda::codeRendezvous(code) },
            { "peer", device.id() },
            { "timeoutMs", 5000 } });
        for (const auto &p : found.value("providers", json::array()))
            if (p.value("peer", "") == device.id())
                return true;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

// The servers and their address list are ready after SetUp, but the devices are not: each test
// calls startDevices itself, because local-only mode is fixed in the environment a daemon starts
// with.
class InternetDevices : public TwoDevices
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/kad-dht"));
        makeNetwork(m_net, "inet");
        // A skip or fatal assertion inside a helper returns from that helper alone, so the state
        // has to be read here before m_net is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // All servers listen on tcp port 0, which lets the system pick a free port for each. That
        // is why dialAddr() is read only after start().
        for (auto &server : m_servers)
            ASSERT_TRUE(server.start(m_net->router().exec({ "node",
                std::string(P2P_INTEROP_DIR) + "/peer.mjs",
                "--listen",
                "/ip4/192.0.2.1/tcp/0",
                "--dht",
                "server" })))
                << server.error();
        // Each server dials the ones before it, so every pair is linked exactly once: server 1
        // dials 0, then server 2 dials 0 and 1, three connections in all. A reply without "ok"
        // counts as a failed dial.
        for (std::size_t i = 1; i < m_servers.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                ASSERT_TRUE(m_servers[i]
                                .request({ { "cmd", "connect" }, { "addr", m_servers[j].dialAddr() } })
                                .value("ok", false));
        // Joins the addresses with commas and puts none before the first, giving
        // "addr0,addr1,addr2".
        for (const auto &server : m_servers)
            m_bootstrap += (m_bootstrap.empty() ? "" : ",") + server.dialAddr();
    }
    void TearDown() override
    {
        // The base class cleans up first, while the servers are still running, so the devices do
        // not lose their DHT nodes in the middle of it.
        TwoDevices::TearDown();
        for (auto &server : m_servers)
            server.stop();
    }
    // Call it once per test, after SetUp has filled m_bootstrap. It returns nothing, so the caller
    // checks HasFatalFailure() before it uses m_a or m_b.
    void startDevices(bool localOnly, const std::map<std::string, std::string> &more = {})
    {
        std::map<std::string, std::string> env { { "RUZODA_TEST_DOC_RANGES_PUBLIC", "1" },
            { "RUZODA_LOCAL_ONLY", localOnly ? "1" : "0" },
            { "RUZODA_TEST_BOOTSTRAP_PEERS", m_bootstrap } };
        // map::insert keeps an entry that is already there, so "more" can add variables but cannot
        // replace one of the three set above.
        env.insert(more.begin(), more.end());
        // Each device gets its own directory under m_tmp, which keeps their states apart.
        // Construction and start() are separate steps, so a test can stop a device and start the
        // same object again.
        m_a = std::make_unique<Device>(m_net->a(), fs::path(m_tmp.path()) / "a", "/ip4/192.0.2.2", env);
        m_b = std::make_unique<Device>(m_net->b(), fs::path(m_tmp.path()) / "b", "/ip4/198.51.100.2", env);
        m_a->start();
        m_b->start();
    }
    bool waitProvider(const std::string &code, const Device &device)
    {
        // Asking one server is enough: SetUp linked all three, so the second can reach the other
        // two in its lookup.
        return waitListedProvider(m_servers[1], code, device);
    }
    // Looks for a "connected" event naming this peer at each server. A false answer covers only
    // what was recorded up to the call, so ask after the step that might have caused a connection.
    bool anyServerSaw(const std::string &peer)
    {
        for (auto &server : m_servers)
            if (!server.events([&](const json &e) { return e.value("event", "") == "connected" && e.value("peer", "") == peer; })
                     .empty())
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the namespaces declared first outlive the process
    // objects that ran inside them.
    std::unique_ptr<RoutedNamespaces> m_net;
    std::array<PeerProcess, 3> m_servers;
    std::string m_bootstrap;
};

// Checks both uses of the DHT: B resolves a typed code to A, and after the pairing the two find
// each other again although A's address has changed.
TEST_F(InternetDevices, TheTypedCodeFindsTheShowingDeviceOnTheDhtAndARestartedDeviceIsFoundAgain)
{
    ASSERT_FALSE(HasFatalFailure());
    startDevices(false);
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    // B's lookup can succeed only once A's advertisement has reached the DHT, so waiting here
    // keeps the pairing from racing with it.
    ASSERT_TRUE(waitProvider(code, *m_a)) << "no js DHT node lists A as provider of the code's key";

    const json paired = m_b->ask(json { { "cmd", "pair" }, { "code", code } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    EXPECT_EQ(paired["peer"], m_a->id());
    // The pair reply does not say how A was found; this log line shows that it was the DHT.
    EXPECT_TRUE(m_b->waitLog("connect-by-code: DHT found " + ruzoda::shortPeerText(m_a->id()) + " advertising the code", 5s));
    // The pairing has a second half on A's side, where the request is confirmed by B's id.
    const json confirmed = m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } });
    ASSERT_EQ(confirmed["ok"], true) << confirmed.dump();

    // A comes back on another port; neither the old address nor mDNS (not routed) can find it.
    const std::string before = m_a->addr();
    m_a->stop();
    // B must show the loss before A starts again, or the later wait for connected == true could be
    // met by the old row. is_object() comes first because indexing a const json that is not an
    // object throws.
    ASSERT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == false; }));
    m_a->start();
    ASSERT_FALSE(HasFatalFailure());
    // A changed address makes sure that B cannot get back to A just by dialling the one it knew.
    EXPECT_NE(m_a->addr(), before);
    EXPECT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == true; }, 60s))
        << "B did not see A again within a minute";
    // Either device may be the one whose reconnect round succeeds, so one log line on either side
    // will do. The waits are short because the connection already stands and the line should have
    // been written; B's log is asked first, and A's only if that fails.
    const bool viaDht = m_b->waitLog("via dht", 1s) || m_a->waitLog("via dht", 1s);
    EXPECT_TRUE(viaDht) << "neither reconnect round located the other device on the DHT";
}

TEST_F(InternetDevices, ARotatedCodeIsAdvertisedInstead)
{
    ASSERT_FALSE(HasFatalFailure());
    startDevices(false);
    ASSERT_FALSE(HasFatalFailure());
    const std::string old = m_a->openSharing();
    ASSERT_TRUE(waitProvider(old, *m_a));
    const json rotated = m_a->ask(R"({"cmd":"rotate-code"})");
    ASSERT_EQ(rotated["ok"], true) << rotated.dump();
    const std::string fresh = m_a->ask(R"({"cmd":"sharing-status"})").value("code", "");
    // If the code had not changed, the provider check below would be met by the old advertisement
    // and prove nothing.
    ASSERT_NE(fresh, old);
    EXPECT_TRUE(waitProvider(fresh, *m_a));
}

TEST_F(InternetDevices, LocalOnlyDevicesNeverReachTheDht)
{
    ASSERT_FALSE(HasFatalFailure());
    // The bootstrap addresses are still handed over in local-only mode, so silence at the servers
    // comes from the mode and not from a lack of addresses to dial. The pair limit of 5 seconds
    // keeps the expected failure short.
    startDevices(true, { { "RUZODA_TEST_PAIR_LIMIT_SECONDS", "5" } });
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    const json reply = m_b->ask(json { { "cmd", "pair" }, { "code", code } });
    EXPECT_EQ(reply["ok"], false) << reply.dump();
    // Checked after the failed pairing, when A has shown a code and B has tried to find it, the
    // moments at which either would have turned to the DHT.
    EXPECT_FALSE(anyServerSaw(m_a->id()));
    EXPECT_FALSE(anyServerSaw(m_b->id()));
}

// A relay in the internet namespace; A has no address the internet can reach (the documentation ranges
// are not public for these devices), so it reserves at its static relay.
class RelayedDevices : public TwoDevices
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/circuit-relay-v2"));
        makeNetwork(m_net, "relay");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The relay has to run before the devices are built, since its address, with the port
        // picked at start, goes into their environment.
        ASSERT_TRUE(m_relay.start(m_net->router().exec({ "node",
            std::string(P2P_INTEROP_DIR) + "/peer.mjs",
            "--listen",
            "/ip4/192.0.2.1/tcp/0",
            "--relay-server" })))
            << m_relay.error();
        const std::map<std::string, std::string> env { { "RUZODA_LOCAL_ONLY", "0" },
            { "RUZODA_RELAY_ADDRS", m_relay.dialAddr() },
            { "RUZODA_TEST_AUTORELAY_PERIOD_SECONDS", "1" } };
        m_a = std::make_unique<Device>(m_net->a(), fs::path(m_tmp.path()) / "a", "/ip4/192.0.2.2", env);
        m_b = std::make_unique<Device>(m_net->b(), fs::path(m_tmp.path()) / "b", "/ip4/198.51.100.2", env);
        // Unlike InternetDevices, the devices start in SetUp, as they need no per-test settings.
        m_a->start();
        m_b->start();
    }
    void TearDown() override
    {
        TwoDevices::TearDown();
        m_relay.stop();
    }
    std::unique_ptr<RoutedNamespaces> m_net;
    PeerProcess m_relay;
};

TEST_F(RelayedDevices, TheDirectLinkNamesTheCircuitAndPairsThroughTheRelay)
{
    ASSERT_FALSE(HasFatalFailure());
    // The circuit address exists only while A holds a reservation, so a link asked for earlier
    // could lack it.
    ASSERT_TRUE(m_a->waitLog("relay: reservation held at " + ruzoda::shortPeerText(m_relay.peer()), 30s));
    const std::string code = m_a->openSharing();
    const json link = m_a->ask(R"({"cmd":"direct-link"})");
    ASSERT_EQ(link.value("reachable", false), true) << link.dump();
    const std::string text = link.value("link", "");
    // The first five characters are the link's prefix and the rest is base64url. The text must be
    // at least five characters long, since substr(5) throws on a shorter one.
    const auto payload = ruzoda::p2p::Base64::decodeUrl(text.substr(5));
    ASSERT_TRUE(payload);
    const std::string decoded(payload.value().begin(), payload.value().end());
    // The address reads relay first, then circuit, then A: /p2p/<relay>/p2p-circuit/p2p/<A>. The
    // match begins at the relay's id, which leaves out the port picked at start.
    EXPECT_NE(decoded.find("/p2p/" + m_relay.peer() + "/p2p-circuit/p2p/" + m_a->id()), std::string::npos) << decoded;

    const json paired = m_b->ask(json { { "cmd", "connect-link" }, { "link", text }, { "code", code } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    const json rowOnB = m_b->row(m_a->id());
    EXPECT_EQ(rowOnB["connected"], true) << rowOnB.dump();
    // The default is the value that fails the check, so a row without "relayed" is not taken for a
    // relayed one.
    EXPECT_EQ(rowOnB.value("relayed", false), true) << rowOnB.dump();
    const json confirmed = m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } });
    EXPECT_EQ(confirmed["ok"], true) << confirmed.dump();
}

// A device whose address looks public (the documentation ranges count as public for both devices) but
// whose firewall lets no connection in: only AutoNAT's failed dial-back tells it so, and then it reserves
// at the relay. The other device's dial-back gets through: public, no reservation. One js peer on the
// router is DHT server, relay and AutoNAT server at once.
class FirewalledDevice : public TwoDevices
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/circuit-relay-v2"));
        makeNetwork(m_net, "anfw");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The rule runs in A's namespace and drops only packets that open a new connection on
        // veth-a. Replies to connections A opened itself are not "new" and pass, so A can still
        // reach the server. The single quotes keep the shell from acting on the semicolons and
        // braces.
        const std::string firewall = "ip netns exec " + m_net->a().name()
            + " nft 'add table ip fw; add chain ip fw in { type filter hook input priority 0; }; "
              "add rule ip fw in iifname \"veth-a\" ct state new drop'";
        // The rule must be in place before A starts; without it the dial-back would get through
        // and A would count as public.
        ASSERT_EQ(std::system(firewall.c_str()), 0) << firewall;
        ASSERT_TRUE(m_server.start(m_net->router().exec({ "node",
            std::string(P2P_INTEROP_DIR) + "/peer.mjs",
            "--listen",
            "/ip4/192.0.2.1/tcp/0",
            "--dht",
            "server",
            "--relay-server",
            "--autonat-server",
            "dial" })))
            << m_server.error();
        const std::map<std::string, std::string> env { { "RUZODA_LOCAL_ONLY", "0" },
            { "RUZODA_TEST_DOC_RANGES_PUBLIC", "1" },
            { "RUZODA_RELAY_ADDRS", m_server.dialAddr() },
            { "RUZODA_TEST_BOOTSTRAP_PEERS", m_server.dialAddr() },
            { "RUZODA_TEST_AUTORELAY_PERIOD_SECONDS", "1" },
            { "RUZODA_TEST_AUTONAT_BOOT_SECONDS", "1" },
            { "RUZODA_TEST_AUTONAT_RETRY_SECONDS", "2" } };
        m_a = std::make_unique<Device>(m_net->a(), fs::path(m_tmp.path()) / "a", "/ip4/192.0.2.2", env);
        m_b = std::make_unique<Device>(m_net->b(), fs::path(m_tmp.path()) / "b", "/ip4/198.51.100.2", env);
        m_a->start();
        m_b->start();
    }
    void TearDown() override
    {
        TwoDevices::TearDown();
        m_server.stop();
    }
    // The AutoNAT server's record of the device's last request.
    json lastAsked(const Device &device)
    {
        // Each match overwrites the one before, so the last in the server's list wins. With no
        // match the result is null, on which value() throws: ask only after the device has logged
        // its reachability.
        json last;
        for (const auto &r : m_server.request({ { "cmd", "autonat-asked" } }).value("asked", json::array()))
            if (r.value("peer", "") == device.id())
                last = r;
        return last;
    }
    std::unique_ptr<RoutedNamespaces> m_net;
    PeerProcess m_server;
};

TEST_F(FirewalledDevice, OnlyTheDialBackShowsItPrivateAndItReservesAtTheRelay)
{
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_a->waitLog("autonat: reachability private", 90s));
    EXPECT_TRUE(m_b->waitLog("autonat: reachability public", 90s));
    const json askedA = lastAsked(*m_a);
    EXPECT_NE(askedA.dump().find("/ip4/192.0.2.2/tcp/"), std::string::npos) << askedA.dump();
    // The server answers 100 to A, whose dial-back was dropped, and 0 to B, whose dial-back got
    // through. The default -1 equals neither, so a missing status fails both checks.
    EXPECT_EQ(askedA.value("status", -1), 100) << askedA.dump();
    EXPECT_EQ(lastAsked(*m_b).value("status", -1), 0) << lastAsked(*m_b).dump();

    ASSERT_TRUE(m_a->waitLog("relay: reservation held at " + ruzoda::shortPeerText(m_server.peer()), 60s));
    EXPECT_NE(decodedLink(m_a->ask(R"({"cmd":"direct-link"})")).find("/p2p-circuit/p2p/" + m_a->id()), std::string::npos);
    // B, reachable, holds none: its link names only its own address.
    EXPECT_FALSE(m_b->waitLog("relay: reservation held", 3s));
    const std::string linkB = decodedLink(m_b->ask(R"({"cmd":"direct-link"})"));
    EXPECT_EQ(linkB.find("/p2p-circuit"), std::string::npos) << linkB;
    EXPECT_NE(linkB.find("/ip4/198.51.100.2/tcp/"), std::string::npos) << linkB;
}

// Two homes behind NAT routers (nftables masquerade, nothing let in unasked), a js relay and a js DHT
// server on the internet between them, and two js QUIC peers among the bootstrap peers (the relay and
// the DHT server speak TCP only: these two tell each device where its router maps its QUIC port). A
// reserves at the relay; B pairs by A's direct link through it, and the two devices punch a direct QUIC
// connection, or, behind a port-randomising NAT, stay relayed.
struct HomesCase {
    // Becomes the last part of the test's name, so it must be unique and hold only characters
    // GoogleTest accepts there, such as letters and digits.
    const char *name;
    bool randomPorts;
    // GoogleTest finds this by argument lookup and prints the name instead of the struct's raw
    // bytes.
    friend void PrintTo(const HomesCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class HomesDevices : public TwoDevices, public testing::WithParamInterface<HomesCase>
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR, "@libp2p/circuit-relay-v2"));
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_QUIC_DIR, "@chainsafe/libp2p-quic"));
        m_net = std::make_unique<NatHomes>("homes", GetParam().randomPorts);
        // NatHomes is built here without makeNetwork, so its two outcomes are told apart here: a
        // reason to skip ends the test as skipped, an error fails it.
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        const std::string peer = std::string(P2P_INTEROP_DIR) + "/peer.mjs";
        ASSERT_TRUE(m_relay.start(m_net->internet().exec(
            { "node", peer, "--listen", "/ip4/192.0.2.1/tcp/0", "--relay-server", "--autonat-server", "dial" })))
            << m_relay.error();
        ASSERT_TRUE(m_dht.start(m_net->internet().exec({ "node", peer, "--listen", "/ip4/198.51.100.1/tcp/0", "--dht", "server" })))
            << m_dht.error();
        std::string bootstrap = m_dht.dialAddr();
        const std::string quicPeer = std::string(P2P_INTEROP_QUIC_DIR) + "/peer.mjs";
        for (std::size_t i = 0; i < m_quicPeers.size(); ++i) {
            const std::string listen = std::string("/ip4/") + (i == 0 ? "192.0.2.1" : "198.51.100.1") + "/udp/0/quic-v1";
            ASSERT_TRUE(m_quicPeers[i].start(m_net->internet().exec({ "node", quicPeer, "--listen", listen })))
                << m_quicPeers[i].error();
            bootstrap += "," + m_quicPeers[i].dialAddr();
        }
        const std::map<std::string, std::string> env { { "RUZODA_LOCAL_ONLY", "0" },
            { "RUZODA_TEST_DOC_RANGES_PUBLIC", "1" },
            { "RUZODA_RELAY_ADDRS", m_relay.dialAddr() },
            { "RUZODA_TEST_BOOTSTRAP_PEERS", bootstrap },
            { "RUZODA_TEST_AUTORELAY_PERIOD_SECONDS", "1" },
            { "RUZODA_TEST_AUTONAT_BOOT_SECONDS", "1" },
            { "RUZODA_TEST_AUTONAT_RETRY_SECONDS", "2" } };
        // Both devices have private addresses behind different routers, so neither can dial the
        // other's own address.
        m_a = std::make_unique<Device>(m_net->device(0), fs::path(m_tmp.path()) / "a", "/ip4/10.0.1.2", env);
        m_b = std::make_unique<Device>(m_net->device(1), fs::path(m_tmp.path()) / "b", "/ip4/10.0.2.2", env);
        m_a->start();
        m_b->start();
    }
    void TearDown() override
    {
        TwoDevices::TearDown();
        for (auto &p : m_quicPeers)
            p.stop();
        m_dht.stop();
        m_relay.stop();
    }
    // Until the device's direct link holds its router's address for the transport ("tcp" or "udp"):
    // two peers outside reported it.
    static bool waitRouterAddr(Device &device, const std::string &wan, const std::string &transport = "tcp")
    {
        // Polls the link, since the router's address enters it only after the reports have come
        // in. Only address and transport are matched, because the router decides on the port.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (decodedLink(device.ask(R"({"cmd":"direct-link"})")).find("/ip4/" + wan + "/" + transport + "/") != std::string::npos)
                return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

    // The device's log lines that hold one of the words, for failure messages.
    static std::string logLines(const Device &device, const std::vector<std::string> &words)
    {
        // A log that cannot be opened yields an empty string, as the first getline fails. A line
        // holding several of the words is added once.
        std::ifstream log(device.state() / "ravelind.log");
        std::string out;
        for (std::string l; std::getline(log, l);)
            if (std::any_of(words.begin(), words.end(), [&](const std::string &w) { return l.find(w) != std::string::npos; }))
                out += l + "\n";
        return out;
    }
    static std::string punchLines(const Device &device)
    {
        return logLines(device, { "dcutr", "CONNECTED" });
    }

    std::unique_ptr<NatHomes> m_net;
    PeerProcess m_relay;
    PeerProcess m_dht;
    std::array<PeerProcess, 2> m_quicPeers;
};

TEST_P(HomesDevices, PairedThroughTheRelayTheyPunchADirectConnectionWhereTheNatsAllow)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_a->waitLog("relay: reservation held at " + ruzoda::shortPeerText(m_relay.peer()), 60s));
    ASSERT_TRUE(waitRouterAddr(*m_a, NatHomes::wanAddr(0))) << "A never learned its router's address";
    // The relay's dial-back to A's router address found nothing let in.
    EXPECT_TRUE(m_a->waitLog("autonat: reachability private", 90s));
    // Here the punch is expected to succeed, so pairing waits until both devices can name their
    // routers' TCP and QUIC addresses. Starting earlier could let the punch run without them.
    if (!GetParam().randomPorts) {
        ASSERT_TRUE(waitRouterAddr(*m_b, NatHomes::wanAddr(1))) << "B never learned its router's address";
        ASSERT_TRUE(waitRouterAddr(*m_a, NatHomes::wanAddr(0), "udp")) << "A never learned its router's QUIC address";
        ASSERT_TRUE(waitRouterAddr(*m_b, NatHomes::wanAddr(1), "udp")) << "B never learned its router's QUIC address";
    }

    const std::string code = m_a->openSharing();
    const json link = m_a->ask(R"({"cmd":"direct-link"})");
    ASSERT_EQ(link.value("reachable", false), true) << link.dump();
    EXPECT_NE(decodedLink(link).find("/p2p-circuit/p2p/" + m_a->id()), std::string::npos) << decodedLink(link);
    const json paired = m_b->ask(json { { "cmd", "connect-link" }, { "link", link.value("link", "") }, { "code", code } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    const json confirmed = m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } });
    ASSERT_EQ(confirmed["ok"], true) << confirmed.dump();

    const std::string aShort = ruzoda::shortPeerText(m_a->id());
    const std::string bShort = ruzoda::shortPeerText(m_b->id());
    if (GetParam().randomPorts) {
        // Either side may log the failure. The first wait gives the punch its time; the second is
        // short because the line would be there by then.
        EXPECT_TRUE(m_a->waitLog("dcutr: hole punch with " + bShort + " failed", 60s) || m_b->waitLog("dcutr: hole punch with " + aShort + " failed", 1s))
            << "no failed hole punch was logged";
        // A failed punch must leave the relayed connection standing.
        const json row = m_b->row(m_a->id());
        EXPECT_EQ(row["connected"], true) << row.dump();
        EXPECT_EQ(row.value("relayed", false), true) << row.dump();
    } else {
        // Both sides told QUIC addresses: the punch goes over QUIC, and TCP is never tried beside it.
        EXPECT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) {
            return r.is_object() && r["connected"] == true && r.value("relayed", true) == false && r.value("ip", "") == "192.0.2.2"
                && r.value("transport", "") == "QUIC";
        }, 60s)) << "B never held a direct QUIC connection with A at A's router: " << m_b->row(m_a->id()).dump()
                 << "\nA:\n" << punchLines(*m_a) << "B:\n" << punchLines(*m_b);
        EXPECT_TRUE(m_a->waitLog("dcutr: direct connection with " + bShort, 5s) || m_b->waitLog("dcutr: direct connection with " + aShort, 1s));
        const json rowOnA = m_a->row(m_b->id());
        EXPECT_EQ(rowOnA.value("transport", ""), "QUIC") << rowOnA.dump();
        EXPECT_EQ(rowOnA.value("relayed", true), false) << rowOnA.dump();
    }
    // Heartbeats flow either way: A's pause reaches B.
    ASSERT_EQ(m_a->ask(R"({"cmd":"pause"})")["ok"], true);
    EXPECT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r.value("paused", false) == true; }, 60s))
        << m_b->row(m_a->id()).dump();
    // The pause must not have moved the connection: still relayed with random ports, still direct
    // without.
    EXPECT_EQ(m_b->row(m_a->id()).value("relayed", false), GetParam().randomPorts);
}

// As a user would: two devices in different homes, auto-detect off, pair by the code A shows (found on
// the DHT, reached through A's relay circuit); a text copied on B arrives on A; A's daemon restarts and
// B shows it connected again within a minute.
TEST_P(HomesDevices, PairedByCodeAcrossHomesTheClipboardArrivesAndARestartReconnectsWithinAMinute)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_a->waitLog("relay: reservation held at " + ruzoda::shortPeerText(m_relay.peer()), 60s));
    // Neither router lets in a connection nobody asked for, so each device needs its circuit
    // before the other can reach it from outside.
    ASSERT_TRUE(m_b->waitLog("relay: reservation held at " + ruzoda::shortPeerText(m_relay.peer()), 60s));
    const std::string code = m_a->openSharing();
    ASSERT_TRUE(waitListedProvider(m_dht, code, *m_a)) << "the js DHT node does not list A as provider of the code's key";
    const json paired = m_b->ask(json { { "cmd", "pair" }, { "code", code } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    EXPECT_EQ(paired["peer"], m_a->id());
    EXPECT_TRUE(m_b->waitLog("connect-by-code: DHT found " + ruzoda::shortPeerText(m_a->id()), 5s));
    const json confirmed = m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } });
    ASSERT_EQ(confirmed["ok"], true) << confirmed.dump();

    const json shared = m_b->ask({ { "cmd", "clipboard-share" }, { "peer", m_a->id() }, { "kind", "text" }, { "text", "copied in home B" } });
    ASSERT_EQ(shared.value("ok", false), true) << shared.dump();
    // The fragments tie the event to its kind, its text and B as the sender, so another clipboard
    // event is not mistaken for it.
    EXPECT_TRUE(m_a->waitEventLine({ "\"event\":\"clipboard\"", "copied in home B", m_b->id() }, 60s))
        << "the copied text did not arrive on A";

    m_a->stop();
    // As in the DHT test, the loss must show first, or the old row would pass for the
    // reconnection.
    ASSERT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == false; }, 60s));
    m_a->start();
    ASSERT_FALSE(HasFatalFailure());
    // The minute counts from here, when start() has returned, so the daemon's own start-up is not
    // part of it.
    const auto restarted = std::chrono::steady_clock::now();
    // The streamed message is evaluated only on failure, so the logs are read only then.
    EXPECT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == true; }, 60s))
        << "B did not show A connected again within a minute of its restart: " << m_b->row(m_a->id()).dump()
        << "\nA:\n" << logLines(*m_a, { "reconnect", "relay:", "CONNECTED", "dht" }) << "B:\n"
        << logLines(*m_b, { "reconnect", "relay:", "CONNECTED", "dht" });
    EXPECT_LE(std::chrono::steady_clock::now() - restarted, 60s);
}

// Runs each TEST_P above once per case, under names such as
// Homes/HomesDevices.<test>/PortKeepingNats.
INSTANTIATE_TEST_SUITE_P(Homes,
    HomesDevices,
    testing::Values(HomesCase { "PortKeepingNats", false }, HomesCase { "PortRandomisingNat", true }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
