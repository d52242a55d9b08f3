// Moves 1 GiB over loopback five ways in one run and prints each rate and the ratios:
// our harness to our harness (TCP + Noise + yamux, one stream), the js libp2p peer to itself (same
// protocols), raw TCP, our QUIC endpoint to itself (one stream) and the js QUIC peer to itself; then
// our TCP and our QUIC once more, each between two namespaces joined by a veth pair (a 1500-byte
// wire, as between two machines, where loopback carries 64 KiB in one packet).
// All but the js QUIC peer take turns for three rounds and are compared by their medians, so a burst
// of the host's load during one transfer moves no ratio; the js QUIC peer (some twenty seconds a GiB,
// far from its goal) runs once.
// Goals: ours/js >= 3.0, ours/raw >= 0.25, ours-QUIC/js-QUIC >= 1.0, ours-QUIC/ours-TCP >= 0.8 on
// each wire.
// The QUIC rows run inside network namespaces made here (root): the js QUIC transport binds its
// dialling sockets on all interfaces.
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "BenchTiming.h"
#include "PeerProcess.h"
#include "TestNetwork.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"

namespace
{

constexpr std::uint64_t kBytes = 1ull << 30;
constexpr int kRounds = 3;

double pairRate(const std::vector<std::string> &receiverArgs, const std::vector<std::string> &senderArgs)
{
    PeerProcess receiver, sender;
    if (!receiver.start(receiverArgs) || !sender.start(senderArgs)) {
        std::fprintf(stderr, "cannot start the peers: %s %s\n", receiver.error().c_str(), sender.error().c_str());
        return 0;
    }
    auto connected = sender.request({ { "cmd", "connect" }, { "addr", receiver.dialAddr() } });
    if (!connected.value("ok", false)) {
        std::fprintf(stderr, "connect failed: %s\n", connected.dump().c_str());
        return 0;
    }
    auto reply =
        sender.request({ { "cmd", "sink" }, { "peer", receiver.peer() }, { "bytes", kBytes }, { "timeoutMs", 600000 } },
            std::chrono::seconds(900));
    if (!reply.value("ok", false) || reply.value("received", std::uint64_t(0)) != kBytes) {
        std::fprintf(stderr, "transfer failed: %s\n", reply.dump().c_str());
        return 0;
    }
    return reply.value("mbps", 0.0);
}

double rawTcpRate()
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, { asio::ip::make_address("127.0.0.1"), 0 });
    const auto endpoint = acceptor.local_endpoint();
    std::thread receiver([&]() {
        auto socket = acceptor.accept();
        std::vector<char> buffer(256 * 1024);
        std::error_code ec;
        while (!ec)
            socket.read_some(asio::buffer(buffer), ec);
        char ack = 1;
        asio::write(socket, asio::buffer(&ack, 1), ec);
    });
    asio::ip::tcp::socket socket(io);
    socket.connect(endpoint);
    std::vector<char> chunk(256 * 1024, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t done = 0; done < kBytes; done += chunk.size())
        asio::write(socket, asio::buffer(chunk));
    socket.shutdown(asio::ip::tcp::socket::shutdown_send);
    char ack = 0;
    asio::read(socket, asio::buffer(&ack, 1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    receiver.join();
    return static_cast<double>(kBytes) / 1e6 / seconds;
}

using namespace ruzoda::p2p;

constexpr const char *kSink = "/test/sink/1.0.0";

std::vector<std::string> sinkProtocol()
{
    return { kSink };
}

// The receiving side of the sink protocol: counts to the end of the stream, answers the count.
asio::awaitable<void> serveSink(std::shared_ptr<QuicEndpoint> endpoint)
{
    auto connection = co_await endpoint->accept();
    if (!connection)
        co_return;
    auto stream = co_await connection.value()->acceptStream();
    if (!stream)
        co_return;
    auto &s = *stream.value();
    auto chosen = co_await Multistream::handle(
        s, [](const std::string &p) { return p == kSink; }, [] { return sinkProtocol(); });
    if (!chosen)
        co_return;
    std::vector<std::uint8_t> buffer(256 * 1024);
    std::uint64_t total = 0;
    while (true) {
        auto n = co_await s.readSome(buffer);
        if (!n)
            break;
        total += n.value();
    }
    Bytes count(8);
    for (int i = 0; i < 8; ++i)
        count[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (56 - 8 * i));
    co_await s.write(count);
    co_await s.closeWrite();
    // Until the sender has the count: closing the connection earlier could lose it.
    while (co_await s.readSome(buffer)) {}
}

// The sending side: 1 GiB, then the receiver's count; the rate in MB/s, or 0.
asio::awaitable<double> sendSink(std::shared_ptr<QuicEndpoint> endpoint, asio::ip::udp::endpoint to, PeerId peer)
{
    auto connection = co_await endpoint->dial(to, peer);
    if (!connection) {
        std::fprintf(stderr, "QUIC dial failed: %s\n", connection.error().text.c_str());
        co_return 0.0;
    }
    const auto start = std::chrono::steady_clock::now();
    auto stream = co_await connection.value()->openStream();
    if (!stream)
        co_return 0.0;
    auto &s = *stream.value();
    if (!co_await Multistream::select(s, sinkProtocol()))
        co_return 0.0;
    Bytes chunk(256 * 1024, 0x5a);
    for (std::uint64_t done = 0; done < kBytes; done += chunk.size())
        if (!co_await s.write(chunk))
            co_return 0.0;
    co_await s.closeWrite();
    std::vector<std::uint8_t> buffer(64);
    std::uint64_t count = 0;
    std::size_t got = 0;
    while (got < 8) {
        auto n = co_await s.readSome(buffer);
        if (!n)
            break;
        for (std::size_t i = 0; i < n.value() && got < 8; ++i, ++got)
            count = count << 8 | buffer[i];
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    connection.value()->close();
    if (count != kBytes) {
        std::fprintf(stderr, "QUIC transfer failed: %llu bytes arrived\n", static_cast<unsigned long long>(count));
        co_return 0.0;
    }
    co_return static_cast<double>(kBytes) / 1e6 / seconds;
}

// One side of a QUIC row: the namespace it runs in and the address it listens on.
struct QuicSide {
    const ruzoda::p2p::test::NetNamespace &ns;
    const char *listen;
};

constexpr const char *kLoopbackQuic = "/ip4/127.0.0.1/udp/0/quic-v1";

// Our QUIC endpoint to itself: sender and receiver each on a thread of its own, as two processes are.
double oursQuicRate(const QuicSide &receiving, const QuicSide &sending)
{
    ruzoda::p2p::test::NamespaceThread receiverThread(receiving.ns), senderThread(sending.ns);
    if (!receiverThread.ok() || !senderThread.ok()) {
        std::fprintf(stderr, "cannot enter the namespace: %s%s\n", receiverThread.error().c_str(), senderThread.error().c_str());
        return 0;
    }
    auto make = [&](ruzoda::p2p::test::NamespaceThread &thread, const char *listen) {
        const auto addr = Multiaddr::parse(listen).value();
        return thread.call([&] {
            return QuicEndpoint::listen(thread.io().get_executor(), addr, QuicOptions { .identity = PrivateKey::generate().value() });
        });
    };
    auto receiver = make(receiverThread, receiving.listen);
    auto sender = make(senderThread, sending.listen);
    if (!receiver || !sender) {
        std::fprintf(stderr, "cannot listen on QUIC\n");
        return 0;
    }
    auto served = asio::co_spawn(receiverThread.io(), serveSink(receiver.value()), asio::use_future);
    auto rate = asio::co_spawn(senderThread.io(),
        sendSink(sender.value(), receiver.value()->localEndpoint(), receiver.value()->localPeer()), asio::use_future);
    const double result = rate.get();
    served.wait_for(std::chrono::seconds(10));
    receiverThread.call([&] { receiver.value()->close(); return 0; });
    senderThread.call([&] { sender.value()->close(); return 0; });
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // --quic-only: just our QUIC row, for profiling it.
    const bool quicOnly = argc > 1 && std::string_view(argv[1]) == "--quic-only";
    const std::vector<std::string> ours { P2P_PEER, "--listen", "/ip4/127.0.0.1/tcp/0" };
    const std::string script = std::string(P2P_INTEROP_DIR) + "/peer.mjs";
    const std::vector<std::string> js { "node", script, "--listen", "/ip4/127.0.0.1/tcp/0" };
    if (!std::filesystem::exists(std::filesystem::path(P2P_INTEROP_DIR) / "node_modules")) {
        std::fprintf(stderr, "js peer not installed: run dev/deps.sh\n");
        return 1;
    }
    const std::string quicDir = std::filesystem::path(P2P_INTEROP_DIR).parent_path() / "interop-quic";
    std::string why;
    auto ns = ruzoda::p2p::test::NetNamespace::create("bench-quic", why);
    if (!ns) {
        std::fprintf(stderr, "the QUIC rows need a network namespace: %s\n", why.c_str());
        return 1;
    }
    const QuicSide loopback { *ns, kLoopbackQuic };
    if (quicOnly) {
        const double oursQuic = oursQuicRate(loopback, loopback);
        std::printf("  ours (QUIC):            %8.1f MB/s\n", oursQuic);
        return oursQuic > 0 ? 0 : 1;
    }
    // The veth pair: the receiver in b() (10.77.0.2), the sender in a().
    ruzoda::p2p::test::LinkedNamespaces net("bench-veth");
    if (!net.skip().empty() || !net.error().empty()) {
        std::fprintf(stderr, "the veth rows need two namespaces: %s%s\n", net.skip().c_str(), net.error().c_str());
        return 1;
    }
    const auto vethReceiver = net.b().exec({ P2P_PEER, "--listen", "/ip4/10.77.0.2/tcp/0" });
    const auto vethSender = net.a().exec({ P2P_PEER, "--listen", "/ip4/10.77.0.1/tcp/0" });
    const QuicSide vethReceiving { net.b(), "/ip4/10.77.0.2/udp/0/quic-v1" };
    const QuicSide vethSending { net.a(), "/ip4/10.77.0.1/udp/0/quic-v1" };
    std::vector<double> oursRates, jsRates, rawRates, quicRates, vethTcpRates, vethQuicRates;
    std::printf("p2p_stream: 1 GiB over loopback, then over a veth pair, one stream, medians of %d rounds\n", kRounds);
    for (int round = 1; round <= kRounds; ++round) {
        oursRates.push_back(pairRate(ours, ours));
        jsRates.push_back(pairRate(js, js));
        rawRates.push_back(rawTcpRate());
        quicRates.push_back(oursQuicRate(loopback, loopback));
        vethTcpRates.push_back(pairRate(vethReceiver, vethSender));
        vethQuicRates.push_back(oursQuicRate(vethReceiving, vethSending));
        std::printf("  round %d: ours %.1f, js %.1f, raw %.1f, ours QUIC %.1f; veth: ours %.1f, ours QUIC %.1f MB/s\n",
            round, oursRates.back(), jsRates.back(), rawRates.back(), quicRates.back(), vethTcpRates.back(),
            vethQuicRates.back());
    }
    using BenchTiming::lowest;
    const bool allRan = lowest(oursRates) > 0 && lowest(jsRates) > 0 && lowest(rawRates) > 0 && lowest(quicRates) > 0
        && lowest(vethTcpRates) > 0 && lowest(vethQuicRates) > 0;
    const double oursRate = BenchTiming::median(oursRates);
    const double jsRate = BenchTiming::median(jsRates);
    const double rawRate = BenchTiming::median(rawRates);
    const double oursQuic = BenchTiming::median(quicRates);
    const double vethTcp = BenchTiming::median(vethTcpRates);
    const double vethQuic = BenchTiming::median(vethQuicRates);
    const std::vector<std::string> jsQuicArgs = ns->exec({ "node", quicDir + "/peer.mjs", "--listen", kLoopbackQuic });
    const double jsQuic = std::filesystem::exists(std::filesystem::path(quicDir) / "node_modules") ? pairRate(jsQuicArgs, jsQuicArgs) : 0.0;
    std::printf("  ours (TCP+Noise+yamux): %8.1f MB/s\n", oursRate);
    std::printf("  js libp2p (same):       %8.1f MB/s\n", jsRate);
    std::printf("  raw TCP:                %8.1f MB/s\n", rawRate);
    std::printf("  ours (QUIC):            %8.1f MB/s\n", oursQuic);
    std::printf("  js libp2p (QUIC):       %8.1f MB/s\n", jsQuic);
    std::printf("  ours over veth (TCP):   %8.1f MB/s\n", vethTcp);
    std::printf("  ours over veth (QUIC):  %8.1f MB/s\n", vethQuic);
    std::printf("  ours/js  = %.2f (goal >= 3.00)\n", jsRate > 0 ? oursRate / jsRate : 0.0);
    std::printf("  ours/raw = %.2f (goal >= 0.25)\n", rawRate > 0 ? oursRate / rawRate : 0.0);
    std::printf("  ours-QUIC/js-QUIC  = %.2f (goal >= 1.00)\n", jsQuic > 0 ? oursQuic / jsQuic : 0.0);
    std::printf("  ours-QUIC/ours-TCP = %.2f (goal >= 0.80)\n", oursRate > 0 ? oursQuic / oursRate : 0.0);
    std::printf("  ours-QUIC/ours-TCP over veth = %.2f (goal >= 0.80)\n", vethTcp > 0 ? vethQuic / vethTcp : 0.0);
    return allRan && jsQuic > 0 ? 0 : 1;
}
