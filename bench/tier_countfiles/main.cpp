// Times the two-pane window's countFiles() of a tree of 25,000 files (some hidden, some links,
// in nested folders) against `find <dir> -not -path '*/.*' \( -type f -o -type l \) | head -n
// 20000 | wc -l` in one run, and prints the ratio of the medians (goal: at most 1.5).
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/BenchTiming.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

// 500 of these are hidden, which leaves 24,500 to count. That must stay above the 20,000 lines
// `head` lets through, or the check after the rounds fails.
constexpr int kFiles = 25000;
constexpr int kPerFolder = 250;
constexpr int kRounds = 7;

// Spreads the files over 100 folders, ten under each of d0 to d9: file 2602 has 2602 / 250 = 10
// and becomes d0/s10/file-2602. Returns false at the first failure.
bool plantTree(const QString &root)
{
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray folder = QFile::encodeName(root) + "/d" + QByteArray::number(i / kPerFolder % 10) + "/s"
            + QByteArray::number(i / kPerFolder);
        // Only the first file of each folder makes it; the next 249 rely on it.
        if (i % kPerFolder == 0 && !QDir().mkpath(QFile::decodeName(folder)))
            return false;
        const QByteArray path = folder + (i % 50 == 0 ? "/.hidden-" : "/file-") + QByteArray::number(i);
        if (i % 25 == 1) {
            // The links point at nothing, as number 0 is planted as .hidden-0. `-type l` counts
            // them all the same, because find does not follow them.
            if (::symlink("file-0", path.constData()) != 0)
                return false;
            continue;
        }
        // The files stay empty, since counting needs only names and types. O_EXCL makes a name
        // used twice an error.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-count-XXXXXX"_s);
    const QString tree = work.filePath(u"tree"_s);
    if (!plantTree(tree)) {
        std::fprintf(stderr, "could not plant the tree under %s\n", qPrintable(work.path()));
        return 1;
    }
    // `-not -path` drops the hidden files, and `head` ends the search at the limit instead of
    // letting it walk the whole tree.
    const std::string find = "find '" + QFile::encodeName(tree).toStdString()
        + "' -not -path '*/.*' \\( -type f -o -type l \\) | head -n 20000 | wc -l > /dev/null";
    std::vector<double> ours;
    std::vector<double> peer;
    int counted = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        // Ours and the peer alternate within a round, so a change in the machine's load touches
        // both.
        counted = TwoPaneWindowModel::countFiles(tree);
        ours.push_back(secondsSince(start));
        peer.push_back(BenchTiming::timeShell(find, "find | head | wc -l"));
    }
    // Looks at the last round's count. Anything but the limit means that the two sides did not do
    // the same work.
    if (counted != TwoPaneWindowModel::kCountLimit) {
        std::fprintf(stderr, "counted %d, not the limit %d\n", counted, TwoPaneWindowModel::kCountLimit);
        return 1;
    }
    // Medians of seven rounds, so a slow first one with cold caches hardly shows.
    const double ratio = median(ours) / median(peer);
    std::printf("countFiles %d files: ours %.4f s, find|head|wc -l %.4f s, ratio %.2f (goal <= 1.5)\n",
        kFiles,
        median(ours),
        median(peer),
        ratio);
    return 0;
}
