// One run: a generated tree (1 GiB in 20,000 files by default) copied to an rclone `local`
// remote by the sync manager (`velmora-tool sync add copy` then `sync run`: the queue, the
// statistics applied to the job, the records at the end) and by the same rclone command line
// run directly, alternating rounds into fresh destinations. Prints both medians and their
// ratio; the goal is at most 1.1.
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
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    char pattern[] = "/tmp/bench-sync-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path source = root / "source";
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
        return 1;
    }

    const std::string tool = BenchShell::quoted(VELMORA_TOOL);
    std::vector<double> ours;
    std::vector<double> direct;
    for (int round = 0; round < rounds; ++round) {
        const std::string name = std::to_string(round);
        const std::string oursDestination = "bench:" + (root / ("ours" + name)).string();
        const std::string directDestination = "bench:" + (root / ("direct" + name)).string();
        if (std::system((tool + " sync add copy " + BenchShell::quoted(source.string()) + " "
                            + BenchShell::quoted(oursDestination) + " >/dev/null")
                            .c_str())
            != 0) {
            std::fprintf(stderr, "velmora-tool sync add failed\n");
            return 1;
        }
        const auto runOurs = [&] {
            ours.push_back(BenchTiming::timeShell(tool + " sync run >/dev/null 2>&1", "velmora-tool sync run"));
        };
        // The command line the manager builds for this job (1.60.1 has no --partial-suffix).
        const auto runDirect = [&] {
            direct.push_back(BenchTiming::timeShell("rclone copy " + BenchShell::quoted(source.string()) + " "
                    + BenchShell::quoted(directDestination)
                    + " --transfers 8 --checkers 16 --fast-list --use-server-modtime --metadata --update"
                      " --use-json-log --stats 1s --stats-one-line --log-level INFO"
                      " --retries 10 --low-level-retries 20 --retries-sleep 5s >/dev/null 2>&1",
                "rclone copy"));
        };
        // Each timing starts with nothing left to write back, and the two take turns going first.
        for (int turn = 0; turn < 2; ++turn) {
            ::sync();
            if ((round + turn) % 2 == 0)
                runOurs();
            else
                runDirect();
        }
        std::fprintf(stderr, "round %d: ours %.3f s, rclone %.3f s\n", round, ours.back(), direct.back());
        fs::remove_all(root / ("ours" + name));
        fs::remove_all(root / ("direct" + name));
    }
    fs::remove_all(root);

    BenchTiming::printComparison("velmora-tool sync run", BenchTiming::median(ours), "rclone copy",
        BenchTiming::median(direct), "at most 1.1");
    return 0;
}
