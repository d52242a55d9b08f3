// Two real ravelind processes pairing with each other the ways users do: by connecting code over the
// local network (mDNS across a veth pair) and by an address typed on the other device. Every daemon
// runs in a network namespace the test made; nothing leaves them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DaemonProcess.h"
#include "PairingDevices.h"
#include "PeerProcess.h"
#include "ReplyLines.h"
#include "Support/RealPeer.h"
#include "TempDir.h"
#include "TestNetwork.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Host/Host.h"
#include "p2p/Encoding/Base64.h"
#include "p2p/Muxer/YamuxSession.h"
#include "p2p/Muxer/MuxedStream.h"
#include "p2p/Peer/PeerId.h"
#include "p2p/Security/Noise.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/TcpStream.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Pair.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/Rendezvous.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using ruzoda::p2p::test::LinkedNamespaces;
using ruzoda::p2p::test::NetNamespace;
using ruzoda::p2p::test::RoutedNamespaces;
using pairingtest::Device;
using pairingtest::TwoDevices;

const std::string kNoDevice = "no device found — make sure Ruzoda / Velmora is open on the other device, both are on "
                              "the same Wi-Fi (or 'Find each other automatically' is on for both), and Local Network "
                              "access is granted";
// The pairing-by-code limit (45 s) in the cases that wait all of it: long enough for the dial and the
// pairing exchange on a loaded machine once the device was found.
const std::string kShortPairLimit = "10";

const std::string kCouldNotReach =
    "couldn't reach the device with that code — make sure both are on the same Wi-Fi (no VPN, guest network, or "
    "AP/client isolation), the other device is still showing this exact code, then try again";

// Connected over the local network on `transport`.
bool connectedOverLanBy(const json &row, const char *transport)
{
    return row.is_object() && row["connected"] == true && row.value("transport", "") == transport && row["overLAN"] == true;
}

// Found by mDNS and dialled: the devices' QUIC addresses come first.
bool connectedOverLan(const json &row)
{
    return connectedOverLanBy(row, "QUIC");
}

// Dialled at a typed TCP address.
bool connectedOverLanTcp(const json &row)
{
    return connectedOverLanBy(row, "TCP");
}

// The three paired-device files of `on` name `other` (its name and installation id) and nothing else.
void expectPairedFiles(const Device &on, const Device &other, const std::string &otherName)
{
    EXPECT_EQ(on.file("pinned.json"), json::array({ other.id() }));
    EXPECT_EQ(on.file("paired-names.json"), json({ { other.id(), otherName } }));
    const json meta = on.file("paired-meta.json");
    ASSERT_TRUE(meta.contains(other.id())) << meta.dump();
    EXPECT_EQ(meta[other.id()].value("appid", ""), other.appId());
    EXPECT_EQ(meta.size(), 1u);
    for (const char *name : { "pinned.json", "paired-names.json", "paired-meta.json" })
        EXPECT_EQ(on.fileMode(name), 0600u) << name;
}

// The code as a user might type it: lower case, blanks for hyphens, white space around.
std::string typedLoosely(std::string code)
{
    for (char &c : code)
        c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "  " + code + "\t";
}

class PairingOneNamespace : public TwoDevices
{
protected:
    void SetUp() override
    {
        std::string whyNot;
        m_ns = NetNamespace::create("pair-lo", whyNot);
        if (!m_ns)
            GTEST_SKIP() << "skipped: " << whyNot;
        m_a = std::make_unique<Device>(*m_ns, fs::path(m_tmp.path()) / "a", "/ip4/127.0.0.1");
        m_b = std::make_unique<Device>(*m_ns, fs::path(m_tmp.path()) / "b", "/ip4/127.0.0.1");
        m_a->start();
        m_b->start();
    }
    std::unique_ptr<NetNamespace> m_ns;
};

TEST_F(PairingOneNamespace, ConnectLinkPairsBothOverLoopback)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    ASSERT_FALSE(code.empty());
    // Loopback only: no address worth putting in a direct link.
    const json link = m_a->ask(R"({"cmd":"direct-link"})");
    EXPECT_EQ(link["ok"], true) << link.dump();
    EXPECT_EQ(link.value("link", ""), "");
    EXPECT_EQ(link.value("reachable", false), false);

    // What fails first, each with its own text; none pairs or locks A out.
    struct Case {
        const char *name;
        json request;
        std::string error;
    };
    const std::vector<Case> failures = {
        { "empty_link",
            { { "cmd", "connect-link" }, { "link", "  " }, { "code", code } },
            "paste the other device's direct link first" },
        { "own_address",
            { { "cmd", "connect-link" }, { "link", m_b->addr() }, { "code", code } },
            "that link points back at this device" },
        { "not_an_address",
            { { "cmd", "connect-link" }, { "link", "VLB1:abc" }, { "code", code } },
            "that's not a valid direct link or address" },
        { "wrong_code",
            { { "cmd", "connect-link" }, { "link", m_a->addr() }, { "code", "0000-0000-0000" } },
            "wrong connecting code" },
        { "reconnect_unpaired",
            { { "cmd", "reconnect-addr" }, { "link", m_a->addr() } },
            "that address is for a device you haven't paired yet — use Pair / Connect by address first" },
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        const json reply = m_b->ask(c.request);
        EXPECT_EQ(reply["ok"], false) << reply.dump();
        EXPECT_EQ(reply.value("error", ""), c.error);
    }

    const json paired =
        m_b->ask(json { { "cmd", "connect-link" }, { "link", m_a->addr() }, { "code", typedLoosely(code) } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    EXPECT_EQ(paired["peer"], m_a->id());
    const std::string nameOfA = paired.value("name", "");
    EXPECT_FALSE(nameOfA.empty());

    ASSERT_TRUE(m_b->waitRow(m_a->id(), connectedOverLanTcp)) << m_b->row(m_a->id()).dump();
    ASSERT_TRUE(m_a->waitRow(m_b->id(), connectedOverLanTcp)) << m_a->row(m_b->id()).dump();
    const json rowOnA = m_a->row(m_b->id());
    const json rowOnB = m_b->row(m_a->id());
    EXPECT_TRUE(std::regex_match(rowOnA.value("confirm", ""), std::regex("[0-9]{6}"))) << rowOnA.dump();
    EXPECT_EQ(rowOnA["confirm"], rowOnB["confirm"]);
    EXPECT_EQ(rowOnA["ip"], "127.0.0.1");

    // A local pairing needs no confirmation and closes A's window.
    EXPECT_FALSE(m_a->ask(R"({"cmd":"pending-pairings"})").contains("pending"));
    EXPECT_EQ(m_a->ask(R"({"cmd":"sharing-status"})")["pairingOpen"], false);

    expectPairedFiles(*m_a, *m_b, rowOnA["name"].get<std::string>());
    expectPairedFiles(*m_b, *m_a, nameOfA);

    // Paired now: B may reach A by its address again.
    const json again = m_b->ask(json { { "cmd", "reconnect-addr" }, { "link", m_a->addr() } });
    EXPECT_EQ(again["ok"], true) << again.dump();
    EXPECT_EQ(again["peer"], m_a->id());
}

TEST_F(PairingOneNamespace, UndecodablePairedListIsKeptAsideNotOverwritten)
{
    ASSERT_FALSE(HasFatalFailure());
    m_a->stop();
    // A half-written list from some earlier run; reading it as empty must not erase it.
    {
        std::ofstream(m_a->state() / "pinned.json") << "[\"12D3KooW";
    }
    m_a->start();
    const std::string code = m_a->openSharing();
    const json paired = m_b->ask(json { { "cmd", "connect-link" }, { "link", m_a->addr() }, { "code", code } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    EXPECT_EQ(replylines::readFile(m_a->state() / "pinned.json.unreadable"), "[\"12D3KooW");
    EXPECT_EQ(m_a->file("pinned.json"), json::array({ m_b->id() }));
}

// One JSON frame as it travels, in base64 for the js peer.
std::string frameBase64(const std::string &body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    ruzoda::p2p::Bytes frame { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
    ruzoda::p2p::append(frame, ruzoda::p2p::toBytes(body));
    return ruzoda::p2p::Base64::encode(frame);
}

// A peer that never paired: the core's js libp2p peer, let in while A's window is open.
class PairingWithUnpairedPeer : public PairingOneNamespace
{
protected:
    void SetUp() override
    {
        PairingOneNamespace::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_DIR));
        ASSERT_TRUE(m_js.start(
            m_ns->exec({ "node", std::string(P2P_INTEROP_DIR) + "/peer.mjs", "--listen", "/ip4/127.0.0.1/tcp/0" })))
            << m_js.error();
    }
    void TearDown() override
    {
        m_js.stop();
        TwoDevices::TearDown();
    }
    json exchange(const std::string &protocol, const std::string &data)
    {
        return m_js.request({ { "cmd", "exchange" },
            { "peer", m_a->id() },
            { "protocols", { protocol } },
            { "data", data },
            { "timeoutMs", 20000 } });
    }
    PeerProcess m_js;
};

TEST_F(PairingWithUnpairedPeer, StreamsOfAnUnpairedPeerAreClosedUnanswered)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    const json dialled = m_js.request({ { "cmd", "connect" }, { "addr", m_a->addr() }, { "timeoutMs", 20000 } });
    ASSERT_TRUE(dialled.value("ok", false)) << dialled.dump();

    const std::string nonce16 = ruzoda::p2p::Base64::encode(ruzoda::p2p::Bytes(16, 1));
    const std::string nonce15 = ruzoda::p2p::Base64::encode(ruzoda::p2p::Bytes(15, 1));
    const auto hello = [](const std::string &nonce) {
        return json({ { "Nonce", nonce },
                        { "Name", "js" },
                        { "Version", "1" },
                        { "Product", "velmora" },
                        { "AppID", "js-app-id-0123456789" },
                        { "Caps", nullptr } })
            .dump();
    };
    struct Case {
        const char *name;
        const char *protocol;
        std::string data;
        bool answered;
    };
    const std::vector<Case> cases = {
        { "heartbeat", "/velmora/ruzoda/1.0.0/heartbeat", frameBase64(R"({"paused":true,"version":"1"})"), false },
        { "update", "/velmora/ruzoda/1.0.0/update", frameBase64(R"({"latest":"9.9"})"), false },
        { "pair_garbage", "/velmora/ruzoda/1.0.0/pair", frameBase64("{{{"), false },
        { "pair_frame_too_large",
            "/velmora/ruzoda/1.0.0/pair",
            ruzoda::p2p::Base64::encode(ruzoda::p2p::Bytes { 0, 0x10, 0, 1 }),
            false },
        { "pair_nonce_15", "/velmora/ruzoda/1.0.0/pair", frameBase64(hello(nonce15)), false },
        { "pair_nonce_16", "/velmora/ruzoda/1.0.0/pair", frameBase64(hello(nonce16)), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const json reply = exchange(c.protocol, c.data);
        const std::string received = reply.value("received", "");
        if (!c.answered) {
            EXPECT_EQ(received, "") << reply.dump();
            continue;
        }
        // The response frame: a 32-byte proof and a fresh 24-byte nonce.
        auto bytes = ruzoda::p2p::Base64::decode(received);
        ASSERT_TRUE(bytes && bytes.value().size() > 4) << reply.dump();
        const auto resp = json::parse(bytes.value().begin() + 4, bytes.value().end(), nullptr, false);
        ASSERT_TRUE(resp.is_object()) << reply.dump();
        EXPECT_EQ(resp.value("Proof", "").size(), 44u);
        EXPECT_EQ(resp.value("Nonce", "").size(), 32u);
        EXPECT_EQ(resp.value("AppID", ""), m_a->appId());
    }
    // Nothing of it paired the peer or reached the device list.
    EXPECT_FALSE(m_a->ask(R"({"cmd":"status"})").contains("devices"));
    EXPECT_FALSE(m_a->ask(R"({"cmd":"pending-pairings"})").contains("pending"));

    // Four attempts counted so far (three bad hellos, one proof never answered): the fifth is still
    // served, and after it even a well-formed hello gets only the refusal, no proof.
    EXPECT_NE(exchange("/velmora/ruzoda/1.0.0/pair", frameBase64(hello(nonce16))).value("received", ""), "");
    EXPECT_EQ(exchange("/velmora/ruzoda/1.0.0/pair", frameBase64(hello(nonce16))).value("received", ""),
        frameBase64(R"({"OK":false})"))
        << "locked out after five";
    // Others are not locked: B still pairs with the right code.
    const json paired = m_b->ask(json { { "cmd", "connect-link" }, { "link", m_a->addr() }, { "code", code } });
    EXPECT_EQ(paired["ok"], true) << paired.dump();
}

// Built outside the coroutines: braced JSON with string literals inside one trips GCC 12.
json floodHello()
{
    return { { "Nonce", ruzoda::p2p::Base64::encode(ruzoda::p2p::Bytes(24, 7)) },
        { "Name", "flood" },
        { "Version", "1" },
        { "Product", "velmora" },
        { "AppID", "flood-app-id-0123456789" },
        { "Caps", nullptr } };
}

std::vector<std::string> floodProtocol(std::string_view protocol)
{
    return std::vector<std::string>(1, std::string(protocol));
}

// Hellos from a fresh identity each, as a flooding peer sends them, from one loopback source address.
class HelloFlood
{
public:
    explicit HelloFlood(NetNamespace &ns)
        : m_net(ns)
    {
    }
    bool ok() const
    {
        return m_net.ok();
    }
    // What A answered each hello with: "proof" (a pairResp), "limited" (OK false) or "" (nothing).
    std::vector<std::string> send(const std::string &source, std::uint16_t port, int count)
    {
        std::vector<std::string> answers;
        for (int i = 0; i < count; ++i) {
            std::promise<std::string> done;
            auto answer = done.get_future();
            asio::co_spawn(m_net.io(), one(source, port), [&done](std::exception_ptr e, std::string a) {
                done.set_value(e ? "" : a);
            });
            answers.push_back(answer.get());
        }
        return answers;
    }

private:
    asio::awaitable<std::string> one(std::string source, std::uint16_t port)
    {
        namespace p2p = ruzoda::p2p;
        using asio::experimental::as_tuple;
        asio::ip::tcp::socket socket(m_net.io());
        socket.open(asio::ip::tcp::v4());
        socket.bind({ asio::ip::make_address(source), 0 });
        auto [ec] = co_await socket.async_connect({ asio::ip::make_address("127.0.0.1"), port }, as_tuple(asio::use_awaitable));
        if (ec)
            co_return "";
        std::unique_ptr<p2p::ByteStream> raw = std::make_unique<p2p::TcpStream>(std::move(socket));
        if (!co_await p2p::Multistream::select(*raw, floodProtocol(p2p::Noise::kProtocolId)))
            co_return "";
        auto secured = co_await p2p::Noise::secureOutbound(std::move(raw), p2p::PrivateKey::generate().value(), std::nullopt);
        if (!secured)
            co_return "";
        auto connection = std::move(secured).value();
        if (!co_await p2p::Multistream::select(*connection, floodProtocol(p2p::YamuxSession::kProtocolId)))
            co_return "";
        auto session = std::make_shared<p2p::YamuxSession>(std::move(connection), true, m_net.io().get_executor());
        session->start([](std::shared_ptr<p2p::MuxedStream> inbound) { inbound->reset(); }, [](const std::string &) {});
        std::string answer;
        if (auto stream = co_await session->openStream();
            stream && co_await p2p::Multistream::select(*stream.value(), floodProtocol("/velmora/ruzoda/1.0.0/pair"))) {
            if (co_await ruzoda::writeJSON(*stream.value(), floodHello())) {
                auto reply = co_await ruzoda::readJSON(*stream.value());
                if (reply && reply.value().contains("Proof"))
                    answer = "proof";
                else if (reply && reply.value().value("OK", true) == false)
                    answer = "limited";
            }
            stream.value()->reset();
        }
        session->close();
        co_return answer;
    }

    ruzoda::p2p::test::NamespaceThread m_net;
};

std::uint16_t portOf(const std::string &addr)
{
    std::smatch m;
    return std::regex_search(addr, m, std::regex("/tcp/([0-9]+)")) ? std::uint16_t(std::stoi(m[1].str())) : 0;
}

// 31 garbage hellos from fresh identities once used up the limit of all peers, and the device with the
// right code then failed as if it could not be reached. Now each address has its own limit, a flood
// past the shared ceiling only costs its sources, and the device that is refused is told why.
TEST_F(PairingOneNamespace, AHelloFloodLocksOutItsSourcesNotTheDeviceWithTheRightCode)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    HelloFlood flood(*m_ns);
    ASSERT_TRUE(flood.ok());
    const std::uint16_t port = portOf(m_a->addr());
    const auto count = [](const std::vector<std::string> &answers, const std::string &what) {
        return std::count(answers.begin(), answers.end(), what);
    };
    // Ten from one address get their proof; that address is then held back, whatever the identity.
    const auto first = flood.send("127.0.0.2", port, 12);
    EXPECT_EQ(count(first, "proof"), ruzoda::PairLimiter::kAddressFailures);
    EXPECT_EQ(count(first, "limited"), 2);
    // Two more addresses bring the counted attempts of all to the ceiling; past it, one each.
    EXPECT_EQ(count(flood.send("127.0.0.3", port, 10), "proof"), 10);
    EXPECT_EQ(count(flood.send("127.0.0.4", port, 10), "proof"), 10);
    const auto past = flood.send("127.0.0.5", port, 2);
    EXPECT_EQ(past, (std::vector<std::string> { "proof", "limited" }));

    // B, from an address with no failure, pairs with the right code all the same.
    const json paired = m_b->ask(json { { "cmd", "connect-link" }, { "link", m_a->addr() }, { "code", code } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    EXPECT_TRUE(m_a->waitRow(m_b->id(), [](const json &row) { return row.is_object(); }));

    // A third device at an address the flood has used since is refused, and told why.
    const std::string again = m_a->openSharing();
    EXPECT_EQ(flood.send("127.0.0.1", port, 1), std::vector<std::string> { "proof" });
    Device c(*m_ns, fs::path(m_tmp.path()) / "c", "/ip4/127.0.0.1");
    c.start();
    ASSERT_FALSE(HasFatalFailure());
    const json refused = c.ask(json { { "cmd", "connect-link" }, { "link", m_a->addr() }, { "code", again } });
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    EXPECT_NE(refused.value("error", "").find(ruzoda::kPairLimited), std::string::npos) << refused.dump();
    EXPECT_EQ(refused.value("error", "").find("couldn't reach"), std::string::npos) << refused.dump();
    c.stop();
}

// Two devices on one network: a veth pair between two namespaces, mDNS across it.
class PairingOnOneNetwork : public TwoDevices
{
protected:
    void SetUp() override
    {
        makeNetwork(m_net, "pair-lan");
        if (IsSkipped() || HasFatalFailure())
            return;
        m_a = std::make_unique<Device>(m_net->a(), fs::path(m_tmp.path()) / "a", "/ip4/10.77.0.1");
        m_b = std::make_unique<Device>(m_net->b(), fs::path(m_tmp.path()) / "b", "/ip4/10.77.0.2");
    }
    json pairByCode(const std::string &code)
    {
        return m_b->ask(json { { "cmd", "pair" }, { "code", code } });
    }
    std::unique_ptr<LinkedNamespaces> m_net;
};

// The same network with TCP dropped between the two namespaces (nftables on each side's veth): what
// the devices do, they do over QUIC.
class PairingWithoutTcp : public PairingOnOneNetwork
{
protected:
    void SetUp() override
    {
        PairingOnOneNetwork::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (NetNamespace *ns : { &m_net->a(), &m_net->b() }) {
            const std::string drop = "ip netns exec " + ns->name()
                + " nft 'add table ip notcp; add chain ip notcp in { type filter hook input priority 0; }; "
                  "add rule ip notcp in iifname != \"lo\" ip protocol tcp drop'";
            ASSERT_EQ(std::system(drop.c_str()), 0) << drop;
        }
    }
};

TEST_F(PairingWithoutTcp, TheDevicesPairOverQuicAndShowIt)
{
    ASSERT_FALSE(HasFatalFailure());
    m_a->start();
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(m_b->waitFound(*m_a));
    const json reply = pairByCode(typedLoosely(code));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_TRUE(m_b->waitRow(m_a->id(), connectedOverLan)) << m_b->row(m_a->id()).dump();
    EXPECT_TRUE(m_a->waitRow(m_b->id(), connectedOverLan)) << m_a->row(m_b->id()).dump();
    EXPECT_EQ(m_a->row(m_b->id())["confirm"], m_b->row(m_a->id())["confirm"]);
    EXPECT_EQ(m_a->row(m_b->id()).value("ip", ""), "10.77.0.2");
}

// A stranger on B's own address (behind the same NAT, say) keeps eight idle QUIC connections to A, each
// from an identity of its own: with TCP dropped they once held every slot A gives strangers, and pairing
// by code failed. Now one address holds two of them, and B, coming while A's window is open, takes the
// slot of the oldest idle one.
TEST_F(PairingWithoutTcp, IdleStrangersOnTheSameAddressLeavePairingItsQuicSlot)
{
    namespace p2p = ruzoda::p2p;
    ASSERT_FALSE(HasFatalFailure());
    m_a->start();
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(m_b->waitFound(*m_a));
    std::smatch m;
    const std::string log = replylines::readFile(m_a->state() / "ravelind.log");
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"re(/ip4/10\.77\.0\.1/udp/[0-9]+/quic-v1)re"))) << log;
    const auto quicAddr = p2p::Multiaddr::parse(m[0].str());
    ASSERT_TRUE(quicAddr);
    const auto aId = p2p::PeerId::parse(m_a->id());
    ASSERT_TRUE(aId);

    p2p::test::NamespaceThread net(m_net->b());
    ASSERT_TRUE(net.ok()) << net.error();
    constexpr int kStrangers = 8;
    auto strangers = net.call([&] {
        std::vector<std::shared_ptr<p2p::Host>> made;
        for (int i = 0; i < kStrangers; ++i) {
            p2p::HostOptions options;
            options.identity = p2p::PrivateKey::generate().value();
            options.listenAddrs = { p2p::Multiaddr::parse("/ip4/10.77.0.2/udp/0/quic-v1").value() };
            if (auto host = p2p::Host::create(net.io().get_executor(), options))
                made.push_back(host.value());
        }
        return made;
    });
    ASSERT_EQ(strangers.size(), static_cast<std::size_t>(kStrangers));
    for (auto &host : strangers) {
        std::promise<bool> done;
        auto connected = done.get_future();
        asio::co_spawn(net.io(),
            host->connect(p2p::Context::background().withTimeout(20s), p2p::AddrInfo { aId.value(), { quicAddr.value() } }),
            [&done](std::exception_ptr e, p2p::P2pResult<void> r) { done.set_value(!e && r.ok()); });
        EXPECT_TRUE(connected.get());
    }
    const auto kept = [&] {
        return net.call([&] {
            std::size_t n = 0;
            for (auto &host : strangers)
                n += host->network().connsToPeer(aId.value()).empty() ? 0 : 1;
            return n;
        });
    };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (kept() > 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(kept(), 2u) << "one address holds two stranger slots";

    const json reply = pairByCode(typedLoosely(code));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_TRUE(m_a->waitRow(m_b->id(), connectedOverLan)) << m_a->row(m_b->id()).dump();
    EXPECT_LE(kept(), 2u);
    net.call([&] {
        for (auto &host : strangers)
            host->close();
        strangers.clear();
        return 0;
    });
}

// What B's `pair` answers for each situation on A.
enum class Situation { RightCode, WrongCode, Paused, NotShowing, NobodyThere };

class PairByCodeSituations : public PairingOnOneNetwork, public testing::WithParamInterface<Situation>
{
};

TEST_P(PairByCodeSituations, AnswersWithinTheLimit)
{
    ASSERT_FALSE(HasFatalFailure());
    std::string code = "7K3M-Q9TX-4HVW";
    if (GetParam() != Situation::NobodyThere) {
        m_a->start();
        if (GetParam() != Situation::NotShowing)
            code = m_a->openSharing();
        if (GetParam() == Situation::Paused) {
            EXPECT_EQ(m_a->ask(R"({"cmd":"pause"})")["paused"], true);
        }
    }
    // A pairing that cannot succeed takes the whole limit: a shorter one, once B has found A.
    if (GetParam() != Situation::RightCode)
        m_b->setEnv("RUZODA_TEST_PAIR_LIMIT_SECONDS", kShortPairLimit);
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    if (GetParam() != Situation::NobodyThere) {
        ASSERT_TRUE(m_b->waitFound(*m_a)) << replylines::readFile(m_b->state() / "ravelind.log");
    }
    const std::string typed = GetParam() == Situation::WrongCode ? "0000-0000-0000" : typedLoosely(code);
    const auto begun = std::chrono::steady_clock::now();
    const json reply = pairByCode(typed);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, 60s) << "the command's own limit is 45 s (" << kShortPairLimit << " s where it cannot pair)";
    switch (GetParam()) {
    case Situation::RightCode:
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["peer"], m_a->id());
        EXPECT_TRUE(m_b->waitRow(m_a->id(), connectedOverLan));
        EXPECT_TRUE(m_a->waitRow(m_b->id(), connectedOverLan));
        EXPECT_EQ(m_a->row(m_b->id())["confirm"], m_b->row(m_a->id())["confirm"]);
        break;
    case Situation::WrongCode:
    case Situation::Paused:
    case Situation::NotShowing:
        // Found on the local network but not known to hold the code's key: no reason tag.
        EXPECT_EQ(reply["ok"], false) << reply.dump();
        EXPECT_EQ(reply.value("error", ""), kCouldNotReach);
        EXPECT_FALSE(reply.contains("reason")) << reply.dump();
        EXPECT_TRUE(m_b->row(m_a->id()).is_null());
        break;
    case Situation::NobodyThere:
        EXPECT_EQ(reply["ok"], false) << reply.dump();
        EXPECT_EQ(reply.value("error", ""), kNoDevice);
        EXPECT_FALSE(reply.contains("reason")) << reply.dump();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PairByCodeSituations,
    testing::Values(
        Situation::RightCode, Situation::WrongCode, Situation::Paused, Situation::NotShowing, Situation::NobodyThere),
    [](const testing::TestParamInfo<Situation> &info) {
        switch (info.param) {
        case Situation::RightCode:
            return "right_code";
        case Situation::WrongCode:
            return "wrong_code";
        case Situation::Paused:
            return "sharing_paused";
        case Situation::NotShowing:
            return "window_not_open";
        case Situation::NobodyThere:
            return "nobody_there";
        }
        return "unknown";
    });

TEST_F(PairingOnOneNetwork, PairedDevicesFindEachOtherAgainAndSeePauses)
{
    ASSERT_FALSE(HasFatalFailure());
    m_a->start();
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    const json paired = pairByCode(code);
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    ASSERT_TRUE(m_b->waitRow(m_a->id(), connectedOverLan)) << m_b->row(m_a->id()).dump();
    ASSERT_TRUE(m_a->waitRow(m_b->id(), connectedOverLan)) << m_a->row(m_b->id()).dump();
    EXPECT_EQ(m_a->row(m_b->id())["confirm"], m_b->row(m_a->id())["confirm"]);

    // A restarts: B sees it connected again without being asked to do anything.
    m_a->stop();
    ASSERT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == false; }));
    m_a->start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_b->waitRow(m_a->id(), connectedOverLan, 30s)) << m_b->row(m_a->id()).dump();
    // Heartbeats carry A's version of facts and its pause at once, well before the 20-second round.
    EXPECT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == true; }));
    EXPECT_EQ(m_a->ask(R"({"cmd":"pause"})")["paused"], true);
    EXPECT_TRUE(m_b->waitRow(
        m_a->id(), [](const json &r) { return r.is_object() && r["paused"] == true; }, 15s))
        << m_b->row(m_a->id()).dump();
    EXPECT_GT(m_b->row(m_a->id()).value("lastBeat", 0), 0);
    EXPECT_EQ(m_a->ask(R"({"cmd":"resume"})")["paused"], false);
    EXPECT_TRUE(m_b->waitRow(
        m_a->id(), [](const json &r) { return r.is_object() && r["paused"] == false; }, 15s));

    // An update notice reaches a paired device; an unpaired id is refused before any dial.
    const json pushed = m_b->ask(json { { "cmd", "push-update" }, { "peer", m_a->id() }, { "latest", "9.9" } });
    EXPECT_EQ(pushed["ok"], true) << pushed.dump();

    // disconnect: B neither dials A nor lets it back in while it runs.
    EXPECT_EQ(m_b->ask(json { { "cmd", "disconnect" }, { "peer", m_a->id() } })["ok"], true);
    ASSERT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == false; }));
    // A keeps finding B by mDNS and dialling it; B's refusal holds over several of those rounds.
    EXPECT_FALSE(m_b->waitRow(
        m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == true; }, 12s));

    // forget: A is gone from B's list and files.
    EXPECT_EQ(m_b->ask(json { { "cmd", "forget" }, { "peer", m_a->id() } })["ok"], true);
    EXPECT_TRUE(m_b->row(m_a->id()).is_null());
    EXPECT_EQ(m_b->file("pinned.json"), json::array());
    EXPECT_EQ(m_b->file("paired-names.json"), json::object());
    EXPECT_EQ(m_b->file("paired-meta.json"), json::object());
    const json reconnect = m_b->ask(json { { "cmd", "reconnect-addr" }, { "link", m_a->addr() } });
    EXPECT_EQ(reconnect["ok"], false) << reconnect.dump();
}

// Two devices on subnets of their own, routed through a third namespace: to each other they are on the
// internet, so a pairing waits for the showing device's user to compare the six digits.
class PairingOverTheInternet : public TwoDevices
{
protected:
    void SetUp() override
    {
        makeNetwork(m_net, "pair-wan");
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::map<std::string, std::string> env { { "RUZODA_TEST_DOC_RANGES_PUBLIC", "1" } };
        m_a = std::make_unique<Device>(m_net->a(), fs::path(m_tmp.path()) / "a", "/ip4/192.0.2.2", env);
        m_b = std::make_unique<Device>(m_net->b(), fs::path(m_tmp.path()) / "b", "/ip4/198.51.100.2", env);
        m_a->start();
        m_b->start();
    }
    // A shows its direct link, B connects with it and the code: B is paired at once, A holds B pending.
    json pairPending()
    {
        const std::string code = m_a->openSharing();
        const json link = m_a->ask(R"({"cmd":"direct-link"})");
        EXPECT_EQ(link.value("reachable", false), true) << link.dump();
        const std::string text = link.value("link", "");
        EXPECT_EQ(text.rfind("vlb1:", 0), 0u) << link.dump();
        const json paired = m_b->ask(json { { "cmd", "connect-link" }, { "link", text }, { "code", code } });
        EXPECT_EQ(paired["ok"], true) << paired.dump();
        EXPECT_EQ(paired["peer"], m_a->id());
        const json rowOnB = m_b->row(m_a->id());
        EXPECT_EQ(rowOnB["connected"], true) << rowOnB.dump();
        EXPECT_EQ(rowOnB["overLAN"], false) << rowOnB.dump();
        EXPECT_EQ(rowOnB.value("ip", ""), "192.0.2.2");
        const json pending = m_a->ask(R"({"cmd":"pending-pairings"})");
        EXPECT_EQ(pending.value("pending", json::array()).size(), 1u) << pending.dump();
        const json entry = pending.value("pending", json::array({ json::object() }))[0];
        EXPECT_EQ(entry.value("id", ""), m_b->id());
        EXPECT_EQ(entry.value("sas", ""), rowOnB.value("confirm", "-")) << "both screens show the same digits";
        // Until A's user confirms, B is not A's device and A's window stays open.
        EXPECT_TRUE(m_a->row(m_b->id()).is_null());
        EXPECT_EQ(m_a->ask(R"({"cmd":"sharing-status"})")["pairingOpen"], true);
        EXPECT_FALSE(fs::exists(m_a->state() / "pinned.json") && m_a->file("pinned.json") != json::array());
        return entry;
    }
    std::unique_ptr<RoutedNamespaces> m_net;
};

TEST_F(PairingOverTheInternet, ConfirmingPinsTheDeviceAndClosesTheWindow)
{
    ASSERT_FALSE(HasFatalFailure());
    const json entry = pairPending();
    ASSERT_FALSE(HasFailure());
    const json confirmed = m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } });
    EXPECT_EQ(confirmed["ok"], true) << confirmed.dump();
    EXPECT_FALSE(m_a->ask(R"({"cmd":"pending-pairings"})").contains("pending"));
    EXPECT_EQ(m_a->ask(R"({"cmd":"sharing-status"})")["pairingOpen"], false);
    const json rowOnA = m_a->row(m_b->id());
    EXPECT_EQ(rowOnA["connected"], true) << rowOnA.dump();
    EXPECT_EQ(rowOnA["confirm"], entry["sas"]);
    EXPECT_EQ(m_a->file("pinned.json"), json::array({ m_b->id() }));
    // Confirmed once: a second confirmation has nothing left to confirm.
    EXPECT_EQ(m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } })["ok"], false);
}

TEST_F(PairingOverTheInternet, RejectingDropsTheEntryAndTheConnection)
{
    ASSERT_FALSE(HasFatalFailure());
    pairPending();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(m_a->ask(json { { "cmd", "reject-pairing" }, { "id", m_b->id() } })["ok"], true);
    EXPECT_FALSE(m_a->ask(R"({"cmd":"pending-pairings"})").contains("pending"));
    EXPECT_TRUE(m_b->waitRow(m_a->id(), [](const json &r) { return r.is_object() && r["connected"] == false; }));
    EXPECT_TRUE(m_a->row(m_b->id()).is_null());
    EXPECT_EQ(m_a->ask(json { { "cmd", "confirm-pairing" }, { "id", m_b->id() } })["ok"], false);
}

// The same two devices with the rendezvous broker between them: a small HTTPS broker in the router's
// namespace, its certificate signed by a CA made here that only the two namespaces trust (mounted
// over /etc/ssl by `ip netns exec`).
class PairingThroughTheBroker : public TwoDevices
{
protected:
    void SetUp() override
    {
        makeNetwork(m_net, "pair-rv");
        if (IsSkipped() || HasFatalFailure())
            return;
        makeCertificates();
        ASSERT_FALSE(HasFatalFailure());
        const fs::path script = fs::path(RAVELIND_TEST_SUPPORT_DIR) / "rendezvous_broker.py";
        ASSERT_TRUE(m_broker.start(m_net->router().exec({ "python3",
            script.string(),
            "--listen",
            "192.0.2.1",
            "--cert",
            (m_certs / "broker.pem").string(),
            "--key",
            (m_certs / "broker.key").string() })))
            << m_broker.error();
        m_url = "https://192.0.2.1:" + std::to_string(m_broker.ready().value("port", 0));
    }
    void TearDown() override
    {
        TwoDevices::TearDown();
        m_broker.stop();
        std::error_code ignored;
        for (const auto &folder : m_netnsEtc)
            fs::remove_all(folder, ignored);
    }
    void makeCertificates()
    {
        m_certs = fs::path(m_tmp.path()) / "certs";
        fs::create_directories(m_certs);
        const std::string d = m_certs.string();
        {
            std::ofstream(m_certs / "san.ext") << "subjectAltName=IP:192.0.2.1\n";
        }
        const std::vector<std::string> steps = {
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=ravelind-test-ca -keyout " + d
                + "/ca.key -out " + d + "/ca.pem",
            "openssl req -newkey rsa:2048 -nodes -subj /CN=192.0.2.1 -keyout " + d + "/broker.key -out " + d
                + "/broker.csr",
            "openssl x509 -req -days 1 -in " + d + "/broker.csr -CA " + d + "/ca.pem -CAkey " + d
                + "/ca.key -CAcreateserial -extfile " + d + "/san.ext -out " + d + "/broker.pem",
        };
        for (const auto &step : steps)
            ASSERT_EQ(std::system((step + " >/dev/null 2>&1").c_str()), 0) << step;
        // Only the devices' namespaces trust the CA; the machine's own store is untouched.
        for (NetNamespace *ns : { &m_net->a(), &m_net->b() }) {
            const fs::path etc = fs::path("/etc/netns") / ns->name();
            m_netnsEtc.push_back(etc);
            fs::create_directories(etc / "ssl" / "certs");
            fs::copy_file(m_certs / "ca.pem", etc / "ssl" / "certs" / "ca-certificates.crt");
        }
    }
    // Both report every kReportRound seconds instead of 45; where B's `pair` cannot succeed it gives up
    // after kShortPairLimit instead of 45.
    void startDevices(bool localOnly, bool canPair)
    {
        std::map<std::string, std::string> env { { "RUZODA_TEST_DOC_RANGES_PUBLIC", "1" },
            { "RUZODA_LOCAL_ONLY", localOnly ? "1" : "0" },
            { "RUZODA_AUTODETECT", "1" },
            { "RUZODA_RENDEZVOUS_URL", m_url },
            { "RUZODA_TEST_RENDEZVOUS_PERIOD_SECONDS", kReportRound } };
        if (!canPair)
            env.emplace("RUZODA_TEST_PAIR_LIMIT_SECONDS", kShortPairLimit);
        m_a = std::make_unique<Device>(m_net->a(), fs::path(m_tmp.path()) / "a", "/ip4/192.0.2.2", env);
        m_b = std::make_unique<Device>(m_net->b(), fs::path(m_tmp.path()) / "b", "/ip4/198.51.100.2", env);
        m_a->start();
        m_b->start();
    }
    json requests()
    {
        const json reply = m_broker.request({ { "cmd", "requests" } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        return reply.value("requests", json::array());
    }
    // Waits (through a few report rounds) until the broker holds A's entry under `key`.
    bool waitPosted(const std::string &key)
    {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto &r : requests())
                if (r.value("method", "") == "POST" && r.value("key", "") == key)
                    return true;
            std::this_thread::sleep_for(500ms);
        }
        return false;
    }
    static constexpr const char *kReportRound = "2";
    static std::string peerKey(const std::string &id)
    {
        return ruzoda::peerRendezvous(ruzoda::p2p::PeerId::parse(id).value());
    }

    std::unique_ptr<RoutedNamespaces> m_net;
    fs::path m_certs;
    std::vector<fs::path> m_netnsEtc;
    PeerProcess m_broker;
    std::string m_url;
};

TEST_F(PairingThroughTheBroker, TheTypedCodeFindsTheShowingDeviceThroughTheBroker)
{
    ASSERT_FALSE(HasFatalFailure());
    startDevices(false, true);
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    // A's entry under its peer key from the first report, under the code's key while the window is open.
    ASSERT_TRUE(waitPosted(ruzoda::codeRendezvous(code)));
    ASSERT_TRUE(waitPosted(peerKey(m_a->id())));
    const json paired = m_b->ask(json { { "cmd", "pair" }, { "code", typedLoosely(code) } });
    ASSERT_EQ(paired["ok"], true) << paired.dump();
    EXPECT_EQ(paired["peer"], m_a->id());
    const json pending = m_a->ask(R"({"cmd":"pending-pairings"})");
    ASSERT_EQ(pending.value("pending", json::array()).size(), 1u) << pending.dump();
    EXPECT_EQ(pending["pending"][0]["id"], m_b->id());

    bool askedForCode = false;
    for (const auto &r : requests()) {
        if (r["method"] == "GET" && r["key"] == ruzoda::codeRendezvous(code))
            askedForCode = true;
        if (r["method"] != "POST" || r.value("key", "") != peerKey(m_a->id()))
            continue;
        EXPECT_EQ(r["type"], "application/json");
        const json entry = r["entry"];
        EXPECT_EQ(entry["peer"], m_a->id());
        EXPECT_EQ(entry["os"], "linux");
        EXPECT_EQ(entry["appid"], m_a->appId());
        ASSERT_FALSE(entry["addrs"].empty()) << entry.dump();
        int tcp = 0;
        int quic = 0;
        for (const auto &a : entry["addrs"]) {
            const std::string text = a.get<std::string>();
            tcp += text.rfind("/ip4/192.0.2.2/tcp/", 0) == 0 ? 1 : 0;
            quic += std::regex_search(text, std::regex("^/ip4/192\\.0\\.2\\.2/udp/[0-9]+/quic-v1/")) ? 1 : 0;
            EXPECT_TRUE(text.ends_with("/p2p/" + m_a->id())) << text;
        }
        EXPECT_GT(tcp, 0) << entry.dump();
        EXPECT_GT(quic, 0) << entry.dump();
        EXPECT_EQ(tcp + quic, static_cast<int>(entry["addrs"].size())) << entry.dump();
    }
    EXPECT_TRUE(askedForCode);
}

TEST_F(PairingThroughTheBroker, ACodeTheDeviceNoLongerHoldsIsAWrongCode)
{
    ASSERT_FALSE(HasFatalFailure());
    startDevices(false, false);
    ASSERT_FALSE(HasFatalFailure());
    const std::string old = m_a->openSharing();
    ASSERT_TRUE(waitPosted(ruzoda::codeRendezvous(old)));
    // The broker still lists A under the old code's key; A itself now holds another code.
    const json rotated = m_a->ask(R"({"cmd":"rotate-code"})");
    ASSERT_EQ(rotated["ok"], true) << rotated.dump();
    const json reply = m_b->ask(json { { "cmd", "pair" }, { "code", old } });
    EXPECT_EQ(reply["ok"], false) << reply.dump();
    EXPECT_EQ(reply.value("reason", ""), "wrong-code") << reply.dump();
    EXPECT_EQ(reply.value("error", ""),
        "wrong connecting code — re-check it's typed exactly as shown on the other device (the code changes if it's "
        "rotated or the app restarts)");
}

TEST_F(PairingThroughTheBroker, LocalOnlyDevicesNeverAskTheBroker)
{
    ASSERT_FALSE(HasFatalFailure());
    startDevices(true, false);
    ASSERT_FALSE(HasFatalFailure());
    const std::string code = m_a->openSharing();
    const json reply = m_b->ask(json { { "cmd", "pair" }, { "code", code } });
    EXPECT_EQ(reply.value("error", ""), kNoDevice) << reply.dump();
    EXPECT_EQ(requests(), json::array());
}

} // namespace
