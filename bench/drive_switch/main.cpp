// One folder relocated with per-file links (100,000 files in 1,000 folders) on the first
// drive, its copy on the second: times the switch engine collecting and re-pointing every
// link against `find <src> -type l -lname '<old working folder>/*'` over the same links.
// Each side runs once untimed first (ours only collects then), so both read from a warm
// cache. Goal: at most 4.
//
//   bench_drive_switch <old drive> <new drive>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Drives/DriveSwitchEngine.h"
#include "Foundation/AtomicFile.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchShell::quoted;
using BenchTiming::Clock;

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

double timeOurs(const DriveSwitchEngine &engine, bool repoint)
{
    const auto start = Clock::now();
    const std::vector<DriveSwitchEngine::Repoint> links = engine.collectRepoints();
    if (repoint) {
        for (const DriveSwitchEngine::Repoint &link : links) {
            if (const std::optional<DriveSwitchEngine::SwitchError> failed = engine.repoint(link)) {
                std::fprintf(stderr, "%s\n", qPrintable(failed->sentence()));
                std::exit(1);
            }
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
    const nlohmann::json manifest { { "id", "bench" }, { "phase", "done" }, { "src", src },
        { "finalDst", oldWorking + "/Home/src" }, { "dstParent", oldWorking + "/Home" } };
    const QString records = home.filePath(u".velmora/state/folder-moves"_s);
    QDir().mkpath(records);
    if (!AtomicFile::write(records + u"/bench.json"_s, QByteArray::fromStdString(manifest.dump(2)))) {
        std::fprintf(stderr, "could not write the record\n");
        return 1;
    }
    const DriveSwitchEngine engine { .sourceRoot = QString::fromStdString(oldDrive),
        .destRoot = QString::fromStdString(newDrive),
        .velmName = QString::fromLatin1(kFolderName),
        .destVolumeUUID = {},
        .scriptPath = {},
        .relocatedAttribute = u"com.velmora.relocated"_s };
    const double collect = timeOurs(engine, false);
    std::printf("collect alone (warm-up): %.3f s\n", collect);
    timePeer(src, oldWorking);
    const double peer = timePeer(src, oldWorking);
    const double ours = timeOurs(engine, true);
    BenchTiming::printComparison("collect + re-point:", ours, "find -lname:", peer, "at most 4");
    std::system(("rm -rf " + quoted(oldWorking) + " " + quoted(newWorking)).c_str());
    return 0;
}
