// Times FolderInUseProbe::probe() against raw `lsof +D <path> -F pc` (spawned directly, its
// output read to the end) on the same 100,000-file tree with a few processes holding files
// open in it, in turns, and prints the ratio of the medians. Goal: at most 1.05.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "Foundation/FolderInUseProbe.h"
#include "Support/BenchTiming.h"

// Handed to posix_spawn so that the children inherit this process's environment.
extern char **environ;

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
// Each holder opens files in folders index * 7 and index * 11, so at most 91 holders fit into 1000
// folders: index 90 reaches folder 990.
constexpr int kHolders = 4;
constexpr int kRounds = 7;

// The root must exist already and be empty: mkdir makes one level only, and O_EXCL refuses a file
// that is there. Stops at the first failure. The files stay empty, as only their being open
// matters.
bool buildTree(const QString &root)
{
    for (int folder = 0; folder < kFolders; ++folder) {
        const QByteArray dir = QFile::encodeName(root) + "/folder-" + QByteArray::number(folder);
        if (::mkdir(dir.constData(), 0755) != 0)
            return false;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const QByteArray name = dir + "/item-" + QByteArray::number(file) + ".dat";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    return true;
}

// The first argument must be a full path, since posix_spawn does not search PATH. Returns -1 when
// the process cannot be started.
pid_t spawn(const std::vector<std::string> &args, posix_spawn_file_actions_t *actions)
{
    // These pointers lead into the strings of args, which outlive the call. The list has to end
    // with a null pointer.
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// A process holding two files of the tree open until it is killed.
pid_t startHolder(const QString &root, int index)
{
    // Holder 3 opens item-1.dat in folder-21 and item-2.dat in folder-33. Holder 0 has both its
    // files in folder-0.
    const std::string first =
        QFile::encodeName(root).toStdString() + "/folder-" + std::to_string(index * 7) + "/item-1.dat";
    const std::string second =
        QFile::encodeName(root).toStdString() + "/folder-" + std::to_string(index * 11) + "/item-2.dat";
    // The paths arrive as $0 and $1, so the space in the tree's name needs no escaping. The second
    // exec turns the shell into sleep under the same pid, so killing that pid closes both files.
    // All rounds must end within the 600 s.
    return spawn({ "/bin/sh", "-c", "exec 3<\"$0\" 4<\"$1\"; exec sleep 600", first, second }, nullptr);
}

// Turns the callback into a blocking call. The callback writes to locals of this function, so it
// must not return before the answer is in.
double probeRound(const QString &root, qsizetype *entryCount)
{
    const auto start = Clock::now();
    QEventLoop loop;
    std::optional<FolderInUseProbe::Entries> result;
    bool answered = false;
    FolderInUseProbe::probe(root, &loop, [&](std::optional<FolderInUseProbe::Entries> entries) {
        result = std::move(entries);
        answered = true;
        loop.quit();
    });
    // The answer may come before probe() returns. The quit would then come too early to end a loop
    // started afterwards, which would wait forever.
    if (!answered)
        loop.exec();
    const double elapsed = secondsSince(start);
    if (!result) {
        std::fprintf(stderr, "probe: no answer\n");
        std::exit(1);
    }
    *entryCount = result->size();
    return elapsed;
}

double lsofRound(const QString &root, qsizetype *lines)
{
    const auto start = Clock::now();
    int fds[2];
    // Close-on-exec keeps the pipe's original ends out of lsof. The copy made on its standard
    // output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn({ "/usr/bin/lsof", "+D", QFile::encodeName(root).toStdString(), "-F", "pc" }, &actions);
    // The parent's write end is closed next as well: while it is open, the read below never sees
    // the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    QByteArray output;
    char buffer[65536];
    // Drained before waiting for the child, because lsof would block on a full pipe and never
    // exit.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken once the child has been reaped but before the lines are counted, so the counting is
    // not timed.
    const double elapsed = secondsSince(start);
    *lines = output.count('\n');
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    // The event loop in probeRound needs an application object.
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-probe-XXXXXX"_s);
    const QString root = work.filePath(u"Held tree"_s);
    if (!QDir().mkpath(root) || !buildTree(root)) {
        std::fprintf(stderr, "could not build the tree under %s\n", qPrintable(root));
        return 1;
    }
    std::vector<pid_t> holders;
    for (int i = 0; i < kHolders; ++i)
        holders.push_back(startHolder(root, i));
    ::usleep(200 * 1000); // let the holders open their files

    std::vector<double> ours;
    std::vector<double> raw;
    qsizetype entries = 0;
    qsizetype lines = 0;
    // Taking turns spreads any drift in the machine's load over both sides. The two counts are
    // overwritten each round, so those printed come from the last one.
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(probeRound(root, &entries));
        raw.push_back(lsofRound(root, &lines));
    }
    // Each holder is reaped after the kill, so its files are closed before the temporary folder is
    // removed at the end of main.
    for (pid_t pid : holders) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    const double a = median(ours);
    const double b = median(raw);
    std::printf("folder_probe: %d files in %d folders, %d holders, median of %d\n",
        kFolders * kFilesPerFolder,
        kFolders,
        kHolders,
        kRounds);
    std::printf("  FolderInUseProbe::probe()   %.3f s (%lld entries)\n", a, static_cast<long long>(entries));
    std::printf("  lsof +D <path> -F pc        %.3f s (%lld lines)\n", b, static_cast<long long>(lines));
    // Medians of 0.42 s and 0.40 s would give 1.050, just within the goal.
    std::printf("  ratio (ours / lsof)         %.3f (goal <= 1.05)\n", a / b);
    return 0;
}
