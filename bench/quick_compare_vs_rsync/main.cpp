// Builds about 100,000 small files and a `cp -a` copy in which a few hundred entries are
// changed (modes, sizes, times), then times quickCompare(src, copy) against
// `rsync -an --itemize-changes src/ copy/`. Each side runs once untimed first so both
// read from a warm cache. Goal: at most 1.0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "Relocation/TreeQuickCompare.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// Returns true only if the whole content was written and the close succeeded. close() stands first
// in the final test so that the descriptor is released even after a short write.
bool writeFile(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && ok;
}

// Puts 50 folders under each parent, so folder 123, file 4 is root/d2/f123/n4. changeCopy() relies
// on the same mapping to find its targets.
std::string filePath(const std::string &root, int folder, int file)
{
    return root + "/d" + std::to_string(folder / 50) + "/f" + std::to_string(folder) + "/n" + std::to_string(file);
}

bool buildTree(const std::string &root)
{
    for (int f = 0; f < kFolders; ++f) {
        // section() drops the last path component, leaving the folder that holds the files.
        if (!QDir().mkpath(QString::fromStdString(filePath(root, f, 0)).section(u'/', 0, -2)))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            // Sizes run from 64 to 160 bytes; file 9 gets 64 + 2 * 16 = 96 bytes of 'j'.
            if (!writeFile(filePath(root, f, i), std::string(64 + (i % 7) * 16, 'a' + (i % 26))))
                return false;
        }
    }
    return true;
}

// A few hundred changes spread over the copy.
bool changeCopy(const std::string &copy)
{
    // Each pass changes three different files in folders k*10, k*10+3 and k*10+5, the highest
    // being 995, so the total is exactly 300 entries. No name is added or removed, which leaves
    // the folders' own times alone.
    for (int k = 0; k < 100; ++k) {
        if (::chmod(filePath(copy, k * 10, 1).c_str(), 0600) != 0)
            return false;
        // 12 bytes replace the 96 that file 2 had, so the size is sure to differ.
        if (!writeFile(filePath(copy, k * 10 + 3, 2), "changed size"))
            return false;
        const struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        if (::utimensat(AT_FDCWD, filePath(copy, k * 10 + 5, 3).c_str(), times, 0) != 0)
            return false;
    }
    return true;
}

double timeOurs(const QString &src, const QString &copy)
{
    const auto start = Clock::now();
    const auto differences = TreeQuickCompare::quickCompare(src, copy);
    const double elapsed = BenchTiming::secondsSince(start);
    // 300 is 3 * 100 from changeCopy(); a change to its loop must be matched here. An empty result
    // is reported as 0 differences.
    if (!differences || differences->size() != 300) {
        std::fprintf(
            stderr, "quickCompare: unexpected result (%zu differences)\n", differences ? differences->size() : 0);
        std::exit(1);
    }
    return elapsed;
}

double timePeer(const std::string &src, const std::string &copy)
{
    // The trailing slashes make rsync compare the contents of the two folders, and -n leaves the
    // copy unchanged for the next run.
    return BenchTiming::timeShell(
        "rsync -an --itemize-changes '" + src + "/' '" + copy + "/' >/dev/null", "the rsync dry run");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string src = dir.filePath(u"src"_s).toStdString();
    const std::string copy = dir.filePath(u"copy"_s).toStdString();
    std::printf("building the tree (%d files) ...\n", kFolders * kFilesPerFolder);
    // The order is fixed: cp -a needs the finished source and keeps modes and times, so only the
    // later changes differ. The copy must not exist beforehand, or cp would place src inside it.
    if (!buildTree(src) || std::system(("cp -a '" + src + "' '" + copy + "'").c_str()) != 0 || !changeCopy(copy)) {
        std::fprintf(stderr, "could not build the trees\n");
        return 1;
    }
    const QString qsrc = QString::fromStdString(src);
    const QString qcopy = QString::fromStdString(copy);
    timeOurs(qsrc, qcopy);
    timePeer(src, copy);
    const double ours = timeOurs(qsrc, qcopy);
    const double peer = timePeer(src, copy);
    BenchTiming::printComparison("quickCompare:", ours, "rsync -an itemize:", peer, "at most 1.0");
    return 0;
}
