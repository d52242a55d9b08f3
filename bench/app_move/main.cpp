// Three rounds, alternating: `velmora-tool app-move` of a fixture bundle (about 1 GB in 20,000
// files) from the internal disk to this Mac's Apps folder on a loop-mounted ext4 drive (pre-check,
// copy, verification, quarantine, link, registration, probe, commit with the discard of the
// set-aside original), against `cp -a` of the same bundle to the same drive, `du -s` of both
// trees and `rm -rf` of the original: both timed until the original's space is free. The page
// cache is dropped before each timed run, the bundle put back, untimed, after it. Medians are
// compared. The move's phases are read from its record as it is saved (a watch on the records'
// folder, so nothing is polled): copy (from `copying` to `verifying`), verification (to
// `linking`, the set-aside included), the steps up to `done`, and the discard (from `done` to
// the end of the run); the peer's are its three commands. Goal: the move at most 1.0 times the
// peer. Needs root (mounting, dropping the cache); elsewhere it says so and skips.
//
//   bench_app_move [files] [total MiB] [work folder]
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QString>

#include "Foundation/PerMacFolder.h"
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

// The phases, in the order the move's record passes them, and what ends each one.
constexpr std::array<const char *, 4> kMarks { "copying", "verifying", "linking", "done" };
constexpr std::array<const char *, 5> kPhases {
    "start-up and checks", "copy", "verification", "link to done", "discard"
};
constexpr std::array<const char *, 3> kPeerPhases { "copy (cp -a)", "verification (du -s)", "discard (rm -rf)" };

struct Timed {
    bool ok = false;
    double total = 0;
    std::array<double, kPhases.size()> phases {};
};

// Runs the shell command while watching `records` for saved move records: when each phase
// began, by the first record that names it.
Timed runWatched(const std::string &command, const fs::path &records)
{
    Timed timed;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, records.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
        return timed;
    std::array<double, kMarks.size()> seen {};
    seen.fill(-1);
    const auto start = BenchTiming::Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    const auto readRecords = [&] {
        alignas(inotify_event) char buffer[16 * 1024];
        std::map<std::string, bool> names;
        for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && std::string(event->name).ends_with(".json"))
                    names[event->name] = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        const double now = BenchTiming::secondsSince(start);
        for (const auto &[name, unused] : names) {
            const std::string text = BenchShell::readAll(records / name);
            // "phase": "<raw value>", however the record is laid out.
            const std::size_t key = text.find("\"phase\"");
            const std::size_t open = key == std::string::npos ? key : text.find('"', key + 7);
            const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
            if (close == std::string::npos)
                continue;
            const std::string phase = text.substr(open + 1, close - open - 1);
            for (std::size_t i = 0; i < kMarks.size(); ++i) {
                // A phase shorter than one look at the records begins with the next one.
                if (phase == kMarks[i]) {
                    for (std::size_t earlier = 0; earlier <= i; ++earlier) {
                        if (seen[earlier] < 0)
                            seen[earlier] = now;
                    }
                }
            }
        }
    };
    for (;;) {
        pollfd ready { watch, POLLIN, 0 };
        ::poll(&ready, 1, 20);
        readRecords();
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
    }
    timed.total = BenchTiming::secondsSince(start);
    readRecords();
    ::close(watch);
    timed.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (double &mark : seen) {
        if (mark < 0)
            timed.ok = false;
    }
    if (!timed.ok)
        return timed;
    timed.phases = { seen[0], seen[1] - seen[0], seen[2] - seen[1], seen[3] - seen[2], timed.total - seen[3] };
    return timed;
}

std::vector<double> column(const std::vector<std::vector<double>> &rounds, std::size_t i)
{
    std::vector<double> values;
    for (const std::vector<double> &round : rounds)
        values.push_back(round[i]);
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::printf("bench_app_move: skipped: needs root to loop-mount an ext4 drive and drop the page cache\n");
        return 0;
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long long totalMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");
    const BenchAppDrive layout(base, "velmora-bench-app-move");
    const fs::path &work = layout.work;
    const fs::path &drive = layout.drive;
    const fs::path &home = layout.home;
    const fs::path &applications = layout.applications;
    const auto cleanUp = [&] {
        layout.cleanUp();
    };
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "bench_app_move: %s\n", why.c_str());
        cleanUp();
        return 1;
    };
    if (const std::string why = layout.setUp(totalMiB * 2 + totalMiB / 2 + 512, VELMORA_BUNDLE_DIR); !why.empty())
        return fail(why);
    std::printf("writing a bundle of %d files, %lld MiB...\n", files, totalMiB);
    std::fflush(stdout);
    const long long fillerBytes = totalMiB * 1024 * 1024 / files;
    if (!sh(std::string(VELMORA_MAKE_FIXTURE_APP) + " " + quoted(applications.string()) + " Bench --identifier "
            + "com.example.bench --filler-files " + std::to_string(files) + " --filler-bytes "
            + std::to_string(fillerBytes) + " --framework >/dev/null"))
        return fail("could not write the bundle");
    const std::string source = quoted((applications / "Bench.app").string());
    const fs::path perMac = perMacFolder(QString::fromStdString(drive.string())).toStdString();
    fs::create_directories(perMac);
    const std::string onDrive = quoted((perMac / "Apps/Bench.app").string());
    const std::string copy = quoted((drive / "copy.app").string());
    const fs::path records = home / ".velmora/state/app-moves";

    std::vector<double> ours, peer, peerWithoutRemoval;
    std::vector<std::vector<double>> ourPhases, peerPhases;
    for (int round = 0; round < kRounds; ++round) {
        fs::create_directories(records);
        fs::permissions(records, fs::perms::owner_all);
        BenchShell::dropCaches();
        const Timed moved = runWatched(
            std::string(VELMORA_TOOL) + " app-move " + source + " >/dev/null 2>" + quoted((work / "move.log").string()),
            records);
        if (!moved.ok)
            return fail("the move failed: " + BenchShell::readAll(work / "move.log"));
        ours.push_back(moved.total);
        ourPhases.emplace_back(moved.phases.begin(), moved.phases.end());
        // Back as it was, untimed: the link goes, the drive copy comes home, the records go.
        sh("rm " + source + " && mv " + onDrive + " " + source + " && rm -rf " + quoted(records.string()) + " "
            + quoted((perMac / ".timemachine").string()));

        BenchShell::dropCaches();
        const double copied = BenchTiming::timeShell("cp -a " + source + " " + copy, "cp -a");
        const double measured = BenchTiming::timeShell("du -s " + source + " " + copy + " >/dev/null", "du -s");
        const double removed = BenchTiming::timeShell("rm -rf " + source, "rm -rf");
        peer.push_back(copied + measured + removed);
        peerWithoutRemoval.push_back(copied + measured);
        peerPhases.push_back({ copied, measured, removed });
        sh("mv " + copy + " " + source);
    }
    std::printf("app move of %d files, %lld MiB, to a loop-mounted ext4 drive, median of %d rounds\n",
        files,
        totalMiB,
        kRounds);
    std::printf("phases of velmora-tool app-move (median s):\n");
    for (std::size_t i = 0; i < kPhases.size(); ++i)
        std::printf("  %-22s %.3f\n", kPhases[i], median(column(ourPhases, i)));
    std::printf("phases of the peer (median s):\n");
    for (std::size_t i = 0; i < kPeerPhases.size(); ++i)
        std::printf("  %-22s %.3f\n", kPeerPhases[i], median(column(peerPhases, i)));
    BenchTiming::printComparison(
        "velmora-tool app-move:", median(ours), "cp -a, du -s, rm -rf:", median(peer), "at most 1.0");
    std::printf("without the original's removal in the peer:\n");
    BenchTiming::printComparison(
        "velmora-tool app-move:", median(ours), "cp -a, du -s:", median(peerWithoutRemoval), "none; context");
    cleanUp();
    return 0;
}
