// Three rounds, alternating: `ditto --rsrc` of a fixture bundle (about 1 GB in 20,000 files,
// with a framework's Versions/Current links and a user attribute on every hundredth file) to a
// loop-mounted ext4 drive, against `cp -a --preserve=all` and `rsync -aHX` of the same bundle to
// the same drive. The page cache is dropped before each timed run and each copy is removed
// after its round; medians are compared. Goal: ditto at most 1.2 times cp -a. Needs root
// (mounting, dropping the cache); elsewhere it says so and skips.
//
//   bench_ditto_copy [files] [total MiB] [work folder]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::quoted;
using BenchShell::sh;
using BenchTiming::median;

constexpr int kRounds = 3;

// <root>/Bench.app/Contents/{MacOS,Resources/<n>/…,Frameworks/Bench Core.framework}.
bool writeBundle(const fs::path &bundle, int files, long long totalBytes)
{
    const fs::path contents = bundle / "Contents";
    const fs::path framework = contents / "Frameworks" / "Bench Core.framework";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(framework / "Versions" / "A");
    std::ofstream(contents / "Info.plist") << "<plist><dict><key>CFBundleIdentifier</key><string>com.example.bench"
                                              "</string></dict></plist>\n";
    std::ofstream(framework / "Versions" / "A" / "Bench Core") << "framework";
    fs::create_directory_symlink("A", framework / "Versions" / "Current");
    fs::create_symlink("Versions/Current/Bench Core", framework / "Bench Core");
    std::mt19937_64 random(7);
    const long long perFile = totalBytes / files;
    std::string block(1 << 16, '\0');
    for (char &c : block)
        c = static_cast<char>(random());
    for (int i = 0; i < files; ++i) {
        const fs::path folder = contents / "Resources" / std::to_string(i % 200);
        fs::create_directories(folder);
        const fs::path file = folder / ("item" + std::to_string(i) + ".bin");
        // Mostly small files, every fiftieth a large one, the total as asked.
        const long long size = i % 50 == 0 ? perFile * 25 : perFile / 2;
        std::ofstream out(file, std::ios::binary);
        for (long long left = size; left > 0; left -= static_cast<long long>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(std::min<long long>(left, block.size())));
        if (!out)
            return false;
        out.close();
        if (i % 100 == 0 && ::setxattr(file.c_str(), "user.velmora.bench", "x", 1, 0) != 0)
            return false;
    }
    return true;
}

double timed(const std::string &command, const char *what)
{
    BenchShell::dropCaches();
    return BenchTiming::timeShell(command, what);
}

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::printf("bench_ditto_copy: skipped: needs root to loop-mount an ext4 drive and drop the page cache\n");
        return 0;
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long long totalMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");
    const fs::path work = base / ("velmora-bench-ditto-" + std::to_string(::getpid()));
    const fs::path drive = work / "drive";
    const fs::path image = work / "drive.img";
    const fs::path bundle = drive / "source" / "Bench.app";
    fs::create_directories(drive);
    const auto cleanUp = [&] {
        sh("umount " + quoted(drive.string()) + " 2>/dev/null");
        std::error_code ignored;
        fs::remove_all(work, ignored);
    };
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "bench_ditto_copy: %s\n", why.c_str());
        cleanUp();
        return 1;
    };
    const long long imageMiB = totalMiB * 2 + totalMiB / 2 + 512;
    if (!BenchShell::mountExt4Image(image, drive, imageMiB))
        return fail("could not make and mount the ext4 drive image");
    std::printf("writing a bundle of %d files, %lld MiB...\n", files, totalMiB);
    std::fflush(stdout);
    if (!writeBundle(bundle, files, totalMiB * 1024 * 1024))
        return fail("could not write the bundle");

    const std::string target = quoted((drive / "copy.app").string());
    const std::string source = quoted(bundle.string());
    std::vector<double> ditto, cp, rsync;
    for (int round = 0; round < kRounds; ++round) {
        ditto.push_back(timed(std::string(VELMORA_DITTO) + " --rsrc " + source + " " + target, "ditto"));
        sh("rm -rf " + target);
        cp.push_back(timed("cp -a --preserve=all " + source + " " + target, "cp -a"));
        sh("rm -rf " + target);
        rsync.push_back(timed("rsync -aHX " + source + "/ " + target + "/", "rsync -aHX"));
        sh("rm -rf " + target);
    }
    std::printf(
        "copy of %d files, %lld MiB, on a loop-mounted ext4 drive, median of %d rounds\n", files, totalMiB, kRounds);
    BenchTiming::printComparison("ditto --rsrc:", median(ditto), "cp -a --preserve=all:", median(cp), "at most 1.2");
    std::printf("against rsync -aHX:    %.3f (%.3f s)\n", median(ditto) / median(rsync), median(rsync));
    cleanUp();
    return 0;
}
