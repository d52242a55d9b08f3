// Times FolderWatcher from start() until a probe write inside a 20,000-folder tree is delivered
// against inotifywait -m -r on the same tree (from its start until it prints the probe's
// event), in turns, and prints the ratio of the medians. Goal: at most 1.5.
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/FolderWatcher.h"
#include "Support/BenchTiming.h"

// POSIX leaves this declaration to the program; posix_spawn gets it so that the child inherits the
// environment.
extern char **environ;

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

// Each group folder counts as one of its own 100, so 200 groups of 1 + 99 folders give the 20,000
// that main() prints.
constexpr int kTopFolders = 200;
constexpr int kFoldersEach = 100;
constexpr int kRounds = 5;

bool buildTree(const QByteArray &root)
{
    for (int top = 0; top < kTopFolders; ++top) {
        const QByteArray folder = root + "/group-" + QByteArray::number(top);
        if (::mkdir(folder.constData(), 0755) != 0)
            return false;
        // Stops at folder-98, the last inner folder; main() puts its probes there, so the two
        // bounds must change together.
        for (int inner = 0; inner < kFoldersEach - 1; ++inner) {
            if (::mkdir((folder + "/folder-" + QByteArray::number(inner)).constData(), 0755) != 0)
                return false;
        }
    }
    return true;
}

// Closing the descriptor after the write is what raises the close_write event inotifywaitRound()
// listens for. A failure ends the whole process, since a round without a probe has nothing to
// time.
void writeProbe(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "probe", 5) != 5) {
        std::fprintf(stderr, "could not write the probe\n");
        std::exit(1);
    }
    ::close(fd);
}

// The callback and this function share `seen` under `lock`. The watcher is declared after the
// lock, the condition and the flag, so it is destroyed before them and its callback does not
// outlive what it refers to by way of this scope.
double oursRound(const QString &root, const QByteArray &probe)
{
    std::mutex lock;
    std::condition_variable arrived;
    bool seen = false;
    const QString probeName = QFile::decodeName(probe);
    const auto start = Clock::now();
    FolderWatcher watcher(root, 0.0, [&](const QStringList &paths) {
        const std::lock_guard guard(lock);
        // Once true, the flag stays true, so a later batch of paths without the probe cannot undo
        // it.
        seen = seen || paths.contains(probeName);
        arrived.notify_all();
    });
    // Waiting here counts the set-up in the time and keeps the probe from being written before
    // start() has finished.
    watcher.start().waitForFinished();
    writeProbe(probe);
    std::unique_lock guard(lock);
    // The predicate covers a callback that ran before this wait began: `seen` is then already true
    // and the wait returns at once. After 60 seconds without the probe the process exits.
    if (!arrived.wait_for(guard, std::chrono::seconds(60), [&] { return seen; })) {
        std::fprintf(stderr, "the watcher never reported the probe\n");
        std::exit(1);
    }
    return secondsSince(start);
}

// Reads the child's output until `needle` has appeared; false at end of output.
bool readUntil(int fd, std::string &buffer, const std::string &needle)
{
    // Searches the whole buffer, not just the newest chunk, so text split over two reads, such as
    // "Watches est" and "ablished.", is still found.
    while (buffer.find(needle) == std::string::npos) {
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        buffer.append(chunk, std::size_t(got));
    }
    return true;
}

double inotifywaitRound(const QByteArray &root, const QByteArray &probe)
{
    int out[2];
    int err[2];
    // Close-on-exec shuts the pipe ends in the child, while the copies made by dup2 on stdout and
    // stderr lose that flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv needs a mutable char pointer, and the string behind it must live until posix_spawn
    // returns.
    std::string rootText = root.toStdString();
    std::vector<char *> argv { const_cast<char *>("/usr/bin/inotifywait"),
        const_cast<char *>("-m"),
        const_cast<char *>("-r"),
        const_cast<char *>("-e"),
        const_cast<char *>("close_write"),
        rootText.data(),
        nullptr };
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "inotifywait could not start (is inotify-tools installed?)\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    std::string errors;
    std::string events;
    // The probe may be written only once inotifywait has reported its watches. This process has
    // closed its own write ends, so an early exit of the child shows up as end of output, and its
    // message is in `errors`.
    if (!readUntil(err[0], errors, "Watches established.")) {
        std::fprintf(stderr, "inotifywait: %s\n", errors.c_str());
        std::exit(1);
    }
    writeProbe(probe);
    // inotifywait prints the folder and the file name as separate fields, so only the part after
    // the last slash is searched for, such as "peer-3".
    const std::string probeName = probe.mid(probe.lastIndexOf('/') + 1).toStdString();
    if (!readUntil(out[0], events, probeName)) {
        std::fprintf(stderr, "inotifywait never reported the probe\n");
        std::exit(1);
    }
    // Read before the child is stopped, so its shutdown is not timed. With -m it would run on,
    // hence the signal, and waitpid then reaps it.
    const double elapsed = secondsSince(start);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    ::close(err[0]);
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-watch-XXXXXX"_s);
    const QString root = work.filePath(u"Watched tree"_s);
    const QByteArray rootBytes = QFile::encodeName(root);
    if (!QDir().mkpath(root) || !buildTree(rootBytes)) {
        std::fprintf(stderr, "could not build the tree under %s\n", qPrintable(root));
        return 1;
    }
    const QByteArray probeFolder =
        rootBytes + "/group-" + QByteArray::number(kTopFolders - 1) + "/folder-" + QByteArray::number(kFoldersEach - 2);
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < kRounds; ++round) {
        // Each round uses new names (ours-0, peer-0, ours-1), so a reported name can only belong
        // to the round being timed.
        ours.push_back(oursRound(root, probeFolder + "/ours-" + QByteArray::number(round)));
        peer.push_back(inotifywaitRound(rootBytes, probeFolder + "/peer-" + QByteArray::number(round)));
    }
    const double a = median(ours);
    const double b = median(peer);
    std::printf("collab_watch: %d folders, median of %d\n", kTopFolders * kFoldersEach, kRounds);
    std::printf("  FolderWatcher start() to the probe      %.3f s\n", a);
    std::printf("  inotifywait -m -r start to the probe    %.3f s\n", b);
    std::printf("  ratio (ours / inotifywait)              %.3f (goal <= 1.5)\n", a / b);
    return 0;
}
