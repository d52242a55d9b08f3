// Three rounds, alternating: `velmora-tool free-space` (the run streamed through its two pipes,
// decoded, capped and printed, then recorded) over a stand-in ~/.velmora/velmora.sh that prints
// 20 MiB in 80-character lines, against `bash <the same script> > /dev/null`. Medians are
// compared. Goal: ours at most 1.5 times the peer.
//
//   bench_free_space_stream [lines] [work folder]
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
    const long lines = argc > 1 ? std::atol(argv[1]) : 262144;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path home = base / ("velmora-bench-free-space-" + std::to_string(::getpid()));
    fs::create_directories(home / ".velmora" / "state");
    const fs::path script = home / ".velmora" / "velmora.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/bash\nline=$(printf '%079d' 0)\nfor ((i = 0; i < " << lines
            << "; i++)); do printf '%s\\n' \"$line\"; done\n";
    }
    std::printf("stand-in prints %ld lines of 80 characters (%.1f MiB)\n", lines, double(lines) * 80 / (1 << 20));
    const std::string env = "env HOME=" + BenchShell::quoted(home.string()) + " XDG_CONFIG_HOME="
        + BenchShell::quoted((home / ".config").string()) + " XDG_DATA_HOME=" + BenchShell::quoted((home / ".local/share").string())
        + " XDG_CACHE_HOME=" + BenchShell::quoted((home / ".cache").string()) + " QT_QPA_PLATFORM=offscreen ";
    const std::string oursCommand = env + BenchShell::quoted(VELMORA_TOOL) + " free-space > /dev/null";
    const std::string peerCommand = env + "bash " + BenchShell::quoted(script.string()) + " > /dev/null";
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(BenchTiming::timeShell(oursCommand, "velmora-tool free-space"));
        peer.push_back(BenchTiming::timeShell(peerCommand, "bash stub"));
    }
    BenchTiming::printSpread("velmora-tool:", ours);
    BenchTiming::printSpread("bash > /dev/null:", peer);
    BenchTiming::printComparison("velmora-tool free-space:", BenchTiming::median(ours), "bash stub > /dev/null:",
        BenchTiming::median(peer), "at most 1.5");
    fs::remove_all(home);
    return 0;
}
