// Two real paired ravelind processes on a veth pair between namespaces of the test, through outages
// and networks that drop one transport (nftables in each namespace; mDNS always passes): they find
// each other again and every stream opened afterwards works. Nothing leaves the namespaces.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NamespacedDaemon.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "TestNetwork.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using ruzoda::p2p::test::LinkedNamespaces;
using ruzoda::p2p::test::NetNamespace;

// What each side's filter drops of what arrives from the other: always everything but mDNS.
enum class Dropped { Udp, UdpAndTcp };

class ReconnectBetweenDaemons : public testing::Test
{
protected:
    void SetUp() override
    {
        m_net = std::make_unique<LinkedNamespaces>("reco");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        if (std::system("command -v nft >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "skipped: nft is not installed (dev/packages.txt)";
        m_a = std::make_unique<NamespacedDevice>(m_net->a(), m_root / "a-state");
        m_b = std::make_unique<NamespacedDevice>(m_net->b(), m_root / "b-state");
        m_a->start();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        m_a->stop();
        m_b->stop();
        pinEachOther(*m_a, *m_b);
    }
    void TearDown() override
    {
        if (m_b)
            m_b->stop();
        if (m_a)
            m_a->stop();
    }
    void drop(Dropped what)
    {
        for (NetNamespace *ns : { &m_net->a(), &m_net->b() }) {
            std::string rules = "add table inet outage; add chain inet outage in { type filter hook input priority 0; }; "
                                "add rule inet outage in iifname != \"lo\" udp dport != 5353 drop";
            if (what == Dropped::UdpAndTcp)
                rules += "; add rule inet outage in iifname != \"lo\" meta l4proto tcp drop";
            const std::string command = "ip netns exec " + ns->name() + " nft '" + rules + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    void restore()
    {
        for (NetNamespace *ns : { &m_net->a(), &m_net->b() }) {
            const std::string command = "ip netns exec " + ns->name() + " nft 'delete table inet outage'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    // The other device's row in this one's status, or null.
    static json row(NamespacedDevice &device, const std::string &peer)
    {
        const json status = device.ask({ { "cmd", "status" } });
        for (const auto &d : status.value("devices", json::array()))
            if (d.value("peer", "") == peer)
                return d;
        return nullptr;
    }
    static std::size_t logCount(const NamespacedDevice &device, const std::string &containing)
    {
        std::size_t n = 0;
        std::istringstream in(replylines::readFile(device.state() / "ravelind.log"));
        for (std::string line; std::getline(in, line);)
            n += line.find(containing) != std::string::npos ? 1 : 0;
        return n;
    }
    static bool waitLog(const NamespacedDevice &device, const std::string &text, std::size_t count, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (logCount(device, text) >= count)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // A text clipboard item from one to the other, on a stream of its own: true once it arrived.
    static bool clipReaches(NamespacedDevice &from, NamespacedDevice &to, const std::string &text)
    {
        const json reply = from.ask({ { "cmd", "clipboard-share" }, { "peer", to.id() }, { "kind", "text" }, { "text", text } });
        if (!reply.value("ok", false)) {
            ADD_FAILURE() << "clipboard-share to the other device: " << reply.dump();
            return false;
        }
        return to
            .waitEvent([&](const json &e) { return e.value("event", "") == "clipboard" && e["clip"].value("text", "") == text; },
                60s)
            .has_value();
    }

    // Both connected, then `what` dropped while B restarts, until `hold` returns; once the filters are
    // gone both see the other connected and each reaches the other, three times.
    void outageDuringRestart(Dropped what, const std::function<void()> &hold)
    {
        ASSERT_FALSE(HasFatalFailure());
        m_a->start();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_a->waitConnected(m_b->id()));
        ASSERT_TRUE(m_b->waitConnected(m_a->id()));
        drop(what);
        ASSERT_FALSE(HasFatalFailure());
        m_b->stop();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        hold();
        restore();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(m_a->waitConnected(m_b->id(), 60s));
        EXPECT_TRUE(m_b->waitConnected(m_a->id(), 60s));
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(clipReaches(*m_a, *m_b, "from A #" + std::to_string(round))) << round;
            EXPECT_TRUE(clipReaches(*m_b, *m_a, "from B #" + std::to_string(round))) << round;
        }
    }

    TempDir m_tmp { "ravelind-reconnect" };
    fs::path m_root = m_tmp.path();
    std::unique_ptr<LinkedNamespaces> m_net;
    std::unique_ptr<NamespacedDevice> m_a;
    std::unique_ptr<NamespacedDevice> m_b;
};

// Unicast UDP dropped, TCP and mDNS passing: QUIC cannot connect, so the devices reconnect over TCP
// well within a reconnect round, not only after QUIC's dial limit has run out on every try.
TEST_F(ReconnectBetweenDaemons, WhereUdpIsDroppedTheDevicesConnectOverTcp)
{
    ASSERT_FALSE(HasFatalFailure());
    drop(Dropped::Udp);
    ASSERT_FALSE(HasFatalFailure());
    m_a->start();
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_a->waitConnected(m_b->id(), 40s));
    EXPECT_TRUE(m_b->waitConnected(m_a->id(), 40s));
    EXPECT_EQ(row(*m_a, m_b->id()).value("transport", ""), "TCP");
    EXPECT_TRUE(clipReaches(*m_a, *m_b, "over TCP from A"));
    EXPECT_TRUE(clipReaches(*m_b, *m_a, "over TCP from B"));

    // B restarts: it remembers nothing, and still reaches A at once.
    m_b->stop();
    EXPECT_TRUE(waitLog(*m_a, "conn: DISCONNECTED", 1, 60s));
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_b->waitConnected(m_a->id(), 40s));
    EXPECT_TRUE(clipReaches(*m_b, *m_a, "again over TCP from B"));

    // With UDP back the two still connect (QUIC or TCP, whichever answers first).
    restore();
    m_a->stop();
    m_a->start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_a->waitConnected(m_b->id(), 40s));
    EXPECT_TRUE(clipReaches(*m_a, *m_b, "after the filter from A"));
}

// An outage while one device restarts: its dials give up; once the link is back, whatever connection
// either side holds works both ways, with no connection left on one side that the other lacks.
TEST_F(ReconnectBetweenDaemons, AfterAnOutageDuringARestartStreamsWorkBothWays)
{
    outageDuringRestart(Dropped::UdpAndTcp, [&] {
        // B found A and its dial gave up at its limit, at least twice.
        EXPECT_TRUE(waitLog(*m_b, "reconnect: LAN dial", 2, 120s));
    });
}

// The same with TCP passing, as a network that blocks only UDP does: UDP comes back once B has reached
// A over TCP. Whatever QUIC handshake of B's was still under way then must not finish on A into a
// connection B does not serve.
TEST_F(ReconnectBetweenDaemons, AfterAUdpOutageDuringARestartStreamsWorkBothWays)
{
    outageDuringRestart(Dropped::Udp, [&] {
        EXPECT_TRUE(m_b->waitConnected(m_a->id(), 40s));
        EXPECT_EQ(row(*m_b, m_a->id()).value("transport", ""), "TCP");
    });
}

// A names file written before names were cleaned on receipt: what it holds is cleaned as it is read, so
// no status reply carries a control character or a megabyte of name.
TEST_F(ReconnectBetweenDaemons, NamesStoredVerbatimAreShownCleanAndBounded)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::string stored = "Evil\n\x1b[31mName\xE2\x80\xAE" + std::string(1'000'000, 'y');
    std::ofstream(m_a->state() / "paired-names.json") << json { { m_b->id(), stored } }.dump();
    m_a->start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string reply = m_a->ask({ { "cmd", "status" } }).dump();
    EXPECT_LT(reply.size(), 16'384u);
    const std::string shown = row(*m_a, m_b->id()).value("name", "");
    EXPECT_TRUE(shown == "Evil[31mName" + std::string(52, 'y')) << shown.size() << " bytes: " << shown.substr(0, 80);
}

} // namespace
