// One run: scan-storage of a home with twelve probe folders of 10,000 files each, then du -sk of the same
// existing folders one after another, both on a warm cache; prints both medians and the ratio.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

int main()
{
    char pattern[] = "/tmp/velmora-bench-scan-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path home = pattern;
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
    }
    fs::create_directories(home / ".velmora");
    std::ofstream(home / ".velmora/velmora.conf") << "RULES=()\n";

    const std::string contents = VELMORA_BUNDLE_CONTENTS_DIR;
    const std::string env = "HOME='" + home.string() + "' XDG_CACHE_HOME='" + home.string()
        + "/.cache' XDG_CONFIG_HOME='" + home.string() + "/.config' XDG_DATA_HOME='" + home.string()
        + "/.local/share' PATH='" + contents + "/Resources/tools':\"$PATH\" ";
    const std::string ours = env + "/bin/bash '" + contents + "/Resources/Scripts/velmora.sh' scan-storage >/dev/null";
    std::string peer = "true";
    for (const std::string &probe : probes)
        peer += "; du -sk '" + (home / probe).string() + "' >/dev/null";

    BenchTiming::timeShell(peer, "du");
    BenchTiming::timeShell(ours, "scan-storage");
    std::vector<double> oursTimes, peerTimes;
    for (int round = 0; round < 7; ++round) {
        oursTimes.push_back(BenchTiming::timeShell(ours, "scan-storage"));
        peerTimes.push_back(BenchTiming::timeShell(peer, "du"));
    }
    BenchTiming::printComparison(
        "scan-storage", BenchTiming::median(oursTimes), "sequential du -sk", BenchTiming::median(peerTimes), "<= 1.10");
    fs::remove_all(home);
    return 0;
}
