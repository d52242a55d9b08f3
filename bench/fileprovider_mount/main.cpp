// One run: the same folder, served by `rclone serve webdav` over TLS on 127.0.0.1, mounted by
// VelmoraFileProvider and by `rclone mount` of a :webdav remote (the test certificate, VFS cache
// off). Each round mounts both afresh and times, alternating which goes first:
//   ls -lR of 10,000 files in 100 folders   (goal: ours / peer at most 1.5)
//   reading a 1 GiB file                    (goal: at most 2.0)
//   creating 1,000 small files              (goal: at most 1.5)
//
//   bench_fileprovider_mount [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MountedDrive.h"
#include "ServedDomain.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;
using BenchShell::quoted;

namespace
{

// `rclone mount` of the served folder, in the foreground as a child; ready once mounted.
class RcloneMount
{
public:
    // The domain must already be serving, since its port goes into the URL. Returns false when the
    // password cannot be obscured, the process does not start or the mount does not appear.
    bool start(const ServedDomain &domain, const fs::path &mountPoint, const fs::path &scratch)
    {
        fs::create_directories(mountPoint);
        m_mountPoint = mountPoint;
        const auto config = domain.config();
        // rclone takes the password flag in its obscured form, not as plain text.
        const auto [status, obscured] = ChildProcess::run({ "rclone", "obscure", config.pass });
        if (status != 0)
            return false;
        std::string pass = obscured;
        // The command ends its output with a newline, which would otherwise become part of the
        // password argument.
        while (!pass.empty() && pass.back() == '\n')
            pass.pop_back();
        // The remote is described by flags alone, and RCLONE_CONFIG points into the scratch folder
        // so that the user's own rclone configuration plays no part.
        if (!m_process.start({ "rclone", "mount", ":webdav:", mountPoint.string(), "--webdav-url",
                "https://127.0.0.1:" + std::to_string(config.port), "--webdav-user", config.user, "--webdav-pass", pass,
                "--ca-cert", domain.certificate().certPath, "--vfs-cache-mode", "off" },
                { { "RCLONE_CONFIG", (scratch / "rclone-mount.conf").string() } }))
            return false;
        // A started process is not yet a mount. The mount type is polled every 10 ms, up to 3000
        // times, so for about 30 s at most.
        for (int i = 0; i < 3000 && mountTypeAt(mountPoint) != "fuse.rclone"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return mountTypeAt(mountPoint) == "fuse.rclone";
    }
    // Waits, again for about 30 s at most, until nothing is mounted there, because the next round
    // mounts on the same folder.
    void stop()
    {
        m_process.stop();
        for (int i = 0; i < 3000 && mountTypeAt(m_mountPoint); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string output()
    {
        return m_process.output();
    }

private:
    ChildProcess m_process;
    fs::path m_mountPoint;
};

// One entry per round in each list, in seconds. Each side has its own set, and main takes the
// medians.
struct Timings {
    std::vector<double> list, read, create;
};

// Expects the mount to be ready and the round number to be unused by either side, as it names the
// folder made below.
void timeRound(const fs::path &mnt, int round, Timings &into)
{
    BenchShell::dropCaches();
    // Lists only Tree, so the folders made by earlier rounds do not lengthen the listing.
    into.list.push_back(BenchTiming::timeShell("ls -lR " + quoted((mnt / "Tree").string()) + " > /dev/null", "ls -lR"));
    // Dropped again so that what the listing left in the cache does not help the read.
    BenchShell::dropCaches();
    into.read.push_back(BenchTiming::timeShell("cat " + quoted((mnt / "big.bin").string()) + " > /dev/null", "read"));
    // Both mounts show the same served folder and nothing made there is removed between rounds, so
    // mkdir would fail on a repeated name.
    const fs::path folder = mnt / ("Made-" + std::to_string(round));
    // The time covers making the folder as well as the 1000 files. The files are written by the
    // shell's own echo, so no process is started per file.
    into.create.push_back(BenchTiming::timeShell("mkdir " + quoted(folder.string()) + " && cd " + quoted(folder.string())
            + " && for i in $(seq 1000); do echo small > f$i; done",
        "create"));
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number, zero and negative values all become one round, so the medians
    // always have a value to work on.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (const auto why = MountedDrive::fuseUnavailable()) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return 1;
    }
    ServedDomain domain;
    // 100 folders of 100 files give the 10,000 entries. They are written straight into the served
    // folder before the server starts, so no mount is involved.
    for (int folder = 0; folder < 100; ++folder) {
        const fs::path dir = domain.served() / "Tree" / ("folder-" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file)
            writeFile(dir / ("file-" + std::to_string(file) + ".txt"), "contents " + std::to_string(file));
    }
    writeRandomFile(domain.served() / "big.bin", std::size_t(1) << 30, 26);
    if (!domain.start()) {
        std::fprintf(stderr, "rclone serve webdav did not start: %s\n", domain.serverOutput().c_str());
        return 1;
    }

    Timings ours, peer;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs ours then the peer, round 1 the peer then ours. Neither side always
            // gains from what the other left warm in the server.
            const bool oursNow = (round + turn) % 2 == 0;
            if (oursNow) {
                MountedDrive drive(domain.home().root() / "ours");
                if (!drive.start()) {
                    std::fprintf(stderr, "VelmoraFileProvider did not mount: %s\n", drive.output().c_str());
                    return 1;
                }
                // The number is unique over both sides: round 1 passes 2 for its first turn and 3
                // for its second.
                timeRound(drive.mountPoint(), round * 2 + turn, ours);
                drive.stop();
                // The peer's turn must not begin while this mount is still being taken down.
                drive.waitUntilUnmounted();
            } else {
                RcloneMount mount;
                if (!mount.start(domain, domain.home().root() / "peer", domain.home().root())) {
                    std::fprintf(stderr, "rclone mount did not mount: %s\n", mount.output().c_str());
                    return 1;
                }
                timeRound(domain.home().root() / "peer", round * 2 + turn, peer);
                mount.stop();
            }
        }
    }
    std::printf("ls -lR of 10,000 files in 100 folders\n");
    BenchTiming::printComparison("VelmoraFileProvider", BenchTiming::median(ours.list), "rclone mount",
        BenchTiming::median(peer.list), "at most 1.5");
    std::printf("reading 1 GiB\n");
    BenchTiming::printComparison("VelmoraFileProvider", BenchTiming::median(ours.read), "rclone mount",
        BenchTiming::median(peer.read), "at most 2.0");
    std::printf("creating 1,000 small files\n");
    BenchTiming::printComparison("VelmoraFileProvider", BenchTiming::median(ours.create), "rclone mount",
        BenchTiming::median(peer.create), "at most 1.5");
    return 0;
}
