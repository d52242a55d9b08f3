// Three rounds, alternating: the folder mover's real move of a tree to the drive at the `fast`
// verification level with the source relinked (copy, verify, relink), through `velmora-tool
// move`; `rsync -aHX` of an identical copy of the tree to the same drive; and rsync with the
// mover's own arguments (taken from its move log), its output to /dev/null. The tree (about
// 2 GiB by default: 20,000 small files and a few large ones) is written once and copied with
// `cp -a` for each move, the drive is a fresh loop-mounted ext4 image, each round's copies are
// removed after it, and the page cache is dropped before each timed run. Medians are reported:
// the whole move against `rsync -aHX`, the copy phase against rsync with the mover's arguments,
// and the relink phase against the copy phase. Beside the relink walk stands its floor on the
// same disks: a bare loop of stat (the counterpart), unlink and symlink over a fresh copy of the
// tree, linking to the copy rsync with the mover's arguments has just made, on as many threads
// as the walk relinks on, with the discards the source's disk completed meanwhile (on a disk
// mounted with discard and no journal, each removal that frees blocks waits for the device's
// discard). The move's time is told span by span from the tool's start to its exit (the flushes
// of its copy among them, from its log), and set against the floor: rsync with the mover's
// arguments plus the bare loop, and that floor with rsync's copy written out as well (sync -f),
// which the move does before it trusts its copy. Needs root (mounting, dropping the cache);
// elsewhere it says so and skips. A move that does not end `done` fails the run and reports no
// figure.
//
//   bench_move_vs_rsync [small files] [total MiB] [work folder]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Support/BenchShell.h"
#include "Support/BenchThreads.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::dropCaches;
using BenchShell::quoted;
using BenchShell::sh;
using BenchShell::readAll;
using BenchTiming::median;

constexpr int kLargeFiles = 8;
constexpr int kRounds = 3;

// The phase of the one manifest in the folder; empty when there is none.
std::string manifestPhase(const fs::path &folder)
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".json")
            continue;
        const std::string text = readAll(entry.path());
        const auto at = text.find("\"phase\": \"");
        if (at != std::string::npos) {
            const auto from = at + 10;
            return text.substr(from, text.find('"', from) - from);
        }
    }
    return {};
}

// Small files of 1 to 100 KiB and kLargeFiles large ones share what is left of the total.
void writeTree(const fs::path &root, int smallFiles, long long totalBytes)
{
    std::mt19937_64 random(20261217);
    std::string noise(8 * 1024 * 1024, '\0');
    for (char &c : noise)
        c = static_cast<char>(random());
    long long written = 0;
    for (int i = 0; i < smallFiles; ++i) {
        const fs::path dir = root / ("d" + std::to_string(i % 250)) / ("e" + std::to_string(i % 9));
        fs::create_directories(dir);
        const size_t size = 1024 + random() % (100 * 1024);
        const size_t offset = random() % (noise.size() - size);
        std::ofstream(dir / ("f" + std::to_string(i) + ".dat"), std::ios::binary).write(noise.data() + offset, size);
        written += static_cast<long long>(size);
    }
    const long long large = std::max(0LL, (totalBytes - written) / kLargeFiles);
    fs::create_directories(root / "large");
    for (int i = 0; i < kLargeFiles; ++i) {
        std::ofstream out(root / "large" / ("blob" + std::to_string(i) + ".bin"), std::ios::binary);
        for (long long left = large; left > 0;) {
            const long long chunk = std::min<long long>(left, static_cast<long long>(noise.size()));
            noise[static_cast<size_t>(i)] ^= static_cast<char>(left);
            out.write(noise.data(), chunk);
            left -= chunk;
        }
    }
}

// Runs the move to its end or the time limit; its exit status, or -1 when it was stopped.
int runMove(const std::string &command, double limitSeconds)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const auto start = BenchTiming::Clock::now();
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (BenchTiming::secondsSince(start) > limitSeconds) {
            // The whole group, so nothing of the move goes on writing after the cleanup.
            ::kill(-pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ::kill(-pid, SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Seconds since midnight of a move-log line's "HH:MM:SS.mmm" stamp; negative when none.
double stampOf(const std::string &line)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &sec, &ms) != 4)
        return -1;
    return h * 3600.0 + m * 60.0 + sec + ms / 1000.0;
}

// Now as the move log stamps it: local seconds since midnight.
double wallStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    const double fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

// Where the move's time went, from the launch of the tool to its exit: the start-up before
// its first log line, each phase from its entry to the next phase line, the spans inside the
// copy (the checks of the source before rsync, rsync itself), the flushes of the copy to the
// drive the log times, and the exit after `done`. Named so that they sort in the move's order.
std::map<std::string, double> phasesOf(const std::string &log, double launched, double exited)
{
    std::map<std::string, double> phases;
    std::istringstream lines(log);
    std::string line;
    static const std::map<std::string, std::string> order { { "writing", "1 writing" }, { "copying", "2 copying" },
        { "hashing", "3 hashing" }, { "verifying", "4 verifying" }, { "cleaningUp", "5 cleaningUp" } };
    std::string phase = "writing";
    double since = -1;
    double copyingFrom = -1, rsyncFrom = -1, doneAt = -1;
    while (std::getline(lines, line)) {
        const double at = stampOf(line);
        if (at < 0)
            continue;
        if (since < 0) {
            phases["0 start-up, before the first log line"] = at - launched;
            since = at;
        }
        if (line.find("rsync started (pid ") != std::string::npos && copyingFrom >= 0) {
            phases["2a copying: checks before rsync"] += at - copyingFrom;
            rsyncFrom = at;
        } else if (line.find("rsync exited with code ") != std::string::npos && rsyncFrom >= 0) {
            phases["2b copying: rsync"] += at - rsyncFrom;
            rsyncFrom = -1;
        }
        // "... written out to the drive in 123 ms"
        if (const auto in = line.find("written out to the drive in "); in != std::string::npos) {
            const std::string name = phase == "cleaningUp" ? "5a cleaningUp: flush" : "4a " + phase + ": flush";
            phases[name] += std::atof(line.c_str() + in + std::strlen("written out to the drive in ")) / 1000.0;
        }
        const auto arrow = line.find(" \u2192 ");
        if (line.find("[phase") == std::string::npos || arrow == std::string::npos)
            continue;
        const auto named = order.find(phase);
        phases[named != order.end() ? named->second : phase] += at - since;
        const auto from = arrow + std::strlen(" \u2192 ");
        phase = line.substr(from, line.find_first_of(" \u00b7", from) - from);
        since = at;
        if (phase == "copying")
            copyingFrom = at;
        else if (phase == "done")
            doneAt = at;
    }
    if (doneAt >= 0)
        phases["6 after done, to the exit"] = exited - doneAt;
    return phases;
}

// The mover's rsync command line from its log, aimed at other folders: the last two words
// are its source and destination.
std::string moverRsync(const std::string &log, const std::string &from, const std::string &to)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("[command") == std::string::npos || line.find(" -aHEX ") == std::string::npos)
            continue;
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string word; words >> word;)
            parts.push_back(word);
        // time, "[command", "]", "[id]", program, arguments..., source, destination
        std::string command;
        for (std::size_t i = 4; i + 2 < parts.size(); ++i)
            command += parts[i] + " ";
        return command + quoted(from) + " " + quoted(to);
    }
    return {};
}

// Seconds from the log's line holding `from` to its next line holding `to`; negative when
// either is missing.
double spanOf(const std::string &log, const std::string &from, const std::string &to)
{
    std::istringstream lines(log);
    std::string line;
    double start = -1;
    while (std::getline(lines, line)) {
        if (start < 0 && line.find(from) != std::string::npos)
            start = stampOf(line);
        else if (start >= 0 && line.find(to) != std::string::npos)
            return stampOf(line) - start;
    }
    return -1;
}

// The discards a block device has completed and the milliseconds it spent on them.
struct Discards {
    long long done = 0;
    long long milliseconds = 0;
};

Discards discardsOf(const fs::path &onDevice)
{
    struct stat info {
    };
    if (::stat(onDevice.c_str(), &info) != 0)
        return {};
    // A partition's own statistics, or the whole disk's when the file system sits on it.
    std::ifstream stats(
        "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)) + "/stat");
    std::vector<long long> fields;
    for (long long field = 0; stats >> field;)
        fields.push_back(field);
    if (fields.size() < 15)
        return {};
    return { fields[11], fields[14] };
}

// The relink's floor: every regular file below `source` listed, then replaced by a link to
// its counterpart below `destination` after a stat of the counterpart, on `threads` threads
// taking files in listing order. Its wall time, listing included.
double bareRelink(const fs::path &source, const fs::path &destination, unsigned threads)
{
    const auto start = BenchTiming::Clock::now();
    std::vector<std::string> listed;
    for (const auto &entry : fs::recursive_directory_iterator(source)) {
        if (entry.symlink_status().type() == fs::file_type::regular)
            listed.push_back(entry.path().string());
    }
    const std::string from = source.string();
    const std::string to = destination.string();
    std::atomic<std::size_t> next { 0 };
    std::atomic_bool failed { false };
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < listed.size();) {
            const std::string &path = listed[i];
            const std::string counterpart = to + path.substr(from.size());
            struct stat info {
            };
            if (::stat(counterpart.c_str(), &info) != 0 || ::unlink(path.c_str()) != 0
                || ::symlink(counterpart.c_str(), path.c_str()) != 0)
                failed = true;
        }
    };
    BenchThreads::runOn(threads, worker);
    if (failed) {
        std::fprintf(stderr, "bench_move_vs_rsync: the bare relink loop failed\n");
        std::exit(1);
    }
    return BenchTiming::secondsSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::printf("bench_move_vs_rsync: skipped: needs root to loop-mount an ext4 drive and drop the page cache\n");
        return 0;
    }
    const int smallFiles = argc > 1 ? std::atoi(argv[1]) : 20000;
    const long long totalMiB = argc > 2 ? std::atoll(argv[2]) : 2048;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");
    const fs::path work = base / ("velmora-bench-move-" + std::to_string(::getpid()));
    const fs::path home = work / "home";
    const fs::path drive = work / "drive";
    const fs::path image = work / "drive.img";
    const fs::path srcA = work / "srcA";
    const fs::path srcB = home / "srcB";
    const fs::path srcC = home / "srcC";
    // As many threads as the relink walk keeps removing on.
    const unsigned walkThreads = 4 * std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    fs::create_directories(home / ".velmora" / "state");
    fs::create_directories(drive);

    const auto cleanUp = [&] {
        sh("umount " + quoted(drive.string()) + " 2>/dev/null");
        std::error_code ignored;
        fs::remove_all(work, ignored);
    };
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "bench_move_vs_rsync: %s\n", why.c_str());
        cleanUp();
        return 1;
    };

    // Room for two copies of the tree and ext4's own needs.
    const long long imageMiB = totalMiB * 2 + totalMiB / 4 + 512;
    if (!BenchShell::mountExt4Image(image, drive, imageMiB))
        return fail("could not make and mount the ext4 drive image");

    std::printf(
        "writing a tree of %d small files and %d large ones, %lld MiB in all...\n", smallFiles, kLargeFiles, totalMiB);
    std::fflush(stdout);
    writeTree(srcA, smallFiles, totalMiB * 1024 * 1024);
    if (!sh("cp -a " + quoted(srcA.string()) + " " + quoted(srcB.string())))
        return fail("cp -a of the tree failed");

    // The drive as the mover knows it: named by the status file, this computer's folder marked.
    const fs::path perMac = drive / "VELM-Bench";
    fs::create_directories(perMac);
    std::ofstream(perMac / ".tandrel-managed") << "marker_version=1\nhost=Bench\nvolume_uuid=BENCH-UUID\n";
    std::ofstream(home / ".velmora" / "state" / "status.json") << "{\"nvme_path\":\"" << drive.string() << "\"}\n";
    fs::create_directories(home / ".config" / "velmora");
    std::ofstream(home / ".config" / "velmora" / "defaults.json") << "{\"velmora.mover.verificationLevel\":\"fast\"}\n";

    const fs::path plain = drive / "plain";
    const std::string env = "HOME=" + quoted(home.string()) + " XDG_CONFIG_HOME=" + quoted((home / ".config").string())
        + " VELMORA_TEST_COMPUTER_NAME=Bench VELMORA_BUNDLE_DIR=" + quoted(VELMORA_BUNDLE);
    const fs::path log = work / "move.log";
    const fs::path moved = perMac / "Moved";
    const std::string move = env + " " + quoted(VELMORA_TOOL) + " move " + quoted(srcB.string()) + " "
        + quoted(moved.string()) + " > " + quoted(log.string()) + " 2>&1";
    const fs::path manifests = home / ".velmora" / "state" / "folder-moves";

    std::vector<double> oursRuns, peerRuns, moverArgsRuns, writeOutRuns;
    std::map<std::string, std::vector<double>> phaseRuns;
    std::vector<double> walkRuns, bareRuns, discardRuns, discardMsRuns, outsideRuns;
    bool cold = true;
    for (int round = 0; round < kRounds; ++round) {
        std::error_code ignored;
        if (round > 0) {
            // A fresh source and no trace of the previous move.
            fs::remove_all(srcB, ignored);
            fs::remove_all(manifests, ignored);
            if (!sh("cp -a " + quoted(srcA.string()) + " " + quoted(srcB.string())))
                return fail("cp -a of the tree failed");
        }
        cold = dropCaches() && cold;
        const auto started = BenchTiming::Clock::now();
        const double launched = wallStamp();
        // Far beyond any sound move: a move that stops short of done is stopped, not waited for.
        const int status = runMove(move, 600);
        oursRuns.push_back(BenchTiming::secondsSince(started));
        const double exited = wallStamp();
        const std::string phase = manifestPhase(manifests);
        const std::string moveLog = readAll(log);
        if (status != 0 || phase != "done") {
            std::fprintf(stderr, "%s\n", moveLog.c_str());
            return fail("the move did not end done (exit " + std::to_string(status) + ", phase " + phase
                + "): no figure is reported");
        }
        // Relinked: no regular file is left in the source.
        if (!sh("test -z \"$(find " + quoted(srcB.string()) + " -type f -print -quit)\""))
            return fail("the move ended done but regular files remain in the source");
        const std::map<std::string, double> phases = phasesOf(moveLog, launched, exited);
        for (const auto &[name, seconds] : phases)
            phaseRuns[name].push_back(seconds);
        double named = 0;
        for (const auto &[name, seconds] : phases)
            named += name[1] == ' ' ? seconds : 0;
        outsideRuns.push_back(oursRuns.back() - named);
        const auto flush = phases.find("5a cleaningUp: flush");
        walkRuns.push_back(spanOf(moveLog, "relocate cleanup: walking", "walk done:")
            - (flush != phases.end() ? flush->second : 0));
        fs::remove_all(moved, ignored);

        dropCaches();
        peerRuns.push_back(BenchTiming::timeShell(
            "rsync -aHX " + quoted(srcA.string() + "/") + " " + quoted(plain.string() + "/"), "rsync -aHX"));

        fs::remove_all(plain, ignored);

        const std::string asMover = moverRsync(moveLog, srcA.string() + "/", plain.string() + "/");
        if (asMover.empty())
            return fail("the move log names no rsync command");
        if (round == 0)
            std::printf("rsync as the mover runs it: %s\n", asMover.c_str());
        // The floor runs where the walk does: right after a copy written out to the drive (the
        // mover flushes before it walks), on a synced source whose entries the copy has just read.
        if (!sh("cp -a " + quoted(srcA.string()) + " " + quoted(srcC.string())))
            return fail("cp -a of the tree failed");
        dropCaches();
        moverArgsRuns.push_back(BenchTiming::timeShell(asMover + " > /dev/null", "rsync with the mover's arguments"));
        // What the move must do on top, and rsync leaves to the kernel: its copy written out to
        // the drive (the move flushes before it trusts the copy).
        writeOutRuns.push_back(BenchTiming::timeShell("sync -f " + quoted(plain.string()), "sync -f"));
        sh("du -s " + quoted(srcC.string()) + " > /dev/null");
        const Discards before = discardsOf(srcC);
        bareRuns.push_back(bareRelink(srcC, plain, walkThreads));
        const Discards after = discardsOf(srcC);
        discardRuns.push_back(static_cast<double>(after.done - before.done));
        discardMsRuns.push_back(static_cast<double>(after.milliseconds - before.milliseconds));
        fs::remove_all(srcC, ignored);
        fs::remove_all(plain, ignored);
    }

    std::printf("move of %d small + %d large files, %lld MiB, to a loop-mounted ext4 drive, median of %d rounds%s\n",
        smallFiles,
        kLargeFiles,
        totalMiB,
        kRounds,
        cold ? " (page cache dropped before each run)" : " (page cache NOT dropped)");
    const double ours = median(oursRuns);
    BenchTiming::printComparison("velmora-tool move", ours, "rsync -aHX", median(peerRuns), "<= 1.3");
    std::printf("where the move's time went (median; indented: parts of the phase above):\n");
    for (const auto &[name, runs] : phaseRuns)
        std::printf("  %s%-40s %.3f s\n", name[1] == ' ' ? "" : "  ", name.substr(name.find(' ') + 1).c_str(), median(runs));
    std::printf("  %-40s %.3f s\n", "time outside every named span above", median(outsideRuns));
    const double copying = phaseRuns.count("2 copying") ? median(phaseRuns["2 copying"]) : 0;
    const double cleaning = phaseRuns.count("5 cleaningUp") ? median(phaseRuns["5 cleaningUp"]) : 0;
    const double asMover = median(moverArgsRuns);
    std::printf("rsync, mover's arguments: %.3f s\n", asMover);
    std::printf("copy phase / rsync with the mover's arguments: %.3f (goal: <= 1.1)\n", copying / asMover);
    std::printf("relink phase / copy phase: %.3f (goal: <= 0.2)\n", cleaning / copying);
    const double walk = median(walkRuns);
    const double bare = median(bareRuns);
    std::printf("relink walk alone (after its flush): %.3f s\n", walk);
    std::printf("bare loop of stat, unlink, symlink on %u threads: %.3f s\n", walkThreads, bare);
    std::printf("  discards on the source's disk meanwhile: %.0f, %.0f ms of device time\n",
        median(discardRuns),
        median(discardMsRuns));
    std::printf("relink walk / bare loop: %.3f\n", walk / bare);
    std::printf("bare loop / copy phase: %.3f (the floor of the relink phase's ratio)\n", bare / copying);
    std::printf("(rsync with the mover's arguments + bare loop) / rsync -aHX: %.3f (the floor of the move's ratio)\n",
        (asMover + bare) / median(peerRuns));
    std::printf("floor (rsync with the mover's arguments + bare loop): %.3f s\n", asMover + bare);
    std::printf("move / floor: %.3f (goal: <= 1.1)\n", ours / (asMover + bare));
    const double writeOut = median(writeOutRuns);
    std::printf("rsync's copy written out to the drive afterwards (sync -f): %.3f s\n", writeOut);
    std::printf("move / (floor + that write-out): %.3f\n", ours / (asMover + writeOut + bare));
    cleanUp();
    return 0;
}
