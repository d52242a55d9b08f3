// Builds a bundle-like tree of 100,000 small files in nested folders, with links and hidden
// items, then times bundleMetricsAsync(root) against
// `find root -type f -printf '%s\n' | awk '{s+=$1} END {print NR, s}'`. Both must agree on the
// count and the bytes. Each side runs once untimed first so both read a warm cache, then five
// times each, alternating; the medians are compared. Goal: at most 1.2.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "AppRelocation/BundleFileOperations.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace
{

using BenchTiming::Clock;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRounds = 5;

bool buildTree(const std::string &root)
{
    // The block is one byte longer than the largest file (4,095 bytes), so the write below never
    // reads past its end.
    std::string block(4096, 'b');
    for (int f = 0; f < kFolders; ++f) {
        // The folders are spread over 25 parents of 40 each; folder 27 becomes r2/sub27. The
        // number after "sub" is unique, so no two rounds of the loop share a folder.
        const std::string folder = root + "/Contents/Resources/r" + std::to_string(f % 25) + "/sub" + std::to_string(f);
        if (!QDir().mkpath(QString::fromStdString(folder)))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::string name = folder + (i == 0 ? "/.hidden" : "/file" + std::to_string(i));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                return false;
            // Sizes run through 0 to 4,095 over the whole tree, not per folder: f = 40, i = 96 is
            // file 4,096 and comes out empty. The 100,000 files add up to 202,714,800 bytes.
            const std::size_t size = std::size_t((f * kFilesPerFolder + i) % 4096);
            if (::write(fd, block.data(), size) != ssize_t(size)) {
                ::close(fd);
                return false;
            }
            ::close(fd);
        }
        // The target is relative, so it resolves to the file1 beside the link. find's -type f
        // skips links, so the two sides agree only if bundleMetricsAsync leaves them out of its
        // count and bytes as well.
        if (::symlink("file1", (folder + "/link").c_str()) != 0)
            return false;
    }
    return true;
}

BundleMetrics ours(const QString &root)
{
    // Waiting here makes the measured time cover the whole walk, including handing the work over
    // and getting the result back.
    QFuture<BundleMetrics> future = BundleFileOperations::bundleMetricsAsync(root);
    future.waitForFinished();
    return future.result();
}

std::string peerCommand(const std::string &root, const std::string &out)
{
    // The doubled backslash leaves \n for find to interpret. %s is a file's length rather than the
    // disk space it takes, and awk prints the number of lines and their sum.
    return "find " + BenchShell::quoted(root)
        + " -mindepth 1 -type f -printf '%s\\n' | awk '{s+=$1} END {print NR, s}' > " + BenchShell::quoted(out);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string root = dir.path().toStdString() + "/Bench.app";
    if (!buildTree(root)) {
        std::fprintf(stderr, "could not build the tree\n");
        return 1;
    }
    const QString rootPath = QString::fromStdString(root);
    const std::string out = dir.path().toStdString() + "/peer.txt";
    const std::string peer = peerCommand(root, out);

    // These first runs are the untimed ones, and their results also serve the check, so the timed
    // loop can ignore what it gets back.
    const BundleMetrics metrics = ours(rootPath);
    BenchTiming::timeShell(peer, "the find pipeline");
    const std::string peerText = BenchShell::readAll(out);
    // This has to match awk's output to the byte: the count, one space, the sum and a newline.
    const std::string expected = std::to_string(metrics.fileCount) + " " + std::to_string(metrics.totalBytes) + "\n";
    if (peerText != expected) {
        std::fprintf(stderr, "disagreement: ours %s, find %s", expected.c_str(), peerText.c_str());
        return 1;
    }

    std::vector<double> oursTimes;
    std::vector<double> peerTimes;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        ours(rootPath);
        oursTimes.push_back(BenchTiming::secondsSince(start));
        peerTimes.push_back(BenchTiming::timeShell(peer, "the find pipeline"));
    }
    std::printf("tree: %lld files, %lld bytes\n",
        static_cast<long long>(metrics.fileCount),
        static_cast<long long>(metrics.totalBytes));
    BenchTiming::printComparison("bundleMetricsAsync",
        BenchTiming::median(oursTimes),
        "find | awk",
        BenchTiming::median(peerTimes),
        "at most 1.2");
    return 0;
}
