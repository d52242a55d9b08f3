// scan-storage of a home with twelve probe folders of 10,000 files each (hard links, a sparse
// file and odd names among them) against du -sk of the same existing folders one after another,
// in alternating rounds, on a warm cache and (as root) on a cold one, the page cache dropped
// before each timed run. Prints the medians, the ratio, and where our time goes: the script's
// start-up (the same scan of a home without probe folders) and the measuring.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

std::string scanCommand(const fs::path &home)
{
    const std::string contents = VELMORA_BUNDLE_CONTENTS_DIR;
    const std::string env = "HOME='" + home.string() + "' XDG_CACHE_HOME='" + home.string()
        + "/.cache' XDG_CONFIG_HOME='" + home.string() + "/.config' XDG_DATA_HOME='" + home.string()
        + "/.local/share' PATH='" + contents + "/Resources/tools':\"$PATH\" ";
    return env + "/bin/bash '" + contents + "/Resources/Scripts/velmora.sh' scan-storage >/dev/null";
}

void writeConfig(const fs::path &home)
{
    fs::create_directories(home / ".velmora");
    std::ofstream(home / ".velmora/velmora.conf") << "RULES=()\n";
}

} // namespace

int main()
{
    char pattern[] = "/var/tmp/velmora-bench-scan-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path work = pattern;
    const fs::path home = work / "home";
    const fs::path bare = work / "bare";
    const std::vector<std::string> probes { ".cache/Homebrew",
        ".cache/pip",
        ".cache/yarn",
        ".npm/_cacache",
        ".local/share/pnpm/store",
        ".cargo/registry/cache",
        ".gradle/caches",
        ".config/Code",
        ".config/Slack",
        "Downloads",
        "Desktop",
        "Documents" };
    for (const std::string &probe : probes) {
        for (int d = 0; d < 100; ++d) {
            const fs::path folder = home / probe / ("d" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f)
                std::ofstream(folder / ("f" + std::to_string(f))) << std::string(512, 'x');
        }
        // What du counts its own way: a file under two names, a sparse file, names that are
        // not plain text.
        fs::create_hard_link(home / probe / "d0/f0", home / probe / "d1/twin");
        std::ofstream(home / probe / "sparse").close();
        fs::resize_file(home / probe / "sparse", 64 << 20);
        std::ofstream(home / probe / "d2" / "odd \"name\"\n\t\xff") << "odd";
    }
    writeConfig(home);
    writeConfig(bare);

    const std::string ours = scanCommand(home);
    const std::string startUp = scanCommand(bare);
    std::string peer = "true";
    for (const std::string &probe : probes)
        peer += "; du -sk '" + (home / probe).string() + "' >/dev/null";

    const bool cold = ::geteuid() == 0;
    if (!cold)
        std::printf("the cold-cache rounds need root to drop the page cache: warm rounds only\n");
    for (const bool dropping : { false, true }) {
        if (dropping && !cold)
            break;
        const int rounds = dropping ? 5 : 7;
        const auto timed = [dropping](const std::string &command, const char *what) {
            if (dropping)
                BenchShell::dropCaches();
            return BenchTiming::timeShell(command, what);
        };
        if (!dropping) {
            BenchTiming::timeShell(peer, "du");
            BenchTiming::timeShell(ours, "scan-storage");
        }
        std::vector<double> oursTimes, peerTimes, startUpTimes;
        for (int round = 0; round < rounds; ++round) {
            oursTimes.push_back(timed(ours, "scan-storage"));
            peerTimes.push_back(timed(peer, "du"));
            startUpTimes.push_back(timed(startUp, "scan-storage of a bare home"));
        }
        const double total = BenchTiming::median(oursTimes);
        const double start = BenchTiming::median(startUpTimes);
        std::printf("%s cache, median of %d rounds\n", dropping ? "cold" : "warm", rounds);
        std::printf("  scan-storage phases: start-up %.3f s, measuring %.3f s\n", start, total - start);
        BenchTiming::printComparison(
            "scan-storage", total, "sequential du -sk", BenchTiming::median(peerTimes), "<= 1.0");
    }
    fs::remove_all(work);
    return 0;
}
