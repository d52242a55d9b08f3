// One folder relocated with per-file links (100,000 files in 1,000 folders) on one drive,
// its copy on the other: times the switch engine collecting and re-pointing every link
// against `find <src> -type l -lname '<working folder>/*'` over the same links, and against
// the bare safe loop over them: listed, each link read, a link to its new target made under
// a temporary name and renamed over it (so that no link is ever missing), on one thread and
// on as many as the engine uses. Each side runs once untimed first (ours only collects then),
// so all read from a warm cache; then three rounds, each re-pointing the links from the drive
// they lead to onto the other, and medians. Goal: the switch at most 1.2 times the loop.
//
//   bench_drive_switch <first drive> <second drive>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fts.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include "Drives/DriveSwitchEngine.h"
#include "Platform/AtomicFile.h"
#include "Support/BenchShell.h"
#include "Support/BenchThreads.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchShell::quoted;
using BenchTiming::Clock;
using BenchTiming::median;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr auto kFolderName = "VELM-Bench";

std::string relative(int folder, int file)
{
    return "/d" + std::to_string(folder / 50) + "/f" + std::to_string(folder) + "/n" + std::to_string(file);
}

bool buildTrees(const std::string &working, const std::string &src)
{
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = relative(f, 0).substr(0, relative(f, 0).rfind('/'));
        if (!QDir().mkpath(QString::fromStdString(working + "/Home/src" + folder))
            || !QDir().mkpath(QString::fromStdString(src + folder)))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::string copy = working + "/Home/src" + relative(f, i);
            const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::close(fd) != 0 || ::symlink(copy.c_str(), (src + relative(f, i)).c_str()) != 0)
                return false;
        }
    }
    return true;
}

// The switch's collection and, when `repoint`, its re-pointing of every link; `collected`
// gets the collection's share.
double timeOurs(const DriveSwitchEngine &engine, bool repoint, double *collected = nullptr)
{
    const auto start = Clock::now();
    const std::vector<DriveSwitchEngine::Repoint> links = engine.collectRepoints();
    if (collected)
        *collected = BenchTiming::secondsSince(start);
    if (repoint) {
        if (const std::optional<DriveSwitchEngine::SwitchError> failed = engine.repointAll(links)) {
            std::fprintf(stderr, "%s\n", qPrintable(failed->sentence()));
            std::exit(1);
        }
    }
    const double elapsed = BenchTiming::secondsSince(start);
    if (links.size() != std::size_t(kFolders * kFilesPerFolder)) {
        std::fprintf(stderr, "collected %zu links\n", links.size());
        std::exit(1);
    }
    return elapsed;
}

double timePeer(const std::string &src, const std::string &working)
{
    return BenchTiming::timeShell(
        "find " + quoted(src) + " -type l -lname " + quoted(working + "/*") + " >/dev/null", "find -lname");
}

// The bare safe loop: every link below `src` listed, then on `threads` threads taking blocks
// of neighbours: read, and when it leads into `from`, a link to the same place below `to`
// made under a temporary name in its folder and renamed over it. Its wall time, listing
// included; exits when a step fails or a link is left out.
double timeBareLoop(const std::string &src, const std::string &from, const std::string &to, unsigned threads)
{
    const auto start = Clock::now();
    std::vector<std::string> links;
    std::string root = src;
    char *roots[] = { root.data(), nullptr };
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        std::exit(1);
    while (FTSENT *entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_SL || entry->fts_info == FTS_SLNONE)
            links.emplace_back(entry->fts_path, entry->fts_pathlen);
    }
    ::fts_close(walk);
    constexpr std::size_t kBlock = 64;
    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> repointed { 0 };
    std::atomic_bool failed { false };
    const std::string prefix = from + "/";
    const auto worker = [&] {
        char target[PATH_MAX];
        for (std::size_t block; (block = next.fetch_add(kBlock)) < links.size();) {
            for (std::size_t i = block; i < std::min(block + kBlock, links.size()); ++i) {
                const std::string &link = links[i];
                const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
                if (length <= 0 || std::string_view(target, std::size_t(length)).substr(0, prefix.size()) != prefix)
                    continue;
                const std::string newTarget = to + std::string(target + from.size(), std::size_t(length) - from.size());
                const std::string temporary = link.substr(0, link.rfind('/') + 1) + ".bench-relink-" + std::to_string(i);
                if (::symlink(newTarget.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0)
                    failed = true;
                else
                    ++repointed;
            }
        }
    };
    BenchThreads::runOn(threads, worker);
    const double elapsed = BenchTiming::secondsSince(start);
    if (failed || repointed != std::size_t(kFolders * kFilesPerFolder)) {
        std::fprintf(stderr, "the bare loop re-pointed %zu links%s\n", repointed.load(), failed ? ", with failures" : "");
        std::exit(1);
    }
    return elapsed;
}

// The engine that switches from the drive the links lead to now, and the record it reads.
DriveSwitchEngine engineFrom(
    const std::string &from, const std::string &to, const std::string &src, const QString &records)
{
    const std::string working = from + "/" + kFolderName;
    const nlohmann::json manifest { { "id", "bench" }, { "phase", "done" }, { "src", src },
        { "finalDst", working + "/Home/src" }, { "dstParent", working + "/Home" } };
    if (!AtomicFile::write(records + u"/bench.json"_s, QByteArray::fromStdString(manifest.dump(2)))) {
        std::fprintf(stderr, "could not write the record\n");
        std::exit(1);
    }
    return DriveSwitchEngine { .sourceRoot = QString::fromStdString(from),
        .destRoot = QString::fromStdString(to),
        .velmName = QString::fromLatin1(kFolderName),
        .destVolumeUUID = {},
        .scriptPath = {},
        .relocatedAttribute = u"com.velmora.relocated"_s };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_drive_switch <old drive> <new drive>\n");
        return 64;
    }
    const std::string oldDrive = argv[1];
    const std::string newDrive = argv[2];
    const std::string oldWorking = oldDrive + "/" + kFolderName;
    const std::string newWorking = newDrive + "/" + kFolderName;
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const std::string src = home.filePath(u"src"_s).toStdString();
    std::printf("building %d files and their links ...\n", kFolders * kFilesPerFolder);
    if (QDir(QString::fromStdString(oldWorking)).exists() || QDir(QString::fromStdString(newWorking)).exists()) {
        std::fprintf(stderr, "%s already exists on a drive\n", kFolderName);
        return 1;
    }
    if (!buildTrees(oldWorking, src)
        || std::system(("cp -a " + quoted(oldWorking) + " " + quoted(newWorking)).c_str()) != 0) {
        std::fprintf(stderr, "could not build the trees\n");
        return 1;
    }
    const QString records = home.filePath(u".velmora/state/folder-moves"_s);
    QDir().mkpath(records);
    // As many as the engine's pool runs.
    const unsigned threads = static_cast<unsigned>(QThreadPool::globalInstance()->maxThreadCount());
    const double collect = timeOurs(engineFrom(oldDrive, newDrive, src, records), false);
    std::printf("collect alone (warm-up): %.3f s\n", collect);
    timePeer(src, oldWorking);
    std::vector<double> peerRuns, oursRuns, collectRuns, loopOneRuns, loopManyRuns;
    std::string at = oldDrive;
    for (int round = 0; round < 3; ++round) {
        const std::string other = at == oldDrive ? newDrive : oldDrive;
        const std::string atWorking = at + "/" + kFolderName;
        const std::string otherWorking = other + "/" + kFolderName;
        peerRuns.push_back(timePeer(src, atWorking));
        loopOneRuns.push_back(timeBareLoop(src, atWorking, otherWorking, 1));
        loopManyRuns.push_back(timeBareLoop(src, otherWorking, atWorking, threads));
        double collected = 0;
        oursRuns.push_back(timeOurs(engineFrom(at, other, src, records), true, &collected));
        collectRuns.push_back(collected);
        at = other;
    }
    const double ours = median(oursRuns);
    const double loopOne = median(loopOneRuns);
    const double loopMany = median(loopManyRuns);
    std::printf("median of 3 rounds over %d links:\n", kFolders * kFilesPerFolder);
    BenchTiming::printComparison("collect + re-point:", ours, "find -lname:", median(peerRuns), "none: see the loop");
    std::printf("  of which collect:     %.3f s\n", median(collectRuns));
    std::printf("bare safe loop (listed, read, symlink to a temporary name, rename over the link):\n");
    std::printf("  on 1 thread:           %.3f s\n", loopOne);
    std::printf("  on %u threads:          %.3f s\n", threads, loopMany);
    std::printf("switch / bare loop on %u threads: %.3f (goal: at most 1.2)\n", threads, ours / loopMany);
    std::printf("switch / bare loop on 1 thread: %.3f\n", ours / loopOne);
    std::system(("rm -rf " + quoted(oldWorking) + " " + quoted(newWorking)).c_str());
    return 0;
}
