// Times PermissionAudit::run() against one find walk that runs chmod in batches
// ({} +) with the same modes, on the same 100,000-entry tree reset to wrong modes
// before each run, and prints the ratio (goal: at most 1.2).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Foundation/PermissionAudit.h"

#include <ftw.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 99; // 1,000 folders + 99,000 files + the root
constexpr int kRounds = 3;

// Returning 0 keeps nftw walking; any other value would end the walk early and leave the remaining
// entries with the modes of the previous run.
int resetEntry(const char *path, const struct stat *facts, int type, FTW *)
{
    if (type == FTW_D || type == FTW_DP)
        ::chmod(path, 0755);
    else if (type == FTW_F)
        ::chmod(path, 0644);
    (void)facts;
    return 0;
}

// Runs before both timed sides, because each of them leaves the tree corrected and the next would
// find nothing to change. FTW_PHYS keeps the walk from following symbolic links, and 64 caps the
// directories held open at once.
void resetModes(const QByteArray &root)
{
    ::nftw(root.constData(), resetEntry, 64, FTW_PHYS);
}

bool buildTree(const QString &root)
{
    if (!QDir().mkpath(root))
        return false;
    for (int folder = 0; folder < kFolders; ++folder) {
        const QByteArray dir = QFile::encodeName(root) + "/folder-" + QByteArray::number(folder);
        if (::mkdir(dir.constData(), 0755) != 0)
            return false;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            // File numbers 0, 10, ... 90 become scripts, so each folder holds 10 .sh and 89 .json
            // files and both file branches of the find command have work.
            const QByteArray name = dir + "/item-" + QByteArray::number(file) + (file % 10 == 0 ? ".sh" : ".json");
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    return true;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // run() is given no path, so HOME has to point at this temporary home before the first round.
    QTemporaryDir home(QDir::tempPath() + u"/velmora-bench-home-XXXXXX"_s);
    ::setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    const QString root = home.filePath(u".velmora"_s);
    if (!buildTree(root)) {
        std::fprintf(stderr, "could not build the tree under %s\n", qPrintable(root));
        return 1;
    }
    const QByteArray rootBytes = QFile::encodeName(root);
    // The order of the branches matters: -exec with {} + always counts as true, so a .sh file
    // stops at the second branch with 700 and never reaches the third, which would set 600.
    const QString findScript = u"find \"$1\" \\( -type d -exec chmod 700 {} + \\)"
                               " -o \\( -type f -name '*.sh' -exec chmod 700 {} + \\)"
                               " -o \\( -type f -exec chmod 600 {} + \\)"_s;

    // Index 0 holds the audit and index 1 find; the large start value loses to the first real
    // time.
    double best[2] = { 1e9, 1e9 };
    for (int round = 0; round < kRounds; ++round) {
        resetModes(rootBytes);
        auto start = std::chrono::steady_clock::now();
        const PermissionAudit::Counts counts = PermissionAudit::run();
        best[0] = std::min(best[0], seconds(std::chrono::steady_clock::now() - start));
        // The reset gives every folder 0755 and every file 0644, so each inspected entry needs a
        // correction. A lower corrected count would mean the audit did less work than find, and
        // the ratio would not compare like with like.
        if (counts.errors != 0 || counts.corrected != counts.inspected) {
            std::fprintf(stderr,
                "audit: inspected %lld corrected %lld errors %lld\n",
                qlonglong(counts.inspected),
                qlonglong(counts.corrected),
                qlonglong(counts.errors));
            return 1;
        }

        resetModes(rootBytes);
        start = std::chrono::steady_clock::now();
        // The extra "sh" fills $0, which makes root the script's $1. The time includes starting
        // the shell and find.
        const int status = QProcess::execute(u"/bin/sh"_s, { u"-c"_s, findScript, u"sh"_s, root });
        best[1] = std::min(best[1], seconds(std::chrono::steady_clock::now() - start));
        if (status != 0) {
            std::fprintf(stderr, "find exited %d\n", status);
            return 1;
        }
    }
    // 1,000 * (99 + 1) + 1 = 100,001, the last one being the root folder.
    const qint64 entries = qint64(kFolders) * (kFilesPerFolder + 1) + 1;
    std::printf("permission_audit: %lld entries, best of %d\n", qlonglong(entries), kRounds);
    std::printf("  PermissionAudit::run()      %.3f s\n", best[0]);
    std::printf("  find -exec chmod {} +       %.3f s\n", best[1]);
    std::printf("  ratio (ours / find)         %.2f (goal <= 1.2)\n", best[0] / best[1]);
    return 0;
}
