// Three rounds, alternating: `velmora-tool app-relocator` serving one app move left waiting for
// the drive, of a signed fixture bundle (about 1 GB in 20,000 files) from the internal disk to
// this Mac's Apps folder on a loop-mounted ext4 drive (rsync copy, signature check of the copy,
// digests of both trees, link), against `rsync -aHX` of the same bundle to the same drive followed
// by `sha256sum` of every file of both trees. The bundle is put back and the manifest planted
// again, untimed, before each run; the page cache is dropped before each timed run. Medians are
// compared. Goal: the relocator at most 1.2 times the peer. Needs root (mounting, dropping the
// cache); elsewhere it says so and skips.
//
//   bench_app_relocator [files] [total MiB] [work folder]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "AppRelocation/AppManifestStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RecordStores.h"
#include "Relocation/MoveManifest.h"
#include "Support/BenchAppDrive.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::quoted;
using BenchShell::sh;
using BenchTiming::median;

constexpr int kRounds = 3;

// The manifest the engine leaves when the drive goes away mid-copy.
void plantWaitingMove(const fs::path &original, const fs::path &onDrive, long long sizeKB)
{
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = QString::fromStdString(original.string());
    m.nvmePath = QString::fromStdString(onDrive.string());
    m.bundleID = QStringLiteral("com.example.bench");
    m.displayName = QStringLiteral("Bench");
    m.srcSizeKB = sizeKB;
    m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    m.phase = AppMovePhase::WaitingForDrive;
    m.lastError = QStringLiteral("NVMe disconnected during copy. Will resume on reconnect.");
    AppManifestStore::shared().save(m);
    flushRecordStoresNow();
}

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::printf("bench_app_relocator: skipped: needs root to loop-mount an ext4 drive and drop the page cache\n");
        return 0;
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long long totalMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");
    const BenchAppDrive layout(base, "velmora-bench-app-relocator");
    const fs::path &work = layout.work;
    const fs::path &drive = layout.drive;
    const fs::path &home = layout.home;
    const fs::path &applications = layout.applications;
    const auto cleanUp = [&] { layout.cleanUp(); };
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "bench_app_relocator: %s\n", why.c_str());
        cleanUp();
        return 1;
    };
    if (const std::string why = layout.setUp(totalMiB * 2 + totalMiB / 2 + 512, VELMORA_BUNDLE_DIR); !why.empty())
        return fail(why);
    std::printf("writing a signed bundle of %d files, %lld MiB...\n", files, totalMiB);
    std::fflush(stdout);
    const long long fillerBytes = totalMiB * 1024 * 1024 / files;
    if (!sh(std::string(VELMORA_MAKE_FIXTURE_APP) + " " + quoted(applications.string()) + " Bench --identifier "
            + "com.example.bench --filler-files " + std::to_string(files) + " --filler-bytes "
            + std::to_string(fillerBytes) + " --framework --sign - >/dev/null"))
        return fail("could not write the bundle");
    const fs::path original = applications / "Bench.app";
    const std::string source = quoted(original.string());
    const fs::path perMac = perMacFolder(QString::fromStdString(drive.string())).toStdString();
    fs::create_directories(perMac / "Apps");
    const fs::path onDrive = perMac / "Apps/Bench.app";
    const std::string copy = quoted((drive / "copy.app").string());
    const std::string log = quoted((work / "relocator.log").string());
    const std::string digestBoth = "find " + source + " " + copy
        + " -type f -print0 | xargs -0 -P1 sha256sum >/dev/null";

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        plantWaitingMove(original, onDrive, totalMiB * 1024);
        BenchShell::dropCaches();
        const auto start = BenchTiming::Clock::now();
        const bool ran = sh(std::string(VELMORA_TOOL) + " app-relocator >" + log + " 2>&1");
        ours.push_back(BenchTiming::secondsSince(start));
        if (!ran || !fs::is_symlink(original) || !fs::is_directory(onDrive))
            return fail("the relocator job failed: " + BenchShell::readAll(work / "relocator.log"));
        // Back as it was, untimed: the link goes, the drive copy comes home, the records go.
        sh("rm " + source + " && mv " + quoted(onDrive.string()) + " " + source + " && rm -rf "
            + quoted((home / ".velmora/state/app-moves").string()) + " "
            + quoted((home / ".velmora/state/moved-apps.json").string()) + " " + quoted((perMac / ".timemachine").string()));

        BenchShell::dropCaches();
        peer.push_back(BenchTiming::timeShell(
            "rsync -aHX " + source + "/ " + copy + "/ && " + digestBoth, "rsync -aHX, sha256sum"));
        sh("rm -rf " + copy);
    }
    std::printf("app relocator job of %d files, %lld MiB, to a loop-mounted ext4 drive, median of %d rounds\n",
        files,
        totalMiB,
        kRounds);
    BenchTiming::printComparison(
        "velmora-tool app-relocator:", median(ours), "rsync -aHX, sha256sum:", median(peer), "at most 1.2");
    cleanUp();
    return 0;
}
