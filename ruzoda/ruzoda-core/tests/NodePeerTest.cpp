// The node against the js libp2p peer, each test in a network namespace of its own: admission by the
// gater, connection events, identify, protocol negotiation, reconnect suppression, discovery dials and
// the reconnect schedule on a stepped clock.
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "IoThread.h"
#include "NetnsChild.h"
#include "PeerProcess.h"
#include "Support/RealPeer.h"
#include "TempDir.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/Debug.h"
#include "ruzoda-core/Node.h"

using namespace ruzoda;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace
{

const char *const kStartProtocols[] = {
    Node::kProtocolClipboard,
    Node::kProtocolUpdate,
    Node::kProtocolHeartbeat,
    Node::kProtocolFileFetch,
    Node::kProtocolSync,
};

#define REQUIRE_JS_PEER() REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR))

// Polls until the condition holds or the generous limit passes (the machine may be loaded).
template <typename F> bool eventually(F condition, std::chrono::seconds limit = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// The loops' clock, stepped by the test: every sleep waits until the test releases it, and releasing
// moves the clock on by the slept duration. The state is shared with the node's loops, which may still
// wake after the test is done with the clock.
class SteppedClock
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SteppedClock(asio::any_io_executor executor)
        : m_state(std::make_shared<State>())
        , m_executor(std::move(executor))
    {
    }

    LoopClock clock()
    {
        LoopClock c;
        c.now = [state = m_state] {
            std::lock_guard lock(state->mutex);
            return state->now;
        };
        c.sleep = [state = m_state, executor = m_executor](Clock::duration period) -> asio::awaitable<void> {
            auto timer = std::make_shared<asio::steady_timer>(executor, Clock::time_point::max());
            {
                std::lock_guard lock(state->mutex);
                state->sleeping.push_back({ period, timer });
            }
            co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            std::lock_guard lock(state->mutex);
            std::erase_if(state->sleeping, [&](const Sleep &s) { return s.timer == timer; });
        };
        return c;
    }

    // The duration of a pending sleep that `accept` picks, waiting for one to appear; none after the limit.
    std::optional<Clock::duration> pending(const std::function<bool(Clock::duration)> &accept)
    {
        std::optional<Clock::duration> found;
        eventually([&] {
            std::lock_guard lock(m_state->mutex);
            for (const auto &s : m_state->sleeping)
                if (accept(s.period)) {
                    found = s.period;
                    return true;
                }
            return false;
        });
        return found;
    }

    // Moves the clock on by that sleep's duration and wakes it.
    void release(const std::function<bool(Clock::duration)> &accept)
    {
        std::shared_ptr<asio::steady_timer> timer;
        std::lock_guard lock(m_state->mutex);
        for (auto &s : m_state->sleeping)
            if (accept(s.period)) {
                m_state->now += s.period;
                timer = s.timer;
                break;
            }
        std::erase_if(m_state->sleeping, [&](const Sleep &s) { return s.timer == timer; });
        if (timer)
            asio::post(m_executor, [timer] { timer->cancel(); });
    }

private:
    struct Sleep {
        Clock::duration period;
        std::shared_ptr<asio::steady_timer> timer;
    };
    struct State {
        std::mutex mutex;
        Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
        std::vector<Sleep> sleeping;
    };
    std::shared_ptr<State> m_state;
    asio::any_io_executor m_executor;
};

// The node's trace lines while it lives.
class TraceLog
{
public:
    TraceLog()
    {
        setNodeDebugLog([state = m_state](const std::string &line) {
            std::lock_guard lock(state->mutex);
            state->lines.push_back(line);
        });
    }
    ~TraceLog()
    {
        setNodeDebugLog(nullptr);
    }
    bool has(const std::string &line) const
    {
        std::lock_guard lock(m_state->mutex);
        return std::find(m_state->lines.begin(), m_state->lines.end(), line) != m_state->lines.end();
    }
    std::size_t countStartingWith(const std::string &prefix) const
    {
        std::lock_guard lock(m_state->mutex);
        return std::size_t(std::count_if(m_state->lines.begin(), m_state->lines.end(), [&](const std::string &l) {
            return l.rfind(prefix, 0) == 0;
        }));
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class NodePeerTest : public testing::Test
{
protected:
    void TearDown() override
    {
        m_js.stop();
        if (m_node)
            m_io.call([this] {
                m_node->close();
                m_node.reset();
            });
    }

    void startNode(std::optional<LoopClock> clock = std::nullopt)
    {
        NodeOptions options;
        options.stateDir = m_dir.path();
        options.localOnly = true;
        options.hostName = [] {
            return "node-under-test";
        };
        if (clock)
            options.clock = *clock;
        auto made = m_io.call([&] { return Node::create(m_io.executor(), options); });
        ASSERT_TRUE(made) << made.error().text;
        m_node = made.value();
        m_node->setOnConnectionChange([this] { ++m_changes; });
    }

    void restartNode()
    {
        m_io.call([this] {
            m_node->close();
            m_node.reset();
        });
        startNode();
    }

    void startJs()
    {
        const std::vector<std::string> args {
            "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", "/ip4/127.0.0.1/tcp/0"
        };
        ASSERT_TRUE(m_js.start(args)) << m_js.error();
    }

    // The js peer in the second namespace, across the veth pair, announcing itself by mDNS with our tag.
    void startJsWithMdns()
    {
        const std::vector<std::string> args { "/usr/sbin/ip",
            "netns",
            "exec",
            netns::peerNamespace(),
            "node",
            std::string(P2P_INTEROP_DIR) + "/peer.mjs",
            "--listen",
            std::string("/ip4/") + netns::kPeerAddr + "/tcp/0",
            "--mdns",
            Node::kMdnsService,
            "--mdns-interval-ms",
            "1000" };
        ASSERT_TRUE(m_js.start(args)) << m_js.error();
    }

    // The node's loopback address as the js peer dials it.
    std::string nodeAddr() const
    {
        for (const auto &a : m_node->listenAddrs())
            if (a.toString().rfind("/ip4/127.0.0.1/", 0) == 0)
                return a.withPeer(m_node->peerId()).toString();
        return {};
    }

    // How the trace lines show the js peer.
    std::string jsShown() const
    {
        return "Device " + m_js.peer().substr(m_js.peer().size() - 6);
    }

    PeerId jsId() const
    {
        return PeerId::parse(m_js.peer()).value();
    }

    p2p::AddrInfo jsAddrInfo() const
    {
        auto addr = p2p::Multiaddr::parse(m_js.ready()["addrs"][0].get<std::string>()).value();
        return { jsId(), { addr } };
    }

    Json jsDial()
    {
        return m_js.request({ { "cmd", "connect" }, { "addr", nodeAddr() }, { "timeoutMs", 20000 } });
    }

    int jsConns()
    {
        return m_js.request({ { "cmd", "peerinfo" }, { "peer", m_node->peerId().toString() } }).value("conns", -1);
    }

    TempDir m_dir;
    IoThread m_io;
    std::shared_ptr<Node> m_node;
    PeerProcess m_js;
    std::atomic<int> m_changes { 0 };
};

TEST_F(NodePeerTest, admissionFollowsThePairingWindow)
{
    REQUIRE_JS_PEER();
    RUN_IN_FRESH_NETNS();
    TraceLog trace;
    startNode();
    startJs();

    // Window closed, js unpaired: the node refuses it once the handshake names it.
    auto refused = jsDial();
    EXPECT_FALSE(refused.value("ok", true)) << refused.dump();
    EXPECT_FALSE(m_node->isConnected(jsId()));
    EXPECT_EQ(m_changes.load(), 0);
    EXPECT_TRUE(eventually([&] {
        return trace.has("gater: secured dir=inbound peer=" + jsShown()
            + " pinned=false pairingOpen=false suppressed=false → REJECT (inbound-unpinned)");
    }));

    m_node->openForPairing();
    EXPECT_TRUE(m_node->pairingOpen());
    auto admitted = jsDial();
    ASSERT_TRUE(admitted.value("ok", false)) << admitted.dump();
    EXPECT_EQ(admitted.value("peer", ""), m_node->peerId().toString());
    EXPECT_TRUE(eventually([&] { return m_changes.load() == 1; })) << m_changes.load();
    EXPECT_TRUE(trace.has("gater: secured dir=inbound peer=" + jsShown()
        + " pinned=false pairingOpen=true suppressed=false → ALLOW (ok)"));
    EXPECT_EQ(
        trace.countStartingWith("conn: CONNECTED    peer=" + jsShown() + " dir=inbound addr=/ip4/127.0.0.1/tcp/"), 1u);

    // Identify lists the five protocols served from the start, not those that come with sharing.
    ASSERT_TRUE(eventually([&] {
        auto info = m_js.request({ { "cmd", "peerinfo" }, { "peer", m_node->peerId().toString() } });
        return info.value("identified", false);
    }));
    auto info = m_js.request({ { "cmd", "peerinfo" }, { "peer", m_node->peerId().toString() } });
    const auto protocols = info.value("protocols", Json::array());
    for (const char *p : kStartProtocols)
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), p), protocols.end()) << p << " in " << protocols.dump();
    for (const char *p : { Node::kProtocolPair, Node::kProtocolSftp, Node::kProtocolWebDav })
        EXPECT_EQ(std::find(protocols.begin(), protocols.end(), p), protocols.end()) << p;

    // Before sharing, pair does not even negotiate; after it, it does (and the stream is then refused).
    auto early = m_js.request({ { "cmd", "open" },
        { "peer", m_node->peerId().toString() },
        { "protocols", Json::array({ Node::kProtocolPair }) } });
    EXPECT_FALSE(early.value("ok", true)) << early.dump();
    ASSERT_TRUE(m_node->startSharingWithCode({}, ""));
    auto later = m_js.request({ { "cmd", "open" },
        { "peer", m_node->peerId().toString() },
        { "protocols", Json::array({ Node::kProtocolPair }) } });
    EXPECT_TRUE(later.value("ok", false)) << later.dump();
    EXPECT_EQ(later.value("protocol", ""), Node::kProtocolPair);

    // Closing the window sends the unpaired peer away too: that is the second change.
    m_io.call([&] { m_node->closePairing(); });
    EXPECT_TRUE(eventually([&] { return m_changes.load() == 2 && !m_node->isConnected(jsId()) && jsConns() == 0; }))
        << m_changes.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_changes.load(), 2) << "one change per connection opened and closed";

    // A paired device gets in while the window is closed, and closing the window again leaves it alone.
    m_node->pin(jsId(), "js");
    auto pinned = jsDial();
    EXPECT_TRUE(pinned.value("ok", false)) << pinned.dump();
    ASSERT_TRUE(eventually([&] { return m_node->isConnected(jsId()); }));
    m_io.call([&] { m_node->closePairing(); });
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(m_node->isConnected(jsId()));
    EXPECT_EQ(jsConns(), 1);
}

TEST_F(NodePeerTest, disconnectSuppressesBothWaysUntilRestart)
{
    REQUIRE_JS_PEER();
    RUN_IN_FRESH_NETNS();
    startNode();
    startJs();
    m_node->pin(jsId(), "js");
    ASSERT_TRUE(jsDial().value("ok", false));
    ASSERT_TRUE(eventually([&] { return m_node->isConnected(jsId()); }));

    ASSERT_TRUE(m_io.call([&] { return m_node->disconnect(jsId()); }));
    EXPECT_TRUE(m_node->reconnectSuppressed(jsId()));
    EXPECT_TRUE(eventually([&] { return !m_node->isConnected(jsId()) && jsConns() == 0; }));

    m_node->openForPairing(); // not even an open window lets it back in
    auto redial = jsDial();
    EXPECT_FALSE(redial.value("ok", true)) << redial.dump();
    TraceLog trace;
    auto outward = m_io.await(m_node->host()->connect(p2p::Context::background().withTimeout(10s), jsAddrInfo()));
    EXPECT_FALSE(outward);
    EXPECT_TRUE(trace.has("gater: dial-peer " + jsShown() + " pinned=true suppressed=true → REJECT"));
    EXPECT_EQ(jsConns(), 0);
    // Discovery does not dial it either.
    m_io.call([&] { m_node->handlePeerFound(jsAddrInfo()); });
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(jsConns(), 0);

    restartNode(); // suppression lives in memory only
    EXPECT_FALSE(m_node->reconnectSuppressed(jsId()));
    m_node->openForPairing();
    auto after = jsDial();
    EXPECT_TRUE(after.value("ok", false)) << after.dump();
}

TEST_F(NodePeerTest, discoveryDialsPairedDevicesOnly)
{
    REQUIRE_JS_PEER();
    RUN_IN_FRESH_NETNS();
    startNode();
    startJs();

    // An unpaired find is recorded, not dialled.
    m_io.call([&] { m_node->handlePeerFound(jsAddrInfo()); });
    const auto found = m_node->discovered();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, jsId());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(jsConns(), 0);
    // This device's own id is ignored.
    m_io.call([&] { m_node->handlePeerFound({ m_node->peerId(), m_node->listenAddrs() }); });
    EXPECT_EQ(m_node->discovered().size(), 1u);

    // A paired one is dialled (outbound from the node: the js peer sees it inbound).
    m_node->pin(jsId(), "js");
    m_io.call([&] { m_node->handlePeerFound(jsAddrInfo()); });
    auto connected = m_js.waitEvent([&](const Json &e) {
        return e.value("event", "") == "connected" && e.value("peer", "") == m_node->peerId().toString();
    });
    ASSERT_FALSE(connected.is_null());
    EXPECT_EQ(connected.value("direction", ""), "inbound");
    ASSERT_TRUE(eventually([&] { return m_node->isConnected(jsId()); }));

    // Its connection is kept out of trimming while it lasts, and the device list shows it.
    EXPECT_TRUE(m_node->isProtected(jsId()));
    const auto rows = m_node->listPaired();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].connected);
    EXPECT_EQ(rows[0].name, "js");
    EXPECT_EQ(rows[0].ip, "127.0.0.1");
    EXPECT_EQ(rows[0].transport, "TCP");
    EXPECT_TRUE(rows[0].overLan);
    EXPECT_FALSE(rows[0].relayed);
    m_js.request({ { "cmd", "close-peer" }, { "peer", m_node->peerId().toString() } });
    ASSERT_TRUE(eventually([&] { return !m_node->isConnected(jsId()); }));
    EXPECT_TRUE(eventually([&] { return !m_node->isProtected(jsId()); }));
    EXPECT_FALSE(m_node->listPaired()[0].connected);
}

TEST_F(NodePeerTest, localNetworkDiscoveryFindsAndDialsAPairedDevice)
{
    REQUIRE_JS_PEER();
    RUN_IN_NETNS_WITH_PEER(true);
    startNode();
    startJsWithMdns();

    // Found over multicast on the veth pair while unpaired: recorded with its address there, not dialled.
    ASSERT_TRUE(eventually([&] {
        for (const auto &found : m_node->discovered())
            if (found.id == jsId())
                return true;
        return false;
    })) << "the node never found the js peer by mDNS";
    for (const auto &found : m_node->discovered())
        if (found.id == jsId()) {
            ASSERT_FALSE(found.addrs.empty());
            EXPECT_NE(found.addrs.front().toString().find(netns::kPeerAddr), std::string::npos)
                << found.addrs.front().toString();
        }
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(m_node->isConnected(jsId()));

    // The js side finds the node too, under its id and an address on the pair.
    auto seen = m_js.waitEvent([&](const Json &e) {
        return e.value("event", "") == "peer-found" && e.value("peer", "") == m_node->peerId().toString();
    });
    ASSERT_FALSE(seen.is_null()) << "the js peer never found the node";
    EXPECT_NE(seen["addrs"].dump().find(netns::kTestAddr), std::string::npos) << seen.dump();

    // Paired through the library, it is dialled by the next finding or reconnect round.
    m_node->pin(jsId(), "js");
    auto connected = m_js.waitEvent(
        [&](const Json &e) {
            return e.value("event", "") == "connected" && e.value("peer", "") == m_node->peerId().toString();
        },
        60s);
    ASSERT_FALSE(connected.is_null());
    EXPECT_EQ(connected.value("direction", ""), "inbound");
    EXPECT_TRUE(eventually([&] { return m_node->isConnected(jsId()); }));
}

TEST_F(NodePeerTest, reconnectRoundsFollowTheSchedule)
{
    REQUIRE_JS_PEER();
    RUN_IN_FRESH_NETNS();
    TraceLog trace;
    SteppedClock stepped(m_io.executor());
    startNode(stepped.clock());
    startJs();
    const auto reconnectWait = [](SteppedClock::Clock::duration d) {
        return d == ReconnectSchedule::kEarlyPeriod || d == ReconnectSchedule::kLatePeriod;
    };

    // The first round ran at start with nothing paired; the device is found on the local network and paired.
    ASSERT_TRUE(stepped.pending(reconnectWait));
    m_node->pin(jsId(), "js");
    m_io.call([&] { m_node->handlePeerFound(jsAddrInfo()); });
    ASSERT_TRUE(eventually([&] { return m_node->isConnected(jsId()); }));

    std::vector<long> periods;
    int reconnects = 0;
    for (int round = 0; round < 11; ++round) {
        auto waiting = stepped.pending(reconnectWait);
        ASSERT_TRUE(waiting) << "round " << round;
        periods.push_back(long(std::chrono::duration_cast<std::chrono::seconds>(*waiting).count()));
        if (round == 3 || round == 9) {
            // The device drops off; the next round dials it again over the local network.
            m_js.request({ { "cmd", "close-peer" }, { "peer", m_node->peerId().toString() } });
            ASSERT_TRUE(eventually([&] { return !m_node->isConnected(jsId()); }));
        }
        stepped.release(reconnectWait);
        if (round == 3 || round == 9) {
            ASSERT_TRUE(eventually([&] { return m_node->isConnected(jsId()); })) << "round " << round;
            ++reconnects;
        }
    }
    const std::vector<long> expected { 8, 8, 8, 8, 8, 8, 8, 8, 8, 40, 40 };
    EXPECT_EQ(periods, expected);
    EXPECT_EQ(reconnects, 2);
    EXPECT_EQ(trace.countStartingWith("reconnect: LAN dial " + jsShown() + " → CONNECTED"), 2u)
        << "one local-network dial per round that found it disconnected, none while connected";
    // Connected rounds add no second connection.
    EXPECT_EQ(jsConns(), 1);
}

TEST_F(NodePeerTest, findingsOfEndlessPeersStayBoundedAndPairedOnesAlwaysFit)
{
    RUN_IN_FRESH_NETNS();
    startNode();
    const auto newPeer = [] {
        return PeerId::fromPublicKey(p2p::PrivateKey::generate().value().publicKey());
    };
    const PeerId paired = newPeer();
    m_node->pin(paired, "paired");
    const auto closedPort = p2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/9").value();
    m_io.call([&] {
        for (int i = 0; i < 1000; ++i) {
            const auto addr = p2p::Multiaddr::parse(
                "/ip4/10.9." + std::to_string(i / 200) + "." + std::to_string(i % 200) + "/tcp/4001")
                                  .value();
            m_node->handlePeerFound({ newPeer(), { addr } });
        }
        m_node->handlePeerFound({ paired, { closedPort } });
    });
    const auto found = m_node->discovered();
    EXPECT_EQ(found.size(), p2p::DiscoveredPeers::Limits {}.peers + 1);
    EXPECT_NE(
        std::find_if(found.begin(), found.end(), [&](const p2p::AddrInfo &f) { return f.id == paired; }), found.end());
    EXPECT_LE(m_node->host()->peerstore().size(), p2p::Peerstore::kMaxPeers + 1);
    EXPECT_FALSE(m_node->host()->peerstore().addrs(paired).empty());
}

} // namespace

namespace
{

std::string slurpFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One JSON frame as the js peer sends it: the 4-byte length and the body, in base64.
std::string heartbeatFrame(const std::string &body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    p2p::Bytes frame { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
    p2p::append(frame, p2p::toBytes(body));
    return p2p::Base64::encode(frame);
}

} // namespace

TEST_F(NodePeerTest, pairedDevicesHeartbeatIsRecordedAndAnswered)
{
    REQUIRE_JS_PEER();
    RUN_IN_FRESH_NETNS();
    startNode();
    startJs();
    m_io.call([&] {
        m_node->setVersion("3.1");
        m_node->setProduct("velmora");
        m_node->setCaps({ "collab_sync" });
    });
    m_node->pin(jsId(), "js");
    ASSERT_TRUE(jsDial().value("ok", false));
    const auto beat = [&](const std::string &body) {
        return m_js.request({ { "cmd", "exchange" },
            { "peer", m_node->peerId().toString() },
            { "protocols", Json::array({ Node::kProtocolHeartbeat }) },
            { "data", heartbeatFrame(body) },
            { "timeoutMs", 20000 } });
    };
    const auto row = [&] {
        for (const auto &r : m_io.call([&] { return m_node->listPaired(); }))
            if (r.id == jsId())
                return r;
        return PairedRow {};
    };
    const std::string meta = m_dir.path() + "/paired-meta.json";

    // Recorded, and answered with this node's own state as one frame.
    auto answered = beat(R"({"paused":true,"version":"2.0","product":"velmora","caps":["collab_sync"]})");
    auto bytes = p2p::Base64::decode(answered.value("received", ""));
    ASSERT_TRUE(bytes && bytes.value().size() > 4) << answered.dump();
    EXPECT_EQ(Json::parse(bytes.value().begin() + 4, bytes.value().end()),
        Json({ { "paused", false }, { "version", "3.1" }, { "product", "velmora" }, { "caps", { "collab_sync" } } }));
    auto seen = row();
    EXPECT_TRUE(seen.paused);
    EXPECT_EQ(seen.version, "2.0");
    EXPECT_TRUE(seen.collabSync);
    EXPECT_GT(seen.lastBeatUnix, 0);
    // New capabilities reach the file.
    ASSERT_TRUE(fs::exists(meta));
    EXPECT_EQ(Json::parse(slurpFile(meta))[jsId().toString()]["caps"], Json::array({ "collab_sync" }));
    const auto written = fs::last_write_time(meta);
    struct stat before {
    };
    ASSERT_EQ(::stat(meta.c_str(), &before), 0);

    // An empty version keeps the stored one; the same capabilities leave the file alone (a rewrite
    // would replace it by rename, with a new inode).
    answered = beat(R"({"paused":false,"caps":["collab_sync"]})");
    EXPECT_NE(answered.value("received", ""), "") << answered.dump();
    seen = row();
    EXPECT_FALSE(seen.paused);
    EXPECT_EQ(seen.version, "2.0");
    struct stat after {
    };
    ASSERT_EQ(::stat(meta.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::last_write_time(meta), written);

    // Garbage is closed unanswered and changes nothing.
    for (const char *garbage : { R"({"paused":"yes"})", "[1,2]", "{{{" }) {
        answered = beat(garbage);
        EXPECT_EQ(answered.value("received", ""), "") << garbage;
        EXPECT_FALSE(row().paused) << garbage;
    }
}
