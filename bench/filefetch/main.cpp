// Fetches one 1 GiB file over a veth pair in one run and prints each rate and the ratios: one ravelind
// fetching it from another (paired, the filefetch stream) over the transport their dial picks, then
// over the other one, and a js libp2p peer fetching it from another over the same wire. The daemons
// listen on all interfaces and multicast, so both pairs run in two namespaces made here and joined
// only to each other. Goal: ours/js >= 2.0 whichever transport carries it. The three fetches take
// turns for three rounds and are compared by their medians, so a burst of the host's load during one
// fetch moves no ratio.
// Both peers make the fetched file durable before the fetch counts as done, so on a disk that writes
// out slower than the wire carries (a virtual disk here: 440-560 MB/s with the closing fsync) the bench
// would time the disk, not the bridge: the files live in memory (/dev/shm) when it has room.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include <sys/statvfs.h>

#include <nlohmann/json.hpp>

#include "BenchDaemon.h"
#include "BenchTiming.h"
#include "DaemonProcess.h"
#include "PeerProcess.h"
#include "TempDir.h"
#include "TestNetwork.h"

namespace
{

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using ruzoda::p2p::test::LinkedNamespaces;
using ruzoda::p2p::test::NetNamespace;

constexpr std::uint64_t kBytes = 1ull << 30;
constexpr int kRounds = 3;

void writeRandom(const fs::path &path, std::uint64_t bytes)
{
    std::mt19937_64 random(73);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += block.size() * sizeof(std::uint64_t)) {
        for (auto &w : block)
            w = random();
        out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
    }
}

bool sameBytes(const fs::path &a, const fs::path &b)
{
    return fs::file_size(b) == kBytes && std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

// B fetches the file A offers, both paired through pinned.json; the rate from B's request to its
// fetch-done.
// `only`: the one transport both daemons listen on ("TCP", "QUIC"); empty: all. `used`: the transport
// B's connection to A took.
double daemonRate(LinkedNamespaces &net, const fs::path &work, const fs::path &file, const std::string &only, std::string &used)
{
    fs::remove_all(work / "a");
    fs::remove_all(work / "b");
    BenchDaemon a(net.a(), work / "a"), b(net.b(), work / "b");
    if (!only.empty()) {
        a.setEnvironment("RUZODA_TEST_TRANSPORT", only);
        b.setEnvironment("RUZODA_TEST_TRANSPORT", only);
    }
    if (!pairAndConnect(a, b)) {
        std::fprintf(stderr, "the daemons did not start or connect\n");
        return 0;
    }
    used = b.transportTo(a.id());
    const Json offered = a.ask({ { "cmd", "offer-file" }, { "path", file.string() } });
    const std::string id = offered.value("fileID", "");
    const auto start = Clock::now();
    const Json reply = b.ask({ { "cmd", "fetch-file" }, { "peer", a.id() }, { "id", id }, { "name", "fetched.bin" } });
    const auto done = reply.value("ok", false) ? b.waitEvent(
                                                     [&](const Json &e) {
                                                         return e.value("event", "") == "fetch-done"
                                                             && e["transfer"].value("id", "") == id;
                                                     },
                                                     std::chrono::seconds(900))
                                               : std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const fs::path stored = b.state() / "ruzoda-received" / "pulled" / "fetched.bin";
    const bool whole = done && (*done)["transfer"].value("ok", false) && sameBytes(file, stored);
    b.stop();
    a.stop();
    if (!whole) {
        std::fprintf(stderr, "daemon fetch failed: %s %s %s\n", offered.dump().c_str(), reply.dump().c_str(),
            done ? done->dump().c_str() : "no fetch-done");
        return 0;
    }
    fs::remove(stored);
    return static_cast<double>(kBytes) / 1e6 / seconds;
}

// The js peer in b fetches the file the js peer in a offers; the rate from the request to its reply.
double jsRate(LinkedNamespaces &net, const fs::path &work, const fs::path &file)
{
    const std::string script = std::string(P2P_INTEROP_DIR) + "/peer.mjs";
    PeerProcess a, b;
    if (!a.start(net.a().exec({ "node", script, "--listen", "/ip4/10.77.0.1/tcp/0" }))
        || !b.start(net.b().exec({ "node", script, "--listen", "/ip4/10.77.0.2/tcp/0" }))) {
        std::fprintf(stderr, "cannot start the js peers: %s %s\n", a.error().c_str(), b.error().c_str());
        return 0;
    }
    const Json connected = b.request({ { "cmd", "connect" }, { "addr", a.dialAddr() } });
    const Json offered = a.request({ { "cmd", "offer" }, { "path", file.string() } });
    if (!connected.value("ok", false) || !offered.value("ok", false)) {
        std::fprintf(stderr, "js peers not ready: %s %s\n", connected.dump().c_str(), offered.dump().c_str());
        return 0;
    }
    const fs::path stored = work / "js-fetched.bin";
    const auto start = Clock::now();
    const Json reply = b.request({ { "cmd", "fetch" }, { "peer", a.peer() }, { "fileID", offered.value("fileID", "") },
                                     { "path", stored.string() }, { "timeoutMs", 900000 } },
        std::chrono::seconds(900));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!reply.value("ok", false) || !sameBytes(file, stored)) {
        std::fprintf(stderr, "js fetch failed: %s\n", reply.dump().c_str());
        return 0;
    }
    fs::remove(stored);
    return static_cast<double>(kBytes) / 1e6 / seconds;
}

// The offered file and one fetched copy at a time, with room to spare.
constexpr std::uint64_t kRoomNeeded = 3 * kBytes;

// Where the bench's files go: memory when it has the room, else the temporary folder.
std::string filesFolder()
{
    struct statvfs room {};
    if (::statvfs("/dev/shm", &room) == 0 && static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize >= kRoomNeeded) {
        ::setenv("TMPDIR", "/dev/shm", 1);
        return "in memory (/dev/shm)";
    }
    return "on disk (" + fs::temp_directory_path().string() + ")";
}

} // namespace

int main()
{
    if (!fs::exists(fs::path(P2P_INTEROP_DIR) / "node_modules")) {
        std::fprintf(stderr, "js peer not installed: run dev/deps.sh\n");
        return 1;
    }
    LinkedNamespaces net("ffbench");
    if (!net.skip().empty() || !net.error().empty()) {
        std::fprintf(stderr, "no namespaces: %s%s\n", net.skip().c_str(), net.error().c_str());
        return 1;
    }
    const std::string files = filesFolder();
    TempDir work("bench-filefetch");
    const fs::path file = fs::path(work.path()) / "offered.bin";
    writeRandom(file, kBytes);
    std::string picked, other;
    std::vector<double> oursRates, otherRates, peerRates;
    std::printf("filefetch: 1 GiB fetched over a veth pair, one stream, files %s, medians of %d rounds\n",
        files.c_str(), kRounds);
    for (int round = 1; round <= kRounds; ++round) {
        std::string used;
        oursRates.push_back(daemonRate(net, work.path(), file, "", used));
        if (round == 1)
            picked = used;
        else if (used != picked) {
            // Not the transport the first round timed: its median would mix the two.
            std::fprintf(stderr, "round %d: the dial picked %s, the first %s\n", round, used.c_str(), picked.c_str());
            oursRates.back() = 0;
        }
        const std::string otherName = picked == "QUIC" ? "TCP" : "QUIC";
        otherRates.push_back(daemonRate(net, work.path(), file, otherName, other));
        if (other != otherName)
            otherRates.back() = 0;
        peerRates.push_back(jsRate(net, work.path(), file));
        std::printf("  round %d: %s as dialled %.1f, %s only %.1f, js %.1f MB/s\n", round, used.c_str(),
            oursRates.back(), other.c_str(), otherRates.back(), peerRates.back());
    }
    using BenchTiming::lowest;
    const bool allRan = lowest(oursRates) > 0 && lowest(otherRates) > 0 && lowest(peerRates) > 0;
    const double oursRate = BenchTiming::median(oursRates);
    const double otherRate = BenchTiming::median(otherRates);
    const double peerRate = BenchTiming::median(peerRates);
    const auto ratio = [&](double rate) { return peerRate > 0 ? rate / peerRate : 0.0; };
    std::printf("  ours (ravelind to ravelind, %s as dialled): %8.1f MB/s\n", picked.c_str(), oursRate);
    std::printf("  ours (ravelind to ravelind, %s only):       %8.1f MB/s\n", other.c_str(), otherRate);
    std::printf("  js libp2p (same wire, TCP):               %8.1f MB/s\n", peerRate);
    std::printf("  ours/js (%s) = %.2f (goal >= 2.00)\n", picked.c_str(), ratio(oursRate));
    std::printf("  ours/js (%s) = %.2f (goal >= 2.00)\n", other.c_str(), ratio(otherRate));
    return allRan ? 0 : 1;
}
