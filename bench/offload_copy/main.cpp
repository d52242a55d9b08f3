// Three rounds, alternating: the offloader's archiving of a fixture bundle (about 1 GB in 20,000
// files) into its archive folder on a loop-mounted ext4 drive (copy, verification against the
// original, removal of the original), against `cp -a` of the same bundle to the same drive,
// `du -s --apparent-size` of both trees and `rm -rf` of the original. The bundle lies on the
// drive too and is moved back, untimed, after each run; the page cache is dropped before each
// timed run. Medians are compared. Goal: the offloader at most 1.3 times the peer. Needs root
// (mounting, dropping the cache); elsewhere it says so and skips.
//
//   bench_offload_copy [files] [total MiB] [work folder]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "AppCatalogue/AppOffloader.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::quoted;
using BenchShell::sh;
using BenchTiming::median;

constexpr int kRounds = 3;

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::printf("bench_offload_copy: skipped: needs root to loop-mount an ext4 drive and drop the page cache\n");
        return 0;
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long long totalMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");
    const fs::path work = base / ("velmora-bench-offload-" + std::to_string(::getpid()));
    const fs::path drive = work / "drive";
    const fs::path home = work / "home";
    fs::create_directories(drive);
    fs::create_directories(home);
    const auto cleanUp = [&] {
        sh("umount " + quoted(drive.string()) + " 2>/dev/null");
        std::error_code ignored;
        fs::remove_all(work, ignored);
    };
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "bench_offload_copy: %s\n", why.c_str());
        cleanUp();
        return 1;
    };
    // Room for the bundle, its copy and the offloader's 200 MB margin.
    if (!BenchShell::mountExt4Image(work / "drive.img", drive, totalMiB * 2 + totalMiB / 2 + 512))
        return fail("could not make and mount the ext4 drive image");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path system = drive / "system";
    const fs::path applications = system / "Applications";
    fs::create_directories(applications);
    PlatformPaths::setSystemRootForTesting(QString::fromStdString(system.string()));
    std::printf("writing a bundle of %d files, %lld MiB...\n", files, totalMiB);
    std::fflush(stdout);
    const long long fillerBytes = totalMiB * 1024 * 1024 / files;
    if (!sh(std::string(VELMORA_MAKE_FIXTURE_APP) + " " + quoted(applications.string()) + " Bench --identifier "
            + "com.example.bench --filler-files " + std::to_string(files) + " --filler-bytes "
            + std::to_string(fillerBytes) + " --framework >/dev/null"))
        return fail("could not write the bundle");
    const QString bundle = QString::fromStdString((applications / "Bench.app").string());
    const QString drivePath = QString::fromStdString(drive.string());
    const QString archive = AppOffloader::archiveFolder(drivePath, QStringLiteral("com.example.bench"), {});
    const std::string copy = quoted((drive / "copy.app").string());
    const std::string source = quoted(bundle.toStdString());

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        const std::optional<AppUninstaller::Item> item = AppUninstaller::appBundleItem(bundle, false);
        if (!item)
            return fail("the bundle is missing");
        BenchShell::dropCaches();
        const auto start = BenchTiming::Clock::now();
        const auto archived = AppOffloader::archiveItems(
            { *item }, archive, drivePath, QStringLiteral("com.example.bench"), QStringLiteral("Bench"), bundle);
        ours.push_back(BenchTiming::secondsSince(start));
        if (!archived)
            return fail("the offloader failed: " + archived.error().failure.description().toStdString());
        sh("mv " + quoted(archived.value().front().archivedPath.toStdString()) + " " + source);
        sh("rm -rf " + quoted(archive.toStdString()));

        BenchShell::dropCaches();
        peer.push_back(BenchTiming::timeShell("cp -a " + source + " " + copy + " && du -s --apparent-size " + source
                + " " + copy + " >/dev/null && rm -rf " + source,
            "cp -a, du, rm"));
        sh("mv " + copy + " " + source);
    }
    std::printf(
        "offload of %d files, %lld MiB, on a loop-mounted ext4 drive, median of %d rounds\n", files, totalMiB, kRounds);
    BenchTiming::printComparison("offloader:", median(ours), "cp -a, du, rm -rf:", median(peer), "at most 1.3");
    cleanUp();
    return 0;
}
