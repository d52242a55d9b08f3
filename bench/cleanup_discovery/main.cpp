// Times CleanupDiscovery::discoverSources() over a home of 40 cache folders (each past the
// 50 MiB floor, with 200 small files) against one GNU `du -sk` of the same folders, on a warm
// cache, checks that both give the same sizes and prints the ratio of the medians. Goal: at most
// 1.3. Also against a shell loop of one `du -sk` per folder, the processes discovery starts.
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "CleanupRules/CleanupDiscovery.h"
#include "Support/BenchTiming.h"
#include "Support/DuOutput.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 200;
constexpr qint64 kFolderBytes = 51 * 1024 * 1024;
constexpr int kRounds = 7;

bool layOut(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const int fd = ::open(QFile::encodeName(folder + u"/blob"_s).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::posix_fallocate(fd, 0, kFolderBytes) != 0)
        return false;
    ::close(fd);
    for (int f = 0; f < kFilesPerFolder; ++f) {
        QFile file(folder + u"/f"_s + QString::number(f));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(512, 'x')) != 512)
            return false;
    }
    return true;
}

std::map<QString, qint64> peerSizes(const QStringList &folders)
{
    QProcess du;
    du.start(u"du"_s, QStringList { u"-sk"_s } + folders);
    du.waitForFinished(-1);
    return duSizesByPath(QString::fromUtf8(du.readAllStandardOutput()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home(QDir::tempPath() + u"/velmora-bench-discovery-XXXXXX"_s);
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + u"/.cache"_s));
    QStringList folders;
    for (int i = 0; i < kFolders; ++i) {
        folders << home.path() + u"/.cache/app"_s + QString::number(i);
        if (!layOut(folders.last())) {
            std::fprintf(stderr, "could not lay out %s\n", qPrintable(folders.last()));
            return 1;
        }
    }
    const CleanupDiscovery::Context context = CleanupDiscovery::Context::current();

    // Discovery runs one du per folder (several at once): the same processes started one after
    // another from a shell loop show what process start-up alone costs.
    QString loop = u"for d in"_s;
    for (const QString &folder : folders)
        loop += u" '"_s + folder + u'\'';
    loop += u"; do du -sk \"$d\" >/dev/null; done"_s;

    std::vector<double> oursTimes, peerTimes, loopTimes;
    QList<CleanupSource> sources;
    std::map<QString, qint64> peer;
    for (int round = 0; round <= kRounds; ++round) {
        auto start = BenchTiming::Clock::now();
        sources = CleanupDiscovery::discoverSources(context).result();
        const double ours = BenchTiming::secondsSince(start);
        start = BenchTiming::Clock::now();
        peer = peerSizes(folders);
        const double theirs = BenchTiming::secondsSince(start);
        const double looped = BenchTiming::timeShell(loop.toStdString(), "du loop");
        // The first round warms the cache.
        if (round > 0) {
            oursTimes.push_back(ours);
            peerTimes.push_back(theirs);
            loopTimes.push_back(looped);
        }
    }
    if (sources.size() != kFolders || peer.size() != std::size_t(kFolders)) {
        std::fprintf(stderr, "found %lld sources, du %zu folders\n", qlonglong(sources.size()), peer.size());
        return 1;
    }
    for (const CleanupSource &source : sources) {
        if (peer[source.path] != source.bytes) {
            std::fprintf(stderr, "size differs for %s\n", qPrintable(source.path));
            return 1;
        }
    }
    BenchTiming::printComparison("discoverSources()",
        BenchTiming::median(oursTimes),
        "du -sk (one run)",
        BenchTiming::median(peerTimes),
        "<= 1.3");
    BenchTiming::printComparison("discoverSources()",
        BenchTiming::median(oursTimes),
        "du -sk per folder",
        BenchTiming::median(loopTimes),
        "(process start-up)");
    return 0;
}
