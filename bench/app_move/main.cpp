// Three rounds, alternating: `velmora-tool app-move` of a fixture bundle (about 1 GB in 20,000
// files) from the internal disk to this Mac's Apps folder on a loop-mounted ext4 drive (pre-check,
// copy, verification, quarantine, link, registration, probe, commit), against `cp -a` of the same
// bundle to the same drive followed by `du -s` of both trees; a third timing adds `rm -rf` of the
// original to the peer, as the move discards its set-aside original. The bundle is put back, untimed,
// after each run; the page cache is dropped before each timed run. Medians are compared. Goal:
// the move at most 1.3 times the peer. Needs root (mounting, dropping the cache); elsewhere it
// says so and skips.
//
//   bench_app_move [files] [total MiB] [work folder]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <QString>

#include "Foundation/PerMacFolder.h"
#include "Support/BenchAppDrive.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::quoted;
using BenchShell::sh;
using BenchTiming::median;

constexpr int kRounds = 3;

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::printf("bench_app_move: skipped: needs root to loop-mount an ext4 drive and drop the page cache\n");
        return 0;
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long long totalMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");
    const BenchAppDrive layout(base, "velmora-bench-app-move");
    const fs::path &work = layout.work;
    const fs::path &drive = layout.drive;
    const fs::path &home = layout.home;
    const fs::path &applications = layout.applications;
    const auto cleanUp = [&] { layout.cleanUp(); };
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "bench_app_move: %s\n", why.c_str());
        cleanUp();
        return 1;
    };
    if (const std::string why = layout.setUp(totalMiB * 2 + totalMiB / 2 + 512, VELMORA_BUNDLE_DIR); !why.empty())
        return fail(why);
    std::printf("writing a bundle of %d files, %lld MiB...\n", files, totalMiB);
    std::fflush(stdout);
    const long long fillerBytes = totalMiB * 1024 * 1024 / files;
    if (!sh(std::string(VELMORA_MAKE_FIXTURE_APP) + " " + quoted(applications.string()) + " Bench --identifier "
            + "com.example.bench --filler-files " + std::to_string(files) + " --filler-bytes "
            + std::to_string(fillerBytes) + " --framework >/dev/null"))
        return fail("could not write the bundle");
    const std::string source = quoted((applications / "Bench.app").string());
    const fs::path perMac = perMacFolder(QString::fromStdString(drive.string())).toStdString();
    fs::create_directories(perMac);
    const std::string onDrive = quoted((perMac / "Apps/Bench.app").string());
    const std::string copy = quoted((drive / "copy.app").string());

    std::vector<double> ours, peer, peerWithRemoval;
    for (int round = 0; round < kRounds; ++round) {
        BenchShell::dropCaches();
        const auto start = BenchTiming::Clock::now();
        const bool moved = sh(std::string(VELMORA_TOOL) + " app-move " + source + " >/dev/null 2>"
            + quoted((work / "move.log").string()));
        ours.push_back(BenchTiming::secondsSince(start));
        if (!moved)
            return fail("the move failed: " + BenchShell::readAll(work / "move.log"));
        // Back as it was, untimed: the link goes, the drive copy comes home, the records go.
        sh("rm " + source + " && mv " + onDrive + " " + source + " && rm -rf "
            + quoted((home / ".velmora/state/app-moves").string()) + " " + quoted((perMac / ".timemachine").string()));

        BenchShell::dropCaches();
        peer.push_back(BenchTiming::timeShell(
            "cp -a " + source + " " + copy + " && du -s " + source + " " + copy + " >/dev/null", "cp -a, du -s"));
        sh("rm -rf " + copy);

        // The move also discards the set-aside original when it commits; the same peer with
        // `rm -rf` of the original shows how much of the difference that removal is.
        BenchShell::dropCaches();
        peerWithRemoval.push_back(BenchTiming::timeShell(
            "cp -a " + source + " " + copy + " && du -s " + source + " " + copy + " >/dev/null && rm -rf " + source,
            "cp -a, du -s, rm -rf"));
        sh("mv " + copy + " " + source);
    }
    std::printf("app move of %d files, %lld MiB, to a loop-mounted ext4 drive, median of %d rounds\n",
        files,
        totalMiB,
        kRounds);
    BenchTiming::printComparison("velmora-tool app-move:", median(ours), "cp -a, du -s:", median(peer), "at most 1.3");
    std::printf("with the original removed too:\n");
    BenchTiming::printComparison(
        "velmora-tool app-move:", median(ours), "cp -a, du -s, rm -rf:", median(peerWithRemoval), "none; context");
    cleanUp();
    return 0;
}
