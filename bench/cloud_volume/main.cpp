// One run: this computer's folder on a loop-mounted ext4 drive, mounted as the combined cloud
// volume by `velmora-tool cloud-volume run` (the application's bring-up) and by a hand-started
// `rclone mount` with the same remote and the same command line, alternating rounds. Each
// round, on a cold page cache and an emptied VFS cache, times:
//   writing a 1 GiB file into Home (closed and synced)
//   reading a 1 GiB file of Home
//   ls -R of a 20,000-file tree in Home
// Prints the medians and their ratios; the goal is at most 1.05 for each.
//
// It runs in its own PID and mount namespaces: the volume's quit path ends every server of
// the volume this user runs, and there only its own can be reached.
//
//   bench_cloud_volume [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/BenchAppDrive.h"
#include "Support/BenchFiles.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;
using BenchShell::quoted;
using BenchShell::readAll;

namespace
{

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr std::uint64_t kBigBytes = std::uint64_t(1) << 30;

// The mount table's type at `path`; empty when nothing is mounted there.
std::string mountTypeAt(const fs::path &path)
{
    std::ifstream table("/proc/self/mounts");
    std::string source, point, type, rest;
    std::string found;
    while (table >> source >> point >> type && std::getline(table, rest)) {
        if (point == path.string())
            found = type;
    }
    return found;
}

template<typename Condition>
bool waitFor(Condition condition, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// velmora-tool cloud-volume run, its standard input a pipe and its output a file.
class VolumeRun
{
public:
    bool start(const fs::path &log)
    {
        int in[2];
        if (::pipe(in) != 0)
            return false;
        m_log = log;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::close(in[0]);
            ::close(in[1]);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execl(VELMORA_TOOL, VELMORA_TOOL, "cloud-volume", "run", nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        m_input = in[1];
        return m_pid > 0;
    }
    void send(const std::string &line)
    {
        const std::string text = line + "\n";
        (void)!::write(m_input, text.data(), text.size());
    }
    int count(const std::string &prefix) const
    {
        std::istringstream lines(readAll(m_log));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    // The mount point of the last "MOUNTED at" line.
    std::string mountPoint() const
    {
        std::istringstream lines(readAll(m_log));
        std::string point;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("MOUNTED at ", 0) == 0)
                point = line.substr(11, line.find("  (") - 11);
        }
        return point;
    }
    std::string output() const
    {
        return readAll(m_log);
    }
    void quit()
    {
        if (m_pid <= 0)
            return;
        ::close(m_input);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    fs::path m_log;
};

// The command line of the process mounting `point` (NUL-separated in /proc).
std::vector<std::string> mountCommandLine(const fs::path &point)
{
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = readAll(entry.path() / "cmdline");
        std::vector<std::string> args;
        std::string arg;
        for (char c : cmdline) {
            if (c == '\0') {
                args.push_back(arg);
                arg.clear();
            } else {
                arg += c;
            }
        }
        if (args.size() > 3 && args[1] == "mount" && args[2] == "VelmoraCloud:" && args[3] == point.string())
            return args;
    }
    return {};
}

struct Timings {
    std::vector<double> write, read, list;
};

// Times one round; the written file's place on the drive, once it has landed there.
fs::path timeRound(const fs::path &mnt, const fs::path &onDrive, int round, Timings &into)
{
    const fs::path written = mnt / "Home" / ("written-" + std::to_string(round) + ".bin");
    BenchShell::dropCaches();
    into.write.push_back(BenchTiming::timeShell(
        "dd if=/dev/zero of=" + quoted(written.string()) + " bs=4M count=256 conv=fsync status=none", "write"));
    BenchShell::dropCaches();
    into.read.push_back(BenchTiming::timeShell("cat " + quoted((mnt / "Home/big.bin").string()) + " > /dev/null", "read"));
    BenchShell::dropCaches();
    into.list.push_back(BenchTiming::timeShell("ls -R " + quoted((mnt / "Home/Tree").string()) + " > /dev/null", "ls -R"));
    // Sent to the drive before the mount goes, so no round leaves work for the next.
    const fs::path landed = onDrive / written.filename();
    if (!waitFor([&] { return fs::exists(landed) && fs::file_size(landed) == kBigBytes; }, 600)) {
        std::fprintf(stderr, "the written file never reached the drive\n");
        std::exit(1);
    }
    return landed;
}

const BenchAppDrive *s_setup = nullptr;

int runInside(int rounds)
{
    static const BenchAppDrive setup(fs::temp_directory_path(), "bench-cloud-volume");
    // A failed step exits at once: the work folder and its drive image go then too.
    s_setup = &setup;
    std::atexit([] { s_setup->cleanUp(); });
    const std::string failure = setup.setUp(6144, (setup.work / "bundle").c_str());
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    // A computer's folder on the drive (the only one, so this computer's), then its path as
    // the application finds it.
    fs::create_directories(setup.drive / "VELM-bench");
    const fs::path listing = setup.work / "entries.txt";
    if (!BenchShell::sh(std::string(VELMORA_TOOL) + " cloud-volume entries > " + quoted(listing.string()))) {
        std::fprintf(stderr, "velmora-tool cloud-volume entries failed\n");
        return 1;
    }
    const std::string first = readAll(listing);
    const std::size_t a = first.find('\t'), b = first.find('\t', a + 1), c = first.find('\t', b + 1);
    if (first.rfind("Home\tlocal\t", 0) != 0 || c == std::string::npos) {
        std::fprintf(stderr, "no Home member: %s\n", first.c_str());
        return 1;
    }
    const fs::path home = first.substr(b + 1, c - b - 1);
    for (int folder = 0; folder < kFolders; ++folder) {
        const fs::path dir = home / "Tree" / ("folder-" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(dir / ("file-" + std::to_string(file) + ".txt")) << "contents " << file << '\n';
    }
    if (!BenchFiles::writeIncompressible((home / "big.bin").string(), kBigBytes, 69)) {
        std::fprintf(stderr, "could not write the 1 GiB file\n");
        return 1;
    }
    BenchShell::sh("sync");

    VolumeRun run;
    if (!run.start(setup.work / "run.log")) {
        return 1;
    }
    const fs::path cache = setup.drive / ".velmora-cloud-cache";
    const auto emptyCache = [&] {
        std::error_code ignored;
        fs::remove_all(cache / "vfs", ignored);
        fs::remove_all(cache / "vfsMeta", ignored);
    };
    Timings ours, peer;
    std::vector<std::string> command;
    fs::path point;
    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        for (int turn = 0; turn < 2 && status == 0; ++turn) {
            const bool oursNow = (round + turn) % 2 == 0 || command.empty();
            const int index = round * 2 + turn;
            emptyCache();
            if (oursNow) {
                const int before = run.count("MOUNTED at ");
                run.send("enable");
                if (!waitFor([&] { return run.count("MOUNTED at ") > before || run.count("ABORT") > 0; }, 120)
                    || run.count("ABORT") > 0) {
                    std::fprintf(stderr, "the volume did not mount:\n%s\n", run.output().c_str());
                    status = 1;
                    break;
                }
                point = run.mountPoint();
                if (command.empty()) {
                    // The same command line on a mount point of its own, so that nothing of
                    // the volume's tear-down can reach it.
                    command = mountCommandLine(point);
                    if (!command.empty())
                        command[3] = (setup.work / "peer-mount").string();
                }
                const fs::path landed = timeRound(point, home, index, ours);
                run.send("disable");
                if (!waitFor([&] { return mountTypeAt(point).empty() && mountCommandLine(point).empty(); }, 120)) {
                    std::fprintf(stderr, "the volume did not go down:\n%s\n", run.output().c_str());
                    status = 1;
                }
                fs::remove(landed);
            } else {
                // The same command line, started by hand.
                const fs::path peerPoint = setup.work / "peer-mount";
                fs::create_directories(peerPoint);
                const pid_t pid = ::fork();
                if (pid == 0) {
                    ::setsid();
                    std::vector<char *> argv;
                    for (std::string &arg : command)
                        argv.push_back(arg.data());
                    argv.push_back(nullptr);
                    const int out = ::open((setup.work / "peer.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                    ::dup2(out, STDOUT_FILENO);
                    ::dup2(out, STDERR_FILENO);
                    ::execv(argv[0], argv.data());
                    ::_exit(127);
                }
                if (!waitFor([&] { return mountTypeAt(peerPoint) == "fuse.rclone"; }, 120)) {
                    std::fprintf(stderr, "rclone mount did not mount: %s\n", readAll(setup.work / "peer.log").c_str());
                    ::kill(pid, SIGTERM);
                    ::waitpid(pid, nullptr, 0);
                    status = 1;
                    break;
                }
                const fs::path landed = timeRound(peerPoint, home, index, peer);
                BenchShell::sh("fusermount3 -u " + quoted(peerPoint.string()));
                ::waitpid(pid, nullptr, 0);
                fs::remove(landed);
            }
        }
    }
    run.quit();
    if (!mountTypeAt(point).empty())
        BenchShell::sh("fusermount3 -uz " + quoted(point.string()));
    setup.cleanUp();
    if (status != 0 || ours.write.empty() || peer.write.empty())
        return 1;
    std::printf("writing a 1 GiB file\n");
    BenchTiming::printComparison("managed volume", BenchTiming::median(ours.write), "rclone mount",
        BenchTiming::median(peer.write), "at most 1.05");
    std::printf("reading a 1 GiB file\n");
    BenchTiming::printComparison("managed volume", BenchTiming::median(ours.read), "rclone mount",
        BenchTiming::median(peer.read), "at most 1.05");
    BenchTiming::printSpread("managed volume reads", ours.read);
    BenchTiming::printSpread("rclone mount reads", peer.read);
    std::printf("ls -R of 20,000 files in %d folders\n", kFolders);
    BenchTiming::printComparison("managed volume", BenchTiming::median(ours.list), "rclone mount",
        BenchTiming::median(peer.list), "at most 1.05");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!fs::exists("/dev/fuse")) {
        std::fprintf(stderr, "FUSE is not available here\n");
        return 1;
    }
    if (!std::getenv("BENCH_CLOUD_VOLUME_INSIDE")) {
        ::setenv("BENCH_CLOUD_VOLUME_INSIDE", "1", 1);
        const std::string self = fs::canonical("/proc/self/exe").string();
        ::execlp("unshare", "unshare", "--pid", "--fork", "--mount", "--mount-proc", "--propagation", "private",
            self.c_str(), std::to_string(rounds).c_str(), nullptr);
        std::perror("unshare");
        return 1;
    }
    return runInside(rounds);
}
