// One run between two drives: the transfer job's copy phase against plain
// `rsync -aHX --info=progress2` of the same cold tree, its verification against
// `rsync -acn` alone, and `benchmark`'s read rate against `dd iflag=direct` of the
// same file size. The page cache is dropped before each timed copy (root only).
//
//   bench_drive_transfer <source drive> <destination drive> [files] [total MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::dropCaches;
using BenchShell::quoted;
using BenchShell::readAll;

// Returns the text between the quotes that follow the key, or an empty string when the file has no
// phase yet, so the polling loop in main can call it before the job has written anything.
std::string phaseOf(const fs::path &job)
{
    const std::string text = readAll(job);
    const auto at = text.find("\"phase\": \"");
    if (at == std::string::npos)
        return {};
    // The searched text, from the key's opening quote to the value's, is 10 characters long, so a
    // match at 20 puts the value's first character at 30.
    const auto from = at + 10;
    return text.substr(from, text.find('"', from) - from);
}

// Collects the command's standard output only. Its error output still reaches the terminal, and a
// pipe that cannot be opened gives an empty string.
std::string capture(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Returns -1 for a missing key. The 3 added to the key's length covers its two quotes and the
// colon: for read_mbps the number is parsed from 12 characters past the match, and atol skips any
// space before it.
long jsonInt(const std::string &text, const std::string &key)
{
    const auto at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 3);
}

} // namespace

int main(int argc, char **argv)
{
    using BenchTiming::Clock;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <source drive> <destination drive> [files] [total MiB]\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path dest = argv[2];
    const int files = argc > 3 ? std::atoi(argv[3]) : 10000;
    const long totalMiB = argc > 4 ? std::atol(argv[4]) : 512;
    const fs::path work = fs::temp_directory_path() / ("velmora-bench-transfer-" + std::to_string(::getpid()));
    // HOME points here for every script call below, so the job's state and the configuration stay
    // apart from those of the user running the bench.
    const fs::path home = work / "home";
    const fs::path state = home / ".velmora" / "state";
    const fs::path working = source / "VELM-Bench";
    fs::create_directories(state);
    fs::create_directories(working);
    // Both rsync runs below exclude this marker. The leading slash in their pattern anchors it to
    // the top of the tree.
    std::ofstream(working / ".tandrel-managed") << "marker_version=1\n";
    std::ofstream(home / ".velmora" / "velmora.conf") << "NVMe=" << quoted(source.string()) << "\nBENCH_SIZE_MB=32\n";
    std::ofstream(work / "scutil") << "#!/bin/sh\necho Bench\n";
    fs::permissions(work / "scutil", fs::perms::owner_all);
    // Integer division drops the remainder: 512 MiB over 10000 files gives 53687 bytes each, 912
    // bytes short of the full total.
    const long bytesPerFile = totalMiB * 1024 * 1024 / files;
    std::string block(size_t(bytesPerFile), 'v');
    for (int i = 0; i < files; ++i) {
        // 100 and 7 share no factor, so the files spread over up to 700 folders. File 123 lands in
        // d23/e4.
        const fs::path dir = working / ("d" + std::to_string(i % 100)) / ("e" + std::to_string(i % 7));
        fs::create_directories(dir);
        // Only the first byte changes, cycling through the alphabet, so file 27 starts with b.
        block[0] = char('a' + i % 26);
        std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << block;
    }
    const std::string env = "HOME=" + quoted(home.string()) + " VL_SCUTIL=" + quoted((work / "scutil").string())
        + " PATH=" + quoted(std::string(VELMORA_TOOLS) + ":" + std::getenv("PATH"));
    const std::string script = env + " /bin/bash " + quoted(VELMORA_SCRIPT);

    // The job: copy until it verifies, then verification until it ends.
    const bool cold = dropCaches();
    // The clock starts before the job is launched, so the launch itself counts towards the copy
    // phase.
    const auto started = Clock::now();
    if (std::system((script + " transfer-start backup " + quoted(dest.string()) + " 1 >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "transfer-start failed\n");
        return 1;
    }
    const fs::path job = state / "transfer-job.json";
    double copySeconds = 0;
    std::string phase;
    // The job file is the only sign of progress read here. An empty phase counts as still running,
    // and only done or failed ends the wait.
    while ((phase = phaseOf(job)) != "done" && phase != "failed") {
        // The first sight of the verifying phase fixes the copy time. The test for zero keeps
        // later polls from moving it.
        if (copySeconds == 0 && phase == "verifying")
            copySeconds = BenchTiming::secondsSince(started);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double jobSeconds = BenchTiming::secondsSince(started);
    if (phase != "done") {
        std::fprintf(stderr, "the job failed: %s\n", readAll(job).c_str());
        return 1;
    }
    // If verifying is seen at 40.0 s and done at 52.5 s, the verification took 12.5 s.
    const double verifySeconds = jobSeconds - copySeconds;

    // A folder of its own, so rsync does not find the job's copy already in place and skip the
    // files.
    const fs::path plain = dest / "plain-rsync";
    dropCaches();
    const double rsyncCopy = BenchTiming::timeShell("rsync -aHX --info=progress2 --exclude=/.tandrel-managed "
            + quoted(working.string() + "/") + " " + quoted(plain.string() + "/") + " >/dev/null 2>&1",
        "rsync copy");
    // With -n nothing is written, and -c compares checksums, so this reads the source and the
    // job's copy in full, which must therefore still exist.
    const double rsyncVerify = BenchTiming::timeShell("rsync -acn --exclude=/.tandrel-managed "
            + quoted(working.string() + "/") + " " + quoted((dest / "VELM-Bench").string() + "/") + " >/dev/null 2>&1",
        "rsync -acn");

    const std::string bench = capture(script + " benchmark " + quoted(dest.string()));
    const long readMbps = jsonInt(bench, "read_mbps");
    if (readMbps < 0)
        std::fprintf(stderr, "benchmark: %s", bench.c_str());
    const fs::path probe = dest / "dd-direct.bin";
    // The fsync puts the probe on the drive before the read is timed. Its 32 blocks of 1 MiB match
    // BENCH_SIZE_MB in the configuration above.
    std::system(("dd if=/dev/zero of=" + quoted(probe.string()) + " bs=1M count=32 conv=fsync 2>/dev/null").c_str());
    const auto ddStart = Clock::now();
    std::system(("dd if=" + quoted(probe.string()) + " of=/dev/null bs=1M iflag=direct 2>/dev/null").c_str());
    const double ddSeconds = BenchTiming::secondsSince(ddStart);
    const double ddMbps = 32.0 / ddSeconds;

    std::printf("drive transfer of %d files, %ld MiB, %s -> %s%s\n",
        files,
        totalMiB,
        source.c_str(),
        dest.c_str(),
        cold ? " (page cache dropped before each copy)" : " (page cache NOT dropped: not root)");
    BenchTiming::printComparison("copy phase", copySeconds, "rsync -aHX --info=progress2", rsyncCopy, "<= 1.05");
    BenchTiming::printComparison("verification", verifySeconds, "rsync -acn", rsyncVerify, "<= 1.05");
    std::printf("  benchmark read: %ld MB/s, dd iflag=direct: %.0f MB/s, ratio %.3f (goal <= 1.25)\n",
        readMbps,
        ddMbps,
        ddMbps > 0 ? double(readMbps) / ddMbps : 0.0);
    fs::remove(probe);
    fs::remove_all(plain);
    fs::remove_all(dest / "VELM-Bench");
    fs::remove_all(working);
    fs::remove_all(work);
    return 0;
}
