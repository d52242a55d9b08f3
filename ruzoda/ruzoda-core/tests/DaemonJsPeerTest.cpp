// The daemon as peers meet it: the core's js libp2p peer dials a real ravelind, both inside one network
// namespace with only loopback up.
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "NamespacedDaemon.h"
#include "PeerProcess.h"
#include "ReplyLines.h"
#include "Support/RealPeer.h"
#include "TempDir.h"

using namespace std::chrono_literals;

namespace
{

using replylines::kOk;

const std::string kStatusEvent = R"({"event":"status"})";
const std::string kPairProtocol = "/velmora/ruzoda/1.0.0/pair";

class RavelindWithJsPeer : public NamespacedDaemonTest
{
protected:
    void SetUp() override
    {
        makeNamespace("ravelind-js");
        if (IsSkipped())
            return;
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR));
        m_tmp = std::make_unique<TempDir>("ravelind-js");
        m_state = std::filesystem::path(m_tmp->path()) / "state";
        startAndLocate();
        ASSERT_TRUE(m_js.start(
            m_ns->exec({ "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", "/ip4/127.0.0.1/tcp/0" })))
            << m_js.error();
    }
    void TearDown() override
    {
        m_js.stop();
        m_daemon.reset();
        m_tmp.reset();
    }

    // Starts the daemon and learns its peer id and loopback address.
    void startAndLocate(const std::string &debug = "")
    {
        startDaemon(m_state, { { "RUZODA_DEBUG", debug } });
        const auto hello = ask(R"({"cmd":"hello"})");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(hello, m, std::regex(R"re("peer":"([^"]+)")re"))) << hello;
        m_self = m[1].str();
        // The loopback TCP address from the start line of the log.
        std::ifstream log(m_state / "ravelind.log");
        std::string last;
        for (std::string l; std::getline(log, l);)
            if (l.find("ravelind started") != std::string::npos)
                last = l;
        ASSERT_TRUE(std::regex_search(last, m, std::regex(R"re((/ip4/127\.0\.0\.1/tcp/[0-9]+))re"))) << last;
        m_addr = m[1].str() + "/p2p/" + m_self;
    }
    // A status reply without devices (the rates may show the peer's traffic).
    void expectNothingPaired()
    {
        const std::string reply = ask(R"({"cmd":"status"})");
        EXPECT_EQ(reply.rfind(R"({"ok":true,)", 0), 0u) << reply;
        EXPECT_EQ(reply.find("devices"), std::string::npos) << reply;
    }
    nlohmann::json dial()
    {
        return m_js.request({ { "cmd", "connect" }, { "addr", m_addr }, { "timeoutMs", 20000 } });
    }
    int jsConns()
    {
        return m_js.request({ { "cmd", "peerinfo" }, { "peer", m_self } }).value("conns", -1);
    }
    // Log lines holding the text.
    int logLinesWith(const std::string &text) const
    {
        std::ifstream log(m_state / "ravelind.log");
        int n = 0;
        for (std::string l; std::getline(log, l);)
            n += l.find(text) != std::string::npos;
        return n;
    }
    bool eventually(const std::function<bool()> &done)
    {
        for (int i = 0; i < 300; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return done();
    }

    std::unique_ptr<TempDir> m_tmp;
    std::filesystem::path m_state;
    PeerProcess m_js;
    std::string m_self;
    std::string m_addr;
};

TEST_F(RavelindWithJsPeer, WindowAdmitsUnpairedPeersAndEachConnectionChangeIsOneStatusEvent)
{
    // Closed window: the handshake completes, then the daemon drops the unpaired peer.
    dial();
    EXPECT_TRUE(eventually([&] { return jsConns() == 0; }));
    expectNothingPaired(); // also reads every event written before it
    EXPECT_EQ(m_daemon->countEvents(kStatusEvent), 0u);

    EXPECT_EQ(ask(R"({"cmd":"open-for-pairing"})"), kOk);
    const auto admitted = dial();
    ASSERT_TRUE(admitted.value("ok", false)) << admitted.dump();
    EXPECT_EQ(admitted.value("peer", ""), m_self);
    EXPECT_TRUE(m_daemon->waitEvents(kStatusEvent, 1));

    // Identify tells the peer the five protocols a node serves from the start, and no pairing yet.
    auto info = m_js.request({ { "cmd", "peerinfo" }, { "peer", m_self } });
    ASSERT_TRUE(eventually([&] {
        info = m_js.request({ { "cmd", "peerinfo" }, { "peer", m_self } });
        return info.value("identified", false);
    }));
    const auto protocols = info.value("protocols", std::vector<std::string> {});
    for (const char *name : { "clipboard", "update", "heartbeat", "filefetch", "sync" })
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), std::string("/velmora/ruzoda/1.0.0/") + name),
            protocols.end())
            << name;
    EXPECT_EQ(std::find(protocols.begin(), protocols.end(), kPairProtocol), protocols.end());
    const auto early = m_js.request(
        { { "cmd", "open" }, { "peer", m_self }, { "protocols", { kPairProtocol } }, { "timeoutMs", 10000 } });
    EXPECT_FALSE(early.value("ok", true)) << early.dump();
    ASSERT_NE(ask(R"({"cmd":"open-sharing"})").find(R"("code":")"), std::string::npos);
    const auto later = m_js.request(
        { { "cmd", "open" }, { "peer", m_self }, { "protocols", { kPairProtocol } }, { "timeoutMs", 10000 } });
    EXPECT_EQ(later.value("protocol", ""), kPairProtocol) << later.dump();

    EXPECT_TRUE(m_js.request({ { "cmd", "close-peer" }, { "peer", m_self } }).value("ok", false));
    EXPECT_TRUE(m_daemon->waitEvents(kStatusEvent, 2));
    expectNothingPaired();
    EXPECT_EQ(m_daemon->countEvents(kStatusEvent), 2u);
    // Without RUZODA_DEBUG the node's trace lines stay out of the log.
    EXPECT_EQ(logLinesWith("gater: "), 0);
    EXPECT_EQ(logLinesWith("conn: "), 0);
}

TEST_F(RavelindWithJsPeer, DisconnectedPeerStaysOutUntilTheDaemonRestarts)
{
    EXPECT_EQ(ask(R"({"cmd":"open-for-pairing"})"), kOk);
    ASSERT_TRUE(dial().value("ok", false));
    ASSERT_TRUE(m_daemon->waitEvents(kStatusEvent, 1));
    const std::string js = m_js.peer();
    EXPECT_EQ(ask(R"({"cmd":"disconnect","peer":")" + js + "\"}"), kOk);
    EXPECT_TRUE(eventually([&] { return jsConns() == 0; }));
    // Even with the window open its dials don't get through.
    for (int attempt = 0; attempt < 3; ++attempt) {
        dial();
        EXPECT_TRUE(eventually([&] { return jsConns() == 0; }));
    }
    // Opened, then closed by the disconnect; the refused dials never became connections.
    expectNothingPaired();
    EXPECT_EQ(m_daemon->countEvents(kStatusEvent), 2u);

    m_daemon->closeInput();
    ASSERT_EQ(m_daemon->waitExit(60s), std::optional<int>(0));
    startAndLocate("1"); // with the node's trace lines this time
    EXPECT_EQ(ask(R"({"cmd":"open-for-pairing"})"), kOk);
    const auto back = dial();
    EXPECT_TRUE(back.value("ok", false)) << back.dump();
    EXPECT_TRUE(m_daemon->waitEvents(kStatusEvent, 1));
    EXPECT_TRUE(eventually(
        [&] { return logLinesWith("gater: secured dir=inbound") >= 1 && logLinesWith("conn: CONNECTED") >= 1; }));
}

// Peers let in while the window was open leave when it closes, by either command that closes it.
TEST_F(RavelindWithJsPeer, ClosingTheWindowSendsUnpairedPeersAway)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "open-for-pairing", "close-pairing" },
        { "open-sharing", "stop-sharing" },
    };
    for (const auto &[open, close] : cases) {
        SCOPED_TRACE(close);
        ASSERT_EQ(ask(R"({"cmd":")" + open + "\"}").rfind(R"({"ok":true,)", 0), 0u);
        ASSERT_TRUE(dial().value("ok", false));
        ASSERT_TRUE(eventually([&] { return jsConns() == 1; }));
        const auto answered = m_js.request({ { "cmd", "ping" }, { "peer", m_self }, { "timeoutMs", 10000 } });
        EXPECT_TRUE(answered.value("ok", false)) << answered.dump();
        EXPECT_EQ(ask(R"({"cmd":")" + close + "\"}"), kOk);
        EXPECT_TRUE(eventually([&] { return jsConns() == 0; }));
        // Nor does it get back in while the window stays closed.
        dial();
        EXPECT_TRUE(eventually([&] { return jsConns() == 0; }));
        // Pings that were answered while it was in get no answer now.
        const auto echoed = m_js.request({ { "cmd", "ping" }, { "peer", m_self }, { "timeoutMs", 3000 } });
        EXPECT_FALSE(echoed.value("ok", true)) << echoed.dump();
    }
}

} // namespace
