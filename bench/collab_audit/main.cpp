// Times the folder audit (SyncAuditResult::audit: rules, walk and du) of a 100,000-file tree
// against `find <root> -type f | wc -l` followed by `du -sk <root>` on the same tree, in turns,
// and prints the ratio of the medians. Goal: at most 1.5.
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CollabSync/SyncAuditResult.h"
#include "CollabSync/SyncPair.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

// 1000 folders of 100 files make the 100,000 that main() checks the audit's counts against. With
// 50 parts to a module the tree has 20 modules.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRounds = 7;

bool buildTree(const QByteArray &root)
{
    for (int folder = 0; folder < kFolders; ++folder) {
        const QByteArray dir =
            root + "/module-" + QByteArray::number(folder / 50) + "/part-" + QByteArray::number(folder);
        // mkdir makes one level only, so the module folder must exist before its parts. It is made
        // at the first part of each group: folder 0 makes module-0, folder 50 makes module-1,
        // folder 950 makes module-19.
        if (folder % 50 == 0 && ::mkdir((root + "/module-" + QByteArray::number(folder / 50)).constData(), 0755) != 0)
            return false;
        if (::mkdir(dir.constData(), 0755) != 0)
            return false;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            // Every tenth a name the default exclusions skip.
            const QByteArray name = dir + "/item-" + QByteArray::number(file) + (file % 10 == 0 ? ".tmp" : ".dat");
            // O_EXCL turns an existing name into a failure. Ten names per folder end in .tmp, so
            // 10,000 of the 100,000 do.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, "data", 4) != 4)
                return false;
            ::close(fd);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Below the home (the audit refuses paths directly under /tmp): a folder of its own.
    QTemporaryDir work(QDir::homePath() + u"/velmora-bench-audit-XXXXXX"_s);
    const QString root = work.filePath(u"Project tree"_s);
    if (!QDir().mkpath(root) || !buildTree(QFile::encodeName(root))) {
        std::fprintf(stderr, "could not build the tree under %s\n", qPrintable(root));
        return 1;
    }
    // The root's name contains a space, so it must be quoted before it enters a shell command.
    const std::string quoted = BenchShell::quoted(QFile::encodeName(root).toStdString());
    const std::string peerCommand =
        "find " + quoted + " -type f | wc -l >/dev/null && du -sk " + quoted + " >/dev/null";
    std::vector<double> ours;
    std::vector<double> peer;
    SyncAuditResult result;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        // The wait belongs to the timed span, because audit() hands back a future. The result is
        // fetched only after the clock has been read.
        QFuture<SyncAuditResult> future = SyncAuditResult::audit(root, SyncPair::defaultExcludes());
        future.waitForFinished();
        ours.push_back(secondsSince(start));
        result = future.result();
        peer.push_back(BenchTiming::timeShell(peerCommand, "find and du"));
    }
    // Checks the last round's result before any time is printed: a block reason, or counts that do
    // not add up to 100,000 (say 90,000 + 10,000), ends the run with 1.
    if (result.blockReason || result.fileCount + result.skippedCount != kFolders * kFilesPerFolder) {
        std::fprintf(
            stderr, "the audit saw %lld + %lld files\n", (long long)result.fileCount, (long long)result.skippedCount);
        return 1;
    }
    const double a = median(ours);
    const double b = median(peer);
    std::printf("collab_audit: %d files in %d folders, median of %d\n", kFolders * kFilesPerFolder, kFolders, kRounds);
    std::printf("  SyncAuditResult::audit()          %.3f s (%lld syncing, %lld skipped, %lld bytes)\n",
        a,
        (long long)result.fileCount,
        (long long)result.skippedCount,
        (long long)result.sizeBytes);
    std::printf("  find -type f | wc -l; du -sk      %.3f s\n", b);
    // Below 1 the audit was the faster one. The goal is only printed; a higher ratio still exits
    // with 0.
    std::printf("  ratio (ours / find and du)        %.3f (goal <= 1.5)\n", a / b);
    return 0;
}
