// Writes a 1 GiB file of random bytes, then times `velmora-tool update sha256 <file>` (the
// updater's image digest, its process start included) against `sha256sum <file>`. Each runs
// once untimed first so both read from a warm cache, then three times each, alternating; the
// medians are compared. Goal: at most 1.1.
#include <cstdio>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Support/BenchTiming.h"
#include "Support/BenchFiles.h"

namespace
{

constexpr std::size_t kFileBytes = std::size_t(1) << 30;

} // namespace

int main()
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("velmora-update.dmg")).toStdString();
    std::printf("writing a 1 GiB image ...\n");
    if (!dir.isValid() || !BenchFiles::writeIncompressible(file, kFileBytes, 7)) {
        std::fprintf(stderr, "could not write the image\n");
        return 1;
    }
    const std::string ours = std::string(VELMORA_TOOL) + " update sha256 '" + file + "' >/dev/null";
    const std::string peer = "sha256sum '" + file + "' >/dev/null";
    BenchTiming::timeShell(ours, "velmora-tool update sha256");
    BenchTiming::timeShell(peer, "sha256sum");
    std::vector<double> oursTimes, peerTimes;
    for (int round = 0; round < 3; ++round) {
        oursTimes.push_back(BenchTiming::timeShell(ours, "velmora-tool update sha256"));
        peerTimes.push_back(BenchTiming::timeShell(peer, "sha256sum"));
    }
    BenchTiming::printComparison("update sha256:", BenchTiming::median(oursTimes), "sha256sum:",
        BenchTiming::median(peerTimes), "at most 1.1");
    return 0;
}
