// Times CloudUsageProbe::refresh() over eight folders of 5,000 small files each against
// `xargs -P4 -n1 du -sk` of the same folders, on a warm cache, checks that both give the same
// sizes and prints the ratio of the medians. Goal: at most 1.2.
#include <cstdio>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "CleanupRules/CloudUsageProbe.h"
#include "Support/BenchTiming.h"
#include "Support/DuOutput.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFolders = 8;
constexpr int kFilesPerFolder = 5000;
constexpr int kRounds = 7;

// Runs one du per folder, up to four at once. They finish in any order, so the sizes are keyed by
// path and not by position.
std::map<QString, qint64> peerSizes(const QStringList &folders)
{
    QProcess xargs;
    xargs.start(u"xargs"_s, { u"-0"_s, u"-P4"_s, u"-n1"_s, u"du"_s, u"-sk"_s });
    // Names end in a NUL to match -0; split on blanks, "Provider 0" would reach du as two
    // arguments.
    for (const QString &folder : folders)
        xargs.write(QFile::encodeName(folder) + '\0');
    // xargs reads until its input ends. Without this it would keep waiting for more names, and the
    // wait below, which has no time limit, would never return.
    xargs.closeWriteChannel();
    xargs.waitForFinished(-1);
    return duSizesByPath(QString::fromUtf8(xargs.readAllStandardOutput()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root(QDir::tempPath() + u"/velmora-bench-cloud-usage-XXXXXX"_s);
    QStringList folders;
    for (int i = 0; i < kFolders; ++i) {
        const QString folder = root.path() + u"/Provider "_s + QString::number(i);
        folders << folder;
        // 50 subfolders of 100 files each make up the folder's 5,000.
        for (int d = 0; d < 50; ++d) {
            const QString sub = folder + u"/d"_s + QString::number(d);
            QDir().mkpath(sub);
            for (int f = 0; f < kFilesPerFolder / 50; ++f) {
                QFile file(sub + u"/f"_s + QString::number(f));
                if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(700, 'x')) != 700)
                    return 1;
            }
        }
    }

    CloudUsageProbe probe;
    std::vector<double> oursTimes, peerTimes;
    std::map<QString, qint64> peer;
    for (int round = 0; round <= kRounds; ++round) {
        // The loop is new in each round and is the receiver of the connection, so the connection
        // goes with it and none pile up on the probe, which lives through all rounds.
        QEventLoop loop;
        QObject::connect(&probe, &CloudUsageProbe::lastRefreshChanged, &loop, &QEventLoop::quit);
        auto start = BenchTiming::Clock::now();
        probe.refresh(folders);
        // The signal has to arrive while this runs, because a quit() issued before exec() is
        // forgotten. The benchmark therefore relies on refresh() returning before
        // lastRefreshChanged is emitted.
        loop.exec();
        const double ours = BenchTiming::secondsSince(start);
        start = BenchTiming::Clock::now();
        peer = peerSizes(folders);
        const double theirs = BenchTiming::secondsSince(start);
        // Round 0 reads the folders into the cache for both sides and is not recorded.
        if (round > 0) {
            oursTimes.push_back(ours);
            peerTimes.push_back(theirs);
        }
    }
    for (const QString &folder : folders) {
        // The value is tested before it is dereferenced, so a folder the probe has no size for
        // counts as a difference. Both sides hold the last round's sizes here.
        if (!probe.sizesByPath().value(folder) || *probe.sizesByPath().value(folder) != peer[folder]) {
            std::fprintf(stderr, "size differs for %s\n", qPrintable(folder));
            return 1;
        }
    }
    BenchTiming::printComparison("CloudUsageProbe",
        BenchTiming::median(oursTimes),
        "xargs -P4 du -sk",
        BenchTiming::median(peerTimes),
        "<= 1.2");
    return 0;
}
