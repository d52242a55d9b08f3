// Builds about 1 GB in about 20,000 files of mixed sizes, with folders and links, then
// times treeDigest(root) against `find root -type f -print0 | sort -z | xargs -0 sha256sum`.
// Each side runs once untimed first so both read from a warm cache, then three times each,
// alternating; the medians are compared, with the digest's rate beside them. Goal: at most 0.20.
// The digest is one SHA-256 stream, so one core's SHA-256 bounds it: SHA-256 of as many bytes
// from memory is timed in the same rounds, and its processor time against the pipeline's (both
// free of the waits for a core that a loaded machine adds) is the lowest ratio this machine allows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "Foundation/Sha256.h"
#include "Relocation/TreeDigest.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

bool writeFile(const std::string &path, std::size_t size, std::mt19937_64 &random)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::string block(65536, '\0');
    for (char &c : block)
        c = static_cast<char>(random());
    std::size_t left = size;
    while (left > 0) {
        const std::size_t n = std::min(left, block.size());
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            return false;
        }
        left -= n;
    }
    return ::close(fd) == 0;
}

// Mostly small files, some medium, a few large: about 1 GB in all.
std::size_t sizeFor(int index)
{
    if (index % 1000 == 0)
        return 20u << 20; // 20 files of 20 MiB
    if (index % 50 == 0)
        return 1u << 20; // about 400 of 1 MiB
    return 1024 + static_cast<std::size_t>(index % 61) * 512; // the rest: 1 to 31 KiB
}

// The file content the tree holds, in bytes.
long long treeBytes()
{
    long long total = 0;
    for (int index = 0; index < kFolders * kFilesPerFolder; ++index)
        total += static_cast<long long>(sizeFor(index));
    return total;
}

bool buildTree(const std::string &root)
{
    std::mt19937_64 random(42);
    int index = 0;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = root + "/d" + std::to_string(f % 20) + "/sub" + std::to_string(f);
        if (!QDir().mkpath(QString::fromStdString(folder)))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i, ++index) {
            if (!writeFile(folder + "/file" + std::to_string(i) + ".dat", sizeFor(index), random))
                return false;
        }
        if (::symlink("file0.dat", (folder + "/link").c_str()) != 0)
            return false;
    }
    return true;
}

double timeDigest(const QString &root)
{
    const auto start = Clock::now();
    if (!treeDigest(root)) {
        std::fprintf(stderr, "treeDigest gave no digest\n");
        std::exit(1);
    }
    return BenchTiming::secondsSince(start);
}

// SHA-256 of `bytes` bytes from one buffer in memory, in the digest's chunk size: no file
// system, no listing, only the hash core the digest runs on.
struct HashTimes {
    double wall = 0;
    double cpu = 0;
};

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Processor time of the children waited for so far: the pipeline's find, sort, xargs and sha256sum.
double childrenCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

HashTimes timeHashOnly(long long bytes)
{
    constexpr std::size_t kChunk = 1048576;
    std::vector<char> chunk(kChunk);
    std::mt19937_64 random(7);
    for (char &c : chunk)
        c = static_cast<char>(random());
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    Sha256 sha;
    for (long long left = bytes; left > 0; left -= static_cast<long long>(kChunk))
        sha.feed(chunk.data(), static_cast<std::size_t>(std::min<long long>(left, kChunk)));
    if (sha.finishHex().size() != 64)
        std::exit(1);
    return { BenchTiming::secondsSince(start), threadCpuSeconds() - cpuStart };
}

double timePeer(const std::string &root)
{
    return BenchTiming::timeShell(
        "find '" + root + "' -type f -print0 | sort -z | xargs -0 sha256sum >/dev/null", "the sha256sum pipeline");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(u"tree"_s);
    const std::string rootText = root.toStdString();
    std::printf("building the tree (%d files) ...\n", kFolders * kFilesPerFolder);
    if (!buildTree(rootText)) {
        std::fprintf(stderr, "could not build the tree\n");
        return 1;
    }
    timeDigest(root);
    timePeer(rootText);
    std::vector<double> ours, peer, peerCpu, hashWall, hashCpu;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(timeDigest(root));
        const double childrenBefore = childrenCpuSeconds();
        peer.push_back(timePeer(rootText));
        peerCpu.push_back(childrenCpuSeconds() - childrenBefore);
        const HashTimes hash = timeHashOnly(treeBytes());
        hashWall.push_back(hash.wall);
        hashCpu.push_back(hash.cpu);
    }
    const double oursMedian = BenchTiming::median(ours);
    const double peerMedian = BenchTiming::median(peer);
    const double hashMedian = BenchTiming::median(hashWall);
    BenchTiming::printComparison("treeDigest:", oursMedian, "find|sort|sha256sum:", peerMedian, "at most 0.20");
    std::printf("treeDigest rate:       %.0f MB/s of file content\n", double(treeBytes()) / 1e6 / oursMedian);
    std::printf("SHA-256 alone:         %.3f s (%.3f s of processor time) for as many bytes from memory\n",
        hashMedian,
        BenchTiming::median(hashCpu));
    std::printf("pipeline processor time: %.3f s; lowest ratio here (processor times): %.3f\n",
        BenchTiming::median(peerCpu),
        BenchTiming::median(hashCpu) / BenchTiming::median(peerCpu));
    return 0;
}
