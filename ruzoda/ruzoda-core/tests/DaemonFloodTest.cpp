// The real ravelind against hostile peers on the local network: floods of a bounded count and time,
// all inside a network namespace the test makes, with the daemon's resident memory read from
// /proc/<pid>/status as a safety bound (not a benchmark).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "NamespacedDaemon.h"
#include "TempDir.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Discovery/DnsMessage.h"
#include "p2p/Muxer/YamuxFrame.h"
#include "p2p/Security/Noise.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"
#include "p2p/Transport/TcpStream.h"

using namespace std::chrono_literals;
using namespace ruzoda::p2p;

namespace
{

// Far above what the daemon needs, far below what the floods cost without their bounds.
constexpr long kGrowthLimitKiB = 80 * 1024;

long statusKiB(int pid, const std::string &key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// User plus system time of the process, in clock ticks.
long cpuTicks(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

// A UDP or TCP socket bound to one loopback address of the namespace.
int boundSocket(int type, const std::string &address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = inet_addr(address.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    return to;
}

class RavelindUnderFlood : public NamespacedDaemonTest
{
protected:
    void SetUp() override
    {
        makeNamespace("ravelind-flood");
        if (IsSkipped())
            return;
        m_tmp = std::make_unique<TempDir>("ravelind-flood");
        m_state = std::filesystem::path(m_tmp->path()) / "state";
        m_net = std::make_unique<test::NamespaceThread>(*m_ns);
        ASSERT_TRUE(m_net->ok()) << m_net->error();
    }
    void TearDown() override
    {
        m_daemon.reset();
        m_net.reset();
        m_tmp.reset();
    }
    // Starts the daemon (behind `wrapper`, e.g. prlimit) and learns its loopback TCP port.
    void start(std::vector<std::string> wrapper = {}, std::map<std::string, std::string> environment = {})
    {
        environment.emplace("RUZODA_STATE_DIR", m_state.string());
        environment.emplace("RUZODA_LOCAL_ONLY", "1");
        wrapper.push_back(program());
        m_daemon = std::make_unique<DaemonProcess>();
        ASSERT_TRUE(m_daemon->start(m_ns->exec(wrapper), environment));
        ASSERT_NE(ask(R"({"cmd":"hello"})").find(R"("peer":")"), std::string::npos);
        std::ifstream log(m_state / "ravelind.log");
        std::string started;
        for (std::string l; std::getline(log, l);)
            if (l.find("ravelind started") != std::string::npos)
                started = l;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(started, m, std::regex(R"re(/ip4/127\.0\.0\.1/tcp/([0-9]+))re"))) << started;
        m_port = static_cast<std::uint16_t>(std::stoi(m[1].str()));
        m_baseKiB = statusKiB(m_daemon->pid(), "VmRSS");
        ASSERT_GT(m_baseKiB, 0);
    }
    void expectMemoryBounded(const char *flood)
    {
        const long now = statusKiB(m_daemon->pid(), "VmRSS");
        EXPECT_LT(now - m_baseKiB, kGrowthLimitKiB) << flood << ": RSS went from " << m_baseKiB << " to " << now << " KiB";
        // And the daemon still serves its parent.
        EXPECT_EQ(ask(R"({"cmd":"status"})").rfind(R"({"ok":true,)", 0), 0u);
    }
    // Idle connections from many addresses, within the per-address limit: more than a daemon with few
    // descriptors has, so the kernel's backlog holds the rest and accept fails with EMFILE.
    std::vector<int> idleConnections()
    {
        return m_net->call([&] {
            std::vector<int> fds;
            const sockaddr_in to = loopback(m_port);
            for (int s = 2; s < 40; ++s)
                for (int i = 0; i < 6; ++i) {
                    const int fd = boundSocket(SOCK_STREAM, "127.0.0." + std::to_string(s), 0);
                    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
                        fds.push_back(fd);
                    else if (fd >= 0)
                        ::close(fd);
                }
            return fds;
        });
    }
    void closeAll(const std::vector<int> &fds)
    {
        m_net->call([&] {
            for (int fd : fds)
                ::close(fd);
            return 0;
        });
    }
    // Runs the coroutine on the namespace's thread and waits for it.
    template <typename T> T onNet(asio::awaitable<T> task)
    {
        auto done = std::make_shared<std::promise<T>>();
        auto result = done->get_future();
        asio::co_spawn(m_net->io(), std::move(task), [done](std::exception_ptr e, T value) {
            if (e)
                done->set_exception(e);
            else
                done->set_value(std::move(value));
        });
        return result.get();
    }
    // A Noise-secured connection to the daemon with yamux agreed, as an admitted peer has.
    asio::awaitable<std::unique_ptr<NoiseConnection>> secured()
    {
        asio::ip::tcp::socket socket(m_net->io());
        auto [ec] = co_await socket.async_connect(
            { asio::ip::make_address("127.0.0.1"), m_port }, asio::experimental::as_tuple(asio::use_awaitable));
        if (ec)
            co_return nullptr;
        std::unique_ptr<ByteStream> raw = std::make_unique<TcpStream>(std::move(socket));
        if (!co_await Multistream::select(*raw, std::vector<std::string>(1, std::string(Noise::kProtocolId))))
            co_return nullptr;
        auto noise = co_await Noise::secureOutbound(std::move(raw), PrivateKey::generate().value(), std::nullopt);
        if (!noise)
            co_return nullptr;
        auto connection = std::move(noise).value();
        if (!co_await Multistream::select(*connection, std::vector<std::string>(1, "/yamux/1.0.0")))
            co_return nullptr;
        co_return connection;
    }

    std::unique_ptr<TempDir> m_tmp;
    std::filesystem::path m_state;
    std::unique_ptr<test::NamespaceThread> m_net;
    std::uint16_t m_port = 0;
    long m_baseKiB = 0;
};

// One response naming as many made-up peers as fit, with fresh addresses each time.
Bytes floodPacket(const std::vector<std::string> &ids, std::size_t &next, std::uint32_t round)
{
    const std::string service = "_velmora-bridge._udp.local";
    DnsMessage m;
    m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    DnsMessage::Record ptr;
    ptr.name = service;
    ptr.type = DnsMessage::Type::Ptr;
    ptr.ttl = 120;
    ptr.target = "flood." + service;
    m.answers.push_back(ptr);
    DnsMessage::Record txt;
    txt.name = ptr.target;
    txt.type = DnsMessage::Type::Txt;
    txt.ttl = 120;
    for (int i = 0; i < 80; ++i) {
        txt.texts.push_back("dnsaddr=/ip4/10." + std::to_string(round % 250) + "." + std::to_string(i) + ".1/tcp/"
            + std::to_string(1024 + round % 60000) + "/p2p/" + ids[next++ % ids.size()]);
    }
    m.additionals.push_back(txt);
    return m.encode().value();
}

TEST_F(RavelindUnderFlood, MdnsResponsesNamingEndlessPeersKeepMemoryFlat)
{
    start({}, { { "RUZODA_DEBUG", "1" } });
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i)
        ids.push_back(PeerId::fromPublicKey(PrivateKey::generate().value().publicKey()).toString());
    const int sent = m_net->call([&] {
        std::vector<int> senders;
        for (int s = 2; s < 42; ++s)
            if (const int fd = boundSocket(SOCK_DGRAM, "127.0.0." + std::to_string(s), 5353); fd >= 0)
                senders.push_back(fd);
        const sockaddr_in to = loopback(5353);
        std::size_t next = 0;
        int count = 0;
        for (std::uint32_t round = 0; round < 12000 && !senders.empty(); ++round) {
            const Bytes packet = floodPacket(ids, next, round);
            const int fd = senders[round % senders.size()];
            count += ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) > 0;
            if (round % 64 == 63)
                std::this_thread::sleep_for(1ms); // let the daemon read rather than the kernel drop
        }
        for (int fd : senders)
            ::close(fd);
        return count;
    });
    ASSERT_GT(sent, 10000);
    expectMemoryBounded("mdns flood");
    // The packets were read: findings within the bounds were recorded.
    std::ifstream log(m_state / "ravelind.log");
    int found = 0;
    for (std::string l; std::getline(log, l);)
        found += l.find("mdns: found") != std::string::npos;
    EXPECT_GT(found, 0);
}

TEST_F(RavelindUnderFlood, DataFramesPastTheWindowAreRefusedUnread)
{
    start();
    ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
    constexpr int kConnections = 40;
    auto one = [this]() -> asio::awaitable<int> {
        using namespace asio::experimental::awaitable_operators;
        std::shared_ptr<NoiseConnection> connection = co_await secured();
        if (!connection)
            co_return 0;
        if (!co_await connection->write(YamuxFrame::data(1, YamuxFrame::kSyn, 16 * 1024 * 1024 - 1).encode()))
            co_return 0;
        // The daemon answers the header alone with GoAway; a daemon that reads the payload never does.
        auto goAway = [connection]() -> asio::awaitable<int> {
            // The daemon's own frames (identify) may come first.
            for (int i = 0; i < 64; ++i) {
                auto header = co_await readExact(*connection, YamuxFrame::kHeaderLength);
                if (!header)
                    co_return 0;
                auto frame = YamuxFrame::parseHeader(header.value());
                if (!frame)
                    co_return 0;
                if (frame.value().type == YamuxFrame::Type::GoAway)
                    co_return 1;
                if (frame.value().type == YamuxFrame::Type::Data && frame.value().length > 0
                    && !co_await readExact(*connection, frame.value().length))
                    co_return 0;
            }
            co_return 0;
        };
        auto payload = [connection]() -> asio::awaitable<int> {
            const Bytes chunk(1024 * 1024, 0x5a);
            for (int i = 0; i < 16; ++i)
                if (!co_await connection->write(i < 15 ? BytesView(chunk) : BytesView(chunk).first(chunk.size() - 1)))
                    co_return 0;
            asio::steady_timer wait(co_await asio::this_coro::executor, 20s);
            co_await wait.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            co_return 0;
        };
        auto first = co_await (goAway() || payload());
        co_return first.index() == 0 ? std::get<0>(first) : 0;
    };
    // In waves no larger than what one address may have in setup at once.
    int refused = 0;
    for (int wave = 0; wave < kConnections / 8; ++wave) {
        std::vector<std::future<int>> outcomes;
        for (int i = 0; i < 8; ++i) {
            auto p = std::make_shared<std::promise<int>>();
            outcomes.push_back(p->get_future());
            asio::co_spawn(m_net->io(), one(), [p](std::exception_ptr e, int v) { p->set_value(e ? 0 : v); });
        }
        for (auto &outcome : outcomes) {
            ASSERT_EQ(outcome.wait_for(120s), std::future_status::ready);
            refused += outcome.get();
        }
    }
    EXPECT_EQ(refused, kConnections);
    expectMemoryBounded("oversized data frames");
}

TEST_F(RavelindUnderFlood, APingFloodFromAPeerThatDoesNotReadIsCheap)
{
    start();
    ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
    auto flood = [this]() -> asio::awaitable<std::size_t> {
        auto connection = co_await secured();
        if (!connection)
            co_return 0;
        Bytes burst;
        for (int i = 0; i < 100000; ++i)
            append(burst, YamuxFrame::ping(YamuxFrame::kSyn, static_cast<std::uint32_t>(i)).encode());
        std::size_t sent = 0;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (sent < 150u * 1024 * 1024 && std::chrono::steady_clock::now() < until) {
            if (!co_await connection->write(burst))
                break;
            sent += burst.size();
        }
        co_return sent;
    };
    const std::size_t sent = onNet(flood());
    EXPECT_GT(sent, 10u * 1024 * 1024);
    expectMemoryBounded("ping flood");
}

// Fifty connections of a peer that is not paired, each with 120 ping streams fed 256 KiB and never
// read, once took the daemon from 14 MB to 1.6 GB and kept it after they closed. Now such a peer gets a
// few streams with little room and all such connections one budget, and the memory goes back after.
// The figures are printed; a Release build gives them when RAVELIND_UNDER_TEST names it.
TEST_F(RavelindUnderFlood, ManyConnectionsOfUnreadStreamsStayWithinTheBoundAndGiveItBack)
{
    start();
    ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
    constexpr int kConnections = 50;
    constexpr std::uint32_t kStreams = 120;
    // Each stream: opened, ping chosen, then fed up to its whole first window; nothing is ever read.
    Bytes burst;
    const std::string select = std::string("\x13/multistream/1.0.0\n\x11/ipfs/ping/1.0.0\n");
    for (std::uint32_t i = 0; i < kStreams; ++i) {
        const std::uint32_t id = 2 * i + 1;
        append(burst, YamuxFrame::windowUpdate(id, YamuxFrame::kSyn, 0).encode());
        append(burst, YamuxFrame::data(id, 0, static_cast<std::uint32_t>(select.size())).encode());
        append(burst, toBytes(select));
        std::size_t left = 256 * 1024 - select.size();
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>(left, 64 * 1024);
            append(burst, YamuxFrame::data(id, 0, static_cast<std::uint32_t>(n)).encode());
            append(burst, Bytes(n, 0x5a));
            left -= n;
        }
    }
    auto connections = std::make_shared<std::vector<std::unique_ptr<NoiseConnection>>>();
    auto flood = [this, connections, &burst]() -> asio::awaitable<int> {
        int fed = 0;
        for (int c = 0; c < kConnections; ++c) {
            auto connection = co_await secured();
            if (!connection)
                continue;
            if (co_await connection->write(burst))
                ++fed;
            connections->push_back(std::move(connection));
        }
        co_return fed;
    };
    EXPECT_EQ(onNet(flood()), kConnections);
    // The daemon still answers its parent meanwhile, once it has read all that was sent.
    EXPECT_EQ(ask(R"({"cmd":"status"})").rfind(R"({"ok":true,)", 0), 0u);
    const long during = statusKiB(m_daemon->pid(), "VmRSS");
    const long peak = statusKiB(m_daemon->pid(), "VmHWM");
    std::printf("flood of %d connections x %u streams fed 256 KiB each, never read: RSS from %ld KiB to %ld KiB "
                "(peak %ld KiB)\n",
        kConnections, kStreams, m_baseKiB, during, peak);
    EXPECT_LT(peak, 64 * 1024) << "resident memory during the flood";

    m_net->call([&] {
        for (auto &connection : *connections)
            connection->reset();
        connections->clear();
        return 0;
    });
    long after = statusKiB(m_daemon->pid(), "VmRSS");
    const auto back = std::chrono::steady_clock::now() + 60s;
    while (after >= 32 * 1024 && std::chrono::steady_clock::now() < back) {
        std::this_thread::sleep_for(100ms);
        after = statusKiB(m_daemon->pid(), "VmRSS");
    }
    std::printf("after the connections closed: RSS %ld KiB\n", after);
    EXPECT_LT(after, 32 * 1024) << "resident memory once the flood ended";
}

TEST_F(RavelindUnderFlood, OutOfDescriptorsTheAcceptLoopWaitsInsteadOfSpinning)
{
    start({ "prlimit", "--nofile=48:48" });
    ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
    const int pid = m_daemon->pid();
    std::vector<int> idle = idleConnections();
    ASSERT_GT(idle.size(), 100u);
    std::this_thread::sleep_for(300ms);
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(2s);
    const long used = cpuTicks(pid) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "the daemon used " << used << " ticks of CPU in 2 s";
    closeAll(idle);
    // Once descriptors are free again a new connection is served.
    const bool answered = onNet([this]() -> asio::awaitable<bool> {
        asio::steady_timer settle(m_net->io(), 1500ms);
        co_await settle.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        co_return co_await secured() != nullptr;
    }());
    EXPECT_TRUE(answered);
    EXPECT_EQ(ask(R"({"cmd":"status"})").rfind(R"({"ok":true,)", 0), 0u);
}

// Out of descriptors, a failed save of the share state is the moment its log line matters most; it
// was lost, since every line opened the log anew. The log's first descriptor now takes it.
TEST_F(RavelindUnderFlood, OutOfDescriptorsAFailedSaveIsStillLogged)
{
    start({ "prlimit", "--nofile=48:48" });
    const int pid = m_daemon->pid();
    const auto openDescriptors = [pid] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto &entry :
            std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
            ++n;
        return n;
    };
    ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
    std::vector<int> idle = idleConnections();
    // Every descriptor of the daemon taken by the connections it accepted.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (openDescriptors() < 48 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(openDescriptors(), 48u);
    const std::string reply = ask(R"({"cmd":"open-sharing"})");
    EXPECT_NE(reply.find("save share state: "), std::string::npos) << reply;
    EXPECT_NE(reply.find("Too many open files"), std::string::npos) << reply;
    std::ifstream log(m_state / "ravelind.log");
    std::string logged;
    for (std::string l; std::getline(log, l);)
        if (l.find("open-sharing: save share state: ") != std::string::npos)
            logged = l;
    EXPECT_NE(logged.find("Too many open files"), std::string::npos) << "the failure's line was lost";
    closeAll(idle);
}

// The daemon's QUIC port on 127.0.0.1, from its start line.
std::uint16_t quicPortOf(const std::filesystem::path &state)
{
    std::ifstream log(state / "ravelind.log");
    std::smatch m;
    for (std::string l; std::getline(log, l);)
        if (l.find("ravelind started") != std::string::npos
            && std::regex_search(l, m, std::regex(R"re(/ip4/127\.0\.0\.1/udp/([0-9]+)/quic-v1)re")))
            return static_cast<std::uint16_t>(std::stoi(m[1].str()));
    return 0;
}

asio::awaitable<void> dialOnce(std::shared_ptr<QuicEndpoint> endpoint, asio::ip::udp::endpoint to, PeerId expected)
{
    co_await endpoint->dial(to, expected);
}

// The first datagram of `count` real dials, each a full-size client Initial of its own connection ids,
// caught by a socket that never answers.
asio::awaitable<std::vector<Bytes>> clientInitials(std::size_t count)
{
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    asio::ip::udp::socket sink(executor, { asio::ip::make_address("127.0.0.1"), 0 });
    auto listened = QuicEndpoint::listen(executor, Multiaddr::parse("/ip4/127.0.0.1/udp/0/quic-v1").value(),
        QuicOptions { .identity = PrivateKey::generate().value() });
    if (!listened)
        co_return std::vector<Bytes> {};
    auto endpoint = std::move(listened).value();
    const PeerId nobody = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    for (std::size_t i = 0; i < count; ++i)
        asio::co_spawn(executor, dialOnce(endpoint, sink.local_endpoint(), nobody), asio::detached);
    std::map<Bytes, Bytes> byCid;
    std::array<std::uint8_t, 2048> buffer {};
    asio::steady_timer limit(executor);
    while (byCid.size() < count) {
        limit.expires_after(5s);
        auto got = co_await (sink.async_receive(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable))
            || limit.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (got.index() != 0)
            break;
        const auto [ec, size] = std::get<0>(got);
        if (ec || size < 7 || !(buffer[0] & 0x80) || size < 6u + buffer[5])
            continue;
        byCid.emplace(Bytes(buffer.begin() + 6, buffer.begin() + 6 + buffer[5]), Bytes(buffer.begin(), buffer.begin() + size));
    }
    endpoint->close();
    std::vector<Bytes> initials;
    for (auto &[cid, datagram] : byCid)
        initials.push_back(std::move(datagram));
    co_return initials;
}

bool isQuicV1LongHeader(const std::uint8_t *data, std::size_t size)
{
    return size >= 7 && (data[0] & 0x80) && data[1] == 0 && data[2] == 0 && data[3] == 0 && data[4] == 1 && size >= 6u + data[5];
}

bool isRetry(const std::uint8_t *data, std::size_t size)
{
    return isQuicV1LongHeader(data, size) && (data[0] & 0x30) == 0x30;
}

// The destination connection id of a QUIC v1 long-header packet other than a Retry: what a server
// answering a client's Initial sets to that client's source id, one per connection it took.
std::optional<Bytes> answeredCid(const std::uint8_t *data, std::size_t size)
{
    if (!isQuicV1LongHeader(data, size) || isRetry(data, size))
        return std::nullopt;
    return Bytes(data + 6, data + 6 + data[5]);
}

class RavelindUnderQuicFlood : public RavelindUnderFlood
{
protected:
    // Sends what `next` makes from sockets on `sources` (127.0.0.<n>) to the daemon's QUIC port for
    // `seconds`, asking for its status meanwhile. Returns the connections answered per source.
    std::vector<std::set<Bytes>> flood(int sources, std::chrono::seconds seconds,
        const std::function<Bytes(int source, std::size_t round)> &next)
    {
        const std::uint16_t port = quicPortOf(m_state);
        EXPECT_NE(port, 0) << "no QUIC address on 127.0.0.1 in the start line";
        retries = 0;
        auto answered = std::async(std::launch::async, [&] {
            return m_net->call([&] {
                std::vector<int> fds;
                for (int s = 0; s < sources; ++s)
                    fds.push_back(boundSocket(SOCK_DGRAM | SOCK_NONBLOCK, "127.0.0." + std::to_string(2 + s), 0));
                std::vector<std::set<Bytes>> cids(sources);
                const sockaddr_in to = loopback(port);
                std::array<std::uint8_t, 2048> in {};
                const auto until = std::chrono::steady_clock::now() + seconds;
                for (std::size_t round = 0; std::chrono::steady_clock::now() < until; ++round) {
                    for (int s = 0; s < sources; ++s) {
                        const Bytes out = next(s, round);
                        ::sendto(fds[s], out.data(), out.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
                        for (ssize_t n; (n = ::recv(fds[s], in.data(), in.size(), MSG_DONTWAIT)) > 0;) {
                            if (auto cid = answeredCid(in.data(), static_cast<std::size_t>(n)))
                                cids[s].insert(*cid);
                            retries += isRetry(in.data(), static_cast<std::size_t>(n));
                        }
                    }
                    if (round % 16 == 15)
                        std::this_thread::sleep_for(1ms); // let the daemon read rather than the kernel drop
                }
                for (int fd : fds)
                    ::close(fd);
                return cids;
            });
        });
        int answers = 0;
        while (answered.wait_for(0s) != std::future_status::ready) {
            EXPECT_EQ(ask(R"({"cmd":"status"})").rfind(R"({"ok":true,)", 0), 0u) << "the daemon stopped answering";
            ++answers;
        }
        EXPECT_GT(answers, 0);
        return answered.get();
    }
    std::size_t retries = 0; // Retry packets the last flood's sources got

    // Real client Initials, each of a connection of its own, `perSource` from each of `sources`
    // addresses, none ever finishing, while a real dial from another address is made a second in.
    void floodInitialsBesideARealDial(int sources, std::size_t perSource)
    {
        const std::vector<Bytes> initials = onNet(clientInitials(sources * perSource));
        ASSERT_EQ(initials.size(), sources * perSource);
        for (const Bytes &initial : initials)
            ASSERT_GE(initial.size(), 1200u);
        // Open for pairing, as a device about to be paired by code is: the dial's connection is let in.
        ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
        std::smatch m;
        const std::string hello = ask(R"({"cmd":"hello"})");
        ASSERT_TRUE(std::regex_search(hello, m, std::regex(R"re("peer":"([1-9A-HJ-NP-Za-km-z]+)")re"))) << hello;
        const PeerId daemon = PeerId::parse(m[1].str()).value();
        const std::uint16_t port = quicPortOf(m_state);
        // The real dial: from an address of its own, on a thread of its own in the namespace, once the
        // flood has had a second to fill what it can.
        test::NamespaceThread dialler(*m_ns);
        auto dialled = std::async(std::launch::async, [&] {
            auto done = std::make_shared<std::promise<std::string>>();
            auto result = done->get_future();
            asio::co_spawn(
                dialler.io(),
                [&, done]() -> asio::awaitable<void> {
                    const auto executor = co_await asio::this_coro::executor;
                    asio::steady_timer settle(executor, 1s);
                    co_await settle.async_wait(asio::use_awaitable);
                    auto listened = QuicEndpoint::listen(executor, Multiaddr::parse("/ip4/127.0.0.200/udp/0/quic-v1").value(),
                        QuicOptions { .identity = PrivateKey::generate().value() });
                    if (!listened) {
                        done->set_value("listen: " + listened.error().text);
                        co_return;
                    }
                    auto c = co_await listened.value()->dial({ asio::ip::make_address("127.0.0.1"), port }, daemon);
                    done->set_value(c ? std::string() : c.error().text);
                    listened.value()->close();
                },
                asio::detached);
            return result.get();
        });
        const auto cids = flood(sources, 5s, [&](int source, std::size_t round) {
            return initials[source * perSource + round % perSource];
        });
        const std::string dialError = dialled.get();
        EXPECT_EQ(dialError, "") << "a real dial during the flood";
        std::size_t total = 0;
        for (int s = 0; s < sources; ++s) {
            EXPECT_LE(cids[s].size(), 4u) << "127.0.0." << 2 + s;
            total += cids[s].size();
        }
        std::printf("connections answered: %zu of %zu, %zu Retry packets, RSS %ld KiB before, %ld KiB after\n", total,
            initials.size(), retries, m_baseKiB, statusKiB(m_daemon->pid(), "VmRSS"));
        EXPECT_LE(total, 64u);
        EXPECT_GE(total, 8u) << "the daemon answered no real client";
        expectMemoryBounded("quic initial flood");
    }
};

// Datagrams no QUIC endpoint can take: random bytes, and Initial-shaped ones whose protected payload is
// noise (they pass the header check, so each would start a handshake that cannot go on).
TEST_F(RavelindUnderQuicFlood, GarbageDatagramsFromOneAddressAreDroppedAndCostNothing)
{
    start();
    std::mt19937 random(140);
    const auto cids = flood(1, 4s, [&](int, std::size_t round) {
        Bytes datagram(round % 2 ? 1 + random() % 1400 : 1200);
        for (auto &b : datagram)
            b = static_cast<std::uint8_t>(random());
        if (round % 2 == 0) {
            // Initial, version 1, 8-byte ids, no token, a length reaching the datagram's end.
            const std::uint8_t header[] = { 0xc3, 0, 0, 0, 1, 8 };
            std::copy(std::begin(header), std::end(header), datagram.begin());
            datagram[14] = 8;
            datagram[23] = 0;
            datagram[24] = 0x40 | ((1200 - 26) >> 8);
            datagram[25] = (1200 - 26) & 0xff;
        }
        return datagram;
    });
    EXPECT_TRUE(cids[0].empty()) << cids[0].size() << " connections were answered";
    expectMemoryBounded("quic garbage flood");
}

// Real client Initials, each of a connection of its own, from many addresses, none ever finishing: the
// daemon answers at most 4 connections of one address and 64 in all, until their handshakes time out,
// and a real dial from another address still gets through meanwhile (8 a source once let a dozen
// addresses hold every slot).
TEST_F(RavelindUnderQuicFlood, InitialsOfManyConnectionsStayWithinThePendingBounds)
{
    start();
    floodInitialsBesideARealDial(12, 24);
}

// More addresses than the table of handshakes under way holds (spoofed ones would never answer): past
// the bounds each new Initial is answered with a Retry rather than dropped, the table stays at 64, and
// a real dial from another address, which brings the Retry's token back, gets through meanwhile (it
// once timed out until the flood's handshakes did).
TEST_F(RavelindUnderQuicFlood, InitialsFromMoreAddressesThanTheTableHoldsGetRetriesAndARealDialGetsThrough)
{
    start();
    floodInitialsBesideARealDial(40, 8);
    EXPECT_GT(retries, 0u) << "no Initial past the bounds got a Retry";
}

// Unpaired identities with the pairing window open, each over QUIC with 16 ping streams that write and
// never read the echoes: the echoes once piled up as 32-byte chunks in 2 MiB send buffers (47 MB to over
// 1 GB in 21 s). A peer not paired now gets small send buffers whose bookkeeping counts, its unread data
// a bound, and the number of such connections another.
TEST_F(RavelindUnderQuicFlood, PingStreamsOfUnpairedQuicPeersThatNeverReadStayWithinTheBounds)
{
    start();
    ASSERT_EQ(ask(R"({"cmd":"open-for-pairing"})").rfind(R"({"ok":true)", 0), 0u);
    std::smatch m;
    const std::string hello = ask(R"({"cmd":"hello"})");
    ASSERT_TRUE(std::regex_search(hello, m, std::regex(R"re("peer":"([1-9A-HJ-NP-Za-km-z]+)")re"))) << hello;
    const auto daemon = PeerId::parse(m[1].str());
    ASSERT_TRUE(daemon);
    const std::uint16_t port = quicPortOf(m_state);
    ASSERT_NE(port, 0);
    constexpr int kIdentities = 12;
    constexpr int kStreams = 16;
    auto endpoints = std::make_shared<std::vector<std::shared_ptr<QuicEndpoint>>>();
    auto connections = std::make_shared<std::vector<std::shared_ptr<QuicConnection>>>();
    const std::string select = std::string("\x13/multistream/1.0.0\n\x11/ipfs/ping/1.0.0\n");
    auto writer = [select](std::shared_ptr<QuicStream> s) -> asio::awaitable<void> {
        // Twice the first window of pings in one write: the daemon echoes them 32 bytes at a time.
        Bytes pings = toBytes(select);
        pings.resize(pings.size() + 512 * 1024, 0x5a);
        (void)co_await s->write(pings);
    };
    auto flood = [&, endpoints, connections]() -> asio::awaitable<int> {
        const auto executor = co_await asio::this_coro::executor;
        int opened = 0;
        for (int i = 0; i < kIdentities; ++i) {
            auto listened = QuicEndpoint::listen(executor, Multiaddr::parse("/ip4/127.0.0.1/udp/0/quic-v1").value(),
                QuicOptions { .identity = PrivateKey::generate().value() });
            if (!listened)
                continue;
            endpoints->push_back(listened.value());
            auto c = co_await listened.value()->dial({ asio::ip::make_address("127.0.0.1"), port }, daemon.value());
            if (!c)
                continue;
            connections->push_back(c.value());
            for (int k = 0; k < kStreams; ++k) {
                auto s = co_await c.value()->openStream();
                if (!s)
                    break;
                asio::co_spawn(executor, writer(s.value()), asio::detached);
                ++opened;
            }
        }
        co_return opened;
    };
    const int opened = onNet(flood());
    EXPECT_GE(opened, kStreams) << "no unpaired peer got its streams";
    // The flood runs while the daemon goes on answering its parent.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until)
        EXPECT_EQ(ask(R"({"cmd":"status"})").rfind(R"({"ok":true,)", 0), 0u) << "the daemon stopped answering";
    const long peak = statusKiB(m_daemon->pid(), "VmHWM");
    std::printf("%d unpaired QUIC peers x %d ping streams, echoes never read: %zu connections, %d streams; RSS "
                "from %ld KiB, peak %ld KiB\n",
        kIdentities, kStreams, connections->size(), opened, m_baseKiB, peak);
    EXPECT_LT(peak, 64 * 1024) << "resident memory during the flood";
    const std::size_t open = m_net->call([&] {
        return static_cast<std::size_t>(std::count_if(
            connections->begin(), connections->end(), [](const auto &c) { return !c->closed(); }));
    });
    EXPECT_LE(open, 8u) << "QUIC connections of unpaired peers left open";
    m_net->call([&] {
        for (auto &e : *endpoints)
            e->close();
        connections->clear();
        endpoints->clear();
        return 0;
    });
}

} // namespace
