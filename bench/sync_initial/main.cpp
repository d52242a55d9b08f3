// Times, in one run, the first sweep of a 10,000-file, 1 GiB tree from one ravelind to another (paired,
// both registering a two-way pair, over a veth pair) and a sweep with nothing to do, against
// `rsync -a` of the same tree to an `rsync --daemon` on 127.0.0.1 and its rerun. Daemons listen on all
// interfaces, so everything runs in two namespaces made here. Goals: first sweep at most 2.0 times
// rsync's time, the no-change sweep at most 2.0 times the rerun's. Both copies are compared with the tree.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "BenchDaemon.h"
#include "BenchShell.h"
#include "BenchTiming.h"
#include "TempDir.h"
#include "TestNetwork.h"

namespace
{

namespace fs = std::filesystem;
using Json = nlohmann::json;
using BenchShell::quoted;
using BenchTiming::Clock;
using ruzoda::p2p::test::LinkedNamespaces;

constexpr int kFiles = 10'000;
constexpr std::uint64_t kTotal = 1ull << 30;
constexpr int kRsyncPort = 8730;

// kFiles files in 100 folders, sizes around the mean so that they add up to kTotal.
void writeTree(const fs::path &root)
{
    std::mt19937_64 random(11);
    const std::uint64_t mean = kTotal / kFiles;
    std::vector<std::uint64_t> block((2 * mean) / 8 + 1);
    std::uint64_t left = kTotal;
    for (int i = 0; i < kFiles; ++i) {
        const std::uint64_t size = i + 1 == kFiles ? left : std::min(left, mean / 2 + random() % mean);
        left -= size;
        std::string folder = "d", name = "f";
        folder += std::to_string(i % 100);
        name += std::to_string(i);
        name += ".bin";
        const fs::path file = root / folder / name;
        fs::create_directories(file.parent_path());
        for (auto &w : block)
            w = random();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(size));
    }
}

bool sameTree(const fs::path &a, const fs::path &b)
{
    return BenchShell::sh("diff -rq " + quoted(a.string()) + " " + quoted(b.string()) + " > /dev/null");
}

// One sweep of pair "p" from A: seconds from the request to its final status, which must be "In sync".
double sweepSeconds(BenchDaemon &a)
{
    const auto start = Clock::now();
    if (!a.ask({ { "cmd", "sync-reconcile" }, { "pairId", "p" } }).value("ok", false))
        return 0;
    const auto ended = a.waitEvent(
        [](const Json &e) {
            return e.value("event", "") == "sync-status" && e["syncStatus"].value("state", "") != "Syncing…";
        },
        std::chrono::seconds(1800));
    const double seconds = BenchTiming::secondsSince(start);
    if (!ended || (*ended)["syncStatus"].value("state", "") != "In sync") {
        std::fprintf(stderr, "sweep did not end in sync: %s\n", ended ? ended->dump().c_str() : "no end");
        return 0;
    }
    return seconds;
}

struct Pair {
    double first = 0;
    double again = 0;
};

Pair daemonSweeps(LinkedNamespaces &net, const fs::path &work, const fs::path &tree)
{
    BenchDaemon a(net.a(), work / "a-state"), b(net.b(), work / "b-state");
    if (!pairAndConnect(a, b)) {
        std::fprintf(stderr, "the daemons did not start or connect\n");
        return {};
    }
    const fs::path mirror = work / "ravelind-copy";
    fs::create_directories(mirror);
    const auto add = [](BenchDaemon &d, const std::string &peer, const fs::path &local, const fs::path &remote) {
        return d.ask({ { "cmd", "sync-pair-add" }, { "peer", peer }, { "pairId", "p" }, { "localRoot", local.string() },
                         { "remoteRoot", remote.string() }, { "direction", "both" } })
            .value("ok", false);
    };
    Pair out;
    if (add(a, b.id(), tree, mirror) && add(b, a.id(), mirror, tree)) {
        out.first = sweepSeconds(a);
        out.again = sweepSeconds(a);
    }
    b.stop();
    a.stop();
    if (out.first > 0 && !sameTree(tree, mirror)) {
        std::fprintf(stderr, "the daemons' copy differs from the tree\n");
        return {};
    }
    fs::remove_all(mirror);
    return out;
}

Pair rsyncRuns(LinkedNamespaces &net, const fs::path &work, const fs::path &tree)
{
    const fs::path copy = work / "rsync-copy";
    fs::create_directories(copy);
    const fs::path config = work / "rsyncd.conf";
    const fs::path pidFile = work / "rsyncd.pid";
    std::ofstream(config) << "pid file = " << pidFile.string() << "\nuse chroot = no\n[copy]\npath = " << copy.string()
                          << "\nread only = no\nuid = root\ngid = root\n";
    const std::string inNs = "ip netns exec " + net.a().name() + " ";
    if (!BenchShell::sh(inNs + "rsync --daemon --config=" + quoted(config.string()) + " --address=127.0.0.1 --port="
            + std::to_string(kRsyncPort))) {
        std::fprintf(stderr, "rsync --daemon did not start\n");
        return {};
    }
    const std::string url = "rsync://127.0.0.1:" + std::to_string(kRsyncPort) + "/copy/";
    bool ready = false;
    for (int i = 0; i < 600 && !(ready = BenchShell::sh(inNs + "rsync " + url + " > /dev/null 2>&1")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string command = inNs + "rsync -a " + quoted(tree.string() + "/") + " " + url;
    const auto timed = [&]() -> double {
        const auto start = Clock::now();
        return BenchShell::sh(command) ? BenchTiming::secondsSince(start) : 0;
    };
    Pair out;
    if (ready) {
        out.first = timed();
        out.again = out.first > 0 ? timed() : 0;
    }
    // Only the daemon started here, by the process id it wrote; also when a copy failed.
    const std::string pid = BenchShell::readAll(pidFile);
    if (!pid.empty())
        BenchShell::sh("kill " + std::to_string(std::stol(pid)));
    if (out.first <= 0 || out.again <= 0) {
        std::fprintf(stderr, "rsync %s\n", ready ? "-a failed" : "--daemon never answered");
        return {};
    }
    if (!sameTree(tree, copy)) {
        std::fprintf(stderr, "rsync's copy differs from the tree\n");
        return {};
    }
    fs::remove_all(copy);
    return out;
}

} // namespace

int main()
{
    LinkedNamespaces net("syncbench");
    if (!net.skip().empty() || !net.error().empty()) {
        std::fprintf(stderr, "no namespaces: %s%s\n", net.skip().c_str(), net.error().c_str());
        return 1;
    }
    TempDir work("bench-sync-initial");
    const fs::path tree = fs::path(work.path()) / "tree";
    writeTree(tree);
    const Pair ours = daemonSweeps(net, work.path(), tree);
    const Pair peer = rsyncRuns(net, work.path(), tree);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("sync_initial: %d files, 1 GiB, two-way pair over a veth pair; rsync -a to rsync --daemon on 127.0.0.1\n", kFiles);
    std::printf("  first sweep:     ours %7.2f s   rsync %7.2f s   ours/rsync = %.2f (goal <= 2.00)\n", ours.first,
        peer.first, ratio(ours.first, peer.first));
    std::printf("  no-change sweep: ours %7.2f s   rsync %7.2f s   ours/rsync = %.2f (goal <= 2.00)\n", ours.again,
        peer.again, ratio(ours.again, peer.again));
    return ours.first > 0 && ours.again > 0 && peer.first > 0 && peer.again > 0 ? 0 : 1;
}
