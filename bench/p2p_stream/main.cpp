// Moves 1 GiB over loopback three ways in one run and prints each rate and the ratios:
// our harness to our harness (TCP + Noise + yamux, one stream), the js libp2p peer to itself (same
// protocols), and raw TCP. Goals: ours/js >= 3.0, ours/raw >= 0.25.
#include <cstdio>
#include <filesystem>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "PeerProcess.h"

namespace
{

constexpr std::uint64_t kBytes = 1ull << 30;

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
        std::uint64_t total = 0;
        while (!ec)
            total += socket.read_some(asio::buffer(buffer), ec);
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

} // namespace

int main()
{
    const std::vector<std::string> ours { P2P_PEER, "--listen", "/ip4/127.0.0.1/tcp/0" };
    const std::string script = std::string(P2P_INTEROP_DIR) + "/peer.mjs";
    const std::vector<std::string> js { "node", script, "--listen", "/ip4/127.0.0.1/tcp/0" };
    if (!std::filesystem::exists(std::filesystem::path(P2P_INTEROP_DIR) / "node_modules")) {
        std::fprintf(stderr, "js peer not installed: run dev/deps.sh\n");
        return 1;
    }
    const double oursRate = pairRate(ours, ours);
    const double jsRate = pairRate(js, js);
    const double rawRate = rawTcpRate();
    std::printf("p2p_stream: 1 GiB over loopback, one stream\n");
    std::printf("  ours (TCP+Noise+yamux): %8.1f MB/s\n", oursRate);
    std::printf("  js libp2p (same):       %8.1f MB/s\n", jsRate);
    std::printf("  raw TCP:                %8.1f MB/s\n", rawRate);
    std::printf("  ours/js  = %.2f (goal >= 3.00)\n", jsRate > 0 ? oursRate / jsRate : 0.0);
    std::printf("  ours/raw = %.2f (goal >= 0.25)\n", rawRate > 0 ? oursRate / rawRate : 0.0);
    return oursRate > 0 && jsRate > 0 ? 0 : 1;
}
