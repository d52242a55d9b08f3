// One run: a generated tree (1 GiB in 20,000 files by default) copied to an rclone `local`
// remote by the sync manager (`velmora-tool sync add copy` then `sync run`: the queue, the
// statistics applied to the job, the records at the end) and by the same rclone command line
// run directly, alternating rounds into fresh destinations. A first round of each, not
// counted, warms the programs and the source's pages. Prints both medians, their spread, the
// median of the rounds' own ratios (the two runs of a round share the machine's load of the
// moment) and the ratio of the medians; the goal is at most 1.1. As root the tree and each
// round's destinations live on ext4 images of their own, a fresh one per round: the removal of
// 40,000 files one by one would otherwise take minutes where the file system discards freed
// blocks at once.
//
//   bench_sync_copy [files] [total MiB] [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long totalMiB = argc > 2 ? std::atol(argv[2]) : 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
    char pattern[] = "/tmp/bench-sync-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const bool images = ::geteuid() == 0;
    const fs::path sourceDrive = root / "source-drive";
    const fs::path roundDrive = root / "round-drive";
    fs::create_directories(sourceDrive);
    fs::create_directories(roundDrive);
    const auto cleanUp = [&] {
        BenchShell::sh("umount " + BenchShell::quoted(roundDrive.string()) + " 2>/dev/null");
        BenchShell::sh("umount " + BenchShell::quoted(sourceDrive.string()) + " 2>/dev/null");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    };
    if (images && !BenchShell::mountExt4Image(root / "source.img", sourceDrive, totalMiB + totalMiB / 2 + 256)) {
        std::fprintf(stderr, "could not make and mount the source image\n");
        cleanUp();
        return 1;
    }
    const fs::path source = sourceDrive / "source";
    fs::create_directories(source);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("RCLONE_CONFIG", (root / "rclone.conf").c_str(), 1);

    const long each = totalMiB * 1024 * 1024 / files;
    std::vector<char> bytes(std::size_t(each > 0 ? each : 1));
    for (int i = 0; i < files; ++i) {
        const fs::path folder = source / ("dir" + std::to_string(i % 100)) / ("sub" + std::to_string(i % 7));
        fs::create_directories(folder);
        for (std::size_t b = 0; b < bytes.size(); b += 64)
            bytes[b] = char(std::rand());
        std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(bytes.data(), std::streamsize(each));
    }
    if (std::system("rclone config create bench local >/dev/null") != 0) {
        std::fprintf(stderr, "rclone config create failed\n");
        cleanUp();
        return 1;
    }

    // A failed run ends the benchmark, its images unmounted first.
    const auto timed = [&cleanUp](const std::string &command, const char *what) {
        const auto start = BenchTiming::Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "%s failed\n", what);
            cleanUp();
            std::exit(1);
        }
        return BenchTiming::secondsSince(start);
    };
    const std::string tool = BenchShell::quoted(VELMORA_TOOL);
    std::vector<double> ours;
    std::vector<double> direct;
    std::vector<double> ratios;
    // Round -1 is the warm-up.
    for (int round = -1; round < rounds; ++round) {
        const std::string name = round < 0 ? std::string("warm") : std::to_string(round);
        if (images
            && !BenchShell::mountExt4Image(root / "round.img", roundDrive, 2 * totalMiB + totalMiB / 2 + 512)) {
            std::fprintf(stderr, "could not make and mount the round's image\n");
            cleanUp();
            return 1;
        }
        const std::string oursDestination = "bench:" + (roundDrive / ("ours" + name)).string();
        const std::string directDestination = "bench:" + (roundDrive / ("direct" + name)).string();
        if (std::system((tool + " sync add copy " + BenchShell::quoted(source.string()) + " "
                            + BenchShell::quoted(oursDestination) + " >/dev/null")
                            .c_str())
            != 0) {
            std::fprintf(stderr, "velmora-tool sync add failed\n");
            cleanUp();
            return 1;
        }
        const auto runOurs = [&] {
            ours.push_back(timed(tool + " sync run >/dev/null 2>&1", "velmora-tool sync run"));
        };
        // The command line the manager builds for this job (1.60.1 has no --partial-suffix).
        const auto runDirect = [&] {
            direct.push_back(timed("rclone copy " + BenchShell::quoted(source.string()) + " "
                    + BenchShell::quoted(directDestination)
                    + " --transfers 8 --checkers 16 --fast-list --use-server-modtime --metadata --update"
                      " --use-json-log --stats 1s --stats-one-line --log-level INFO"
                      " --retries 10 --low-level-retries 20 --retries-sleep 5s >/dev/null 2>&1",
                "rclone copy"));
        };
        // Each timing starts with nothing left to write back, and the two take turns going first.
        for (int turn = 0; turn < 2; ++turn) {
            ::sync();
            if ((round + 2 + turn) % 2 == 0)
                runOurs();
            else
                runDirect();
        }
        std::fprintf(stderr, "round %s: ours %.3f s, rclone %.3f s, ratio %.3f\n", name.c_str(), ours.back(),
            direct.back(), ours.back() / direct.back());
        if (round < 0) {
            ours.pop_back();
            direct.pop_back();
        } else {
            ratios.push_back(ours.back() / direct.back());
        }
        if (images) {
            BenchShell::sh("umount " + BenchShell::quoted(roundDrive.string()));
            fs::remove(root / "round.img");
        } else {
            fs::remove_all(roundDrive / ("ours" + name));
            fs::remove_all(roundDrive / ("direct" + name));
        }
    }
    cleanUp();

    BenchTiming::printSpread("velmora-tool sync run", ours);
    BenchTiming::printSpread("rclone copy", direct);
    BenchTiming::printSpread("ratio of each round", ratios);
    std::printf("median ratio of rounds: %.3f\n", BenchTiming::median(ratios));
    BenchTiming::printComparison("velmora-tool sync run", BenchTiming::median(ours), "rclone copy",
        BenchTiming::median(direct), "at most 1.1");
    return 0;
}
