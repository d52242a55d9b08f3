// One run: `velmora.sh move-dir` of a tree (about 1 GiB in 20,000 files by default)
// against `rsync -aHX --info=progress2` of the same tree to the same drive, the page
// cache dropped before each (root only). Prints both times and the ratio.
//
//   bench_move_dir <drive mount point> [files] [total MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Support/BenchShell.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::dropCaches;
using BenchShell::quoted;

// Wall time on the steady clock, so a change of the system time can't skew it; it includes
// starting the shell that runs the command.
double timed(const std::string &command)
{
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0)
        std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <drive mount point> [files] [total MiB]\n", argv[0]);
        return 2;
    }
    const fs::path drive = argv[1];
    const int files = argc > 2 ? std::atoi(argv[2]) : 20000;
    const long totalMiB = argc > 3 ? std::atol(argv[3]) : 1024;
    const fs::path work = fs::temp_directory_path() / ("velmora-bench-move-dir-" + std::to_string(::getpid()));
    const fs::path home = work / "home";
    const fs::path source = home / "Projects-old";
    // Also creates work and home, which the streams below need, since std::ofstream makes no
    // folders.
    fs::create_directories(home / ".velmora");
    fs::create_directories(drive / "VELM-Bench");
    std::ofstream(drive / "VELM-Bench" / ".tandrel-managed") << "marker_version=1\n";
    std::ofstream(home / ".velmora" / "velmora.conf") << "NVMe=" << quoted(drive.string()) << "\n";
    // Answers with the name that ends VELM-Bench, the folder marked above. A new file has no
    // execute bit, hence the permissions call.
    std::ofstream(work / "scutil") << "#!/bin/sh\necho Bench\n";
    fs::permissions(work / "scutil", fs::perms::owner_all);

    // Whole bytes only: 1024 MiB over 20,000 files gives 53,687 bytes each, 1,824 bytes short of
    // the total.
    const long bytesPerFile = totalMiB * 1024 * 1024 / files;
    std::string block(size_t(bytesPerFile), 'v');
    for (int i = 0; i < files; ++i) {
        // 200 and 7 share no factor, so the files spread over 1,400 leaf folders, 14 or 15 in each
        // by default; file 1400 is the first to return to d0/e0.
        const fs::path dir = source / ("d" + std::to_string(i % 200)) / ("e" + std::to_string(i % 7));
        fs::create_directories(dir);
        // Only the first byte varies, so contents repeat every 26 files.
        block[0] = char('a' + i % 26);
        std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << block;
    }
    // Assignments put before the command reach that command alone; the later rsync runs with the
    // caller's own HOME and PATH.
    const std::string env = "HOME=" + quoted(home.string()) + " VL_SCUTIL=" + quoted((work / "scutil").string())
        + " PATH=" + quoted(std::string(VELMORA_TOOLS) + ":" + std::getenv("PATH"));

    const bool cold = dropCaches();
    const double ours = timed(
        env + " /bin/bash " + quoted(VELMORA_SCRIPT) + " move-dir " + quoted(source.string()) + " >/dev/null 2>&1");

    // The same tree again, from the parked copy, to a plain folder on the same drive.
    const fs::path parked = source.string() + ".tandrel-old";
    const fs::path plain = drive / "VELM-Bench" / "plain-rsync";
    dropCaches();
    // The slash after the source makes rsync copy the folder's contents, not the folder itself,
    // into plain-rsync.
    const double peer = timed("rsync -aHX --info=progress2 " + quoted(parked.string() + "/") + " "
        + quoted(plain.string() + "/") + " >/dev/null 2>&1");

    std::printf("move-dir of %d files, %ld MiB, to %s%s\n",
        files,
        totalMiB,
        drive.c_str(),
        cold ? " (page cache dropped before each)" : " (page cache NOT dropped: not root)");
    std::printf("  velmora.sh move-dir:          %.2f s\n", ours);
    std::printf("  rsync -aHX --info=progress2:  %.2f s\n", peer);
    // Below 1 the script was faster; 10.5 s against 10 s gives 1.050. The goal is only printed and
    // doesn't affect the exit status.
    std::printf("  ratio: %.3f (goal <= 1.05)\n", ours / peer);
    fs::remove_all(plain);
    fs::remove_all(drive / "VELM-Bench");
    // Holds the source and the parked copy, so it must outlive the rsync run.
    fs::remove_all(work);
    return 0;
}
