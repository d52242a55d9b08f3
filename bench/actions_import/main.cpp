// Times DaemonRelocationImporter::readRelocations over a 50 MB actions log against
// `awk -F'\t'` selecting the same rows (the move and relocate rows of the time window with a
// source and a target), its output read to the end, in turns on a warm cache. Checks that both
// find the same rows and prints the ratio of the medians. Goal: at most 2.
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "RestorePoints/DaemonRelocationImporter.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kLogBytes = 50LL * 1024 * 1024;
constexpr int kRounds = 9;
const char *const kActions[] = { "move", "relocate", "delete-cache", "delete", "reclaim-devcaches" };

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home(QDir::tempPath() + u"/velmora-bench-actions-XXXXXX"_s);
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.filePath(u".velmora"_s));
    const QString path = DaemonRelocationImporter::actionsLogPath();
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly))
        return 1;
    // A month of rows, a few seconds apart; the window is one day in the middle of it.
    const QDateTime first(QDate(2026, 5, 1), QTime(0, 0, 0), Qt::LocalTime);
    qint64 written = 0;
    QByteArray chunk;
    for (qint64 i = 0; written < kLogBytes; ++i) {
        const QDateTime at = first.addSecs(i * 5);
        const char *action = kActions[i % 5];
        const bool deletion = i % 5 == 2 || i % 5 == 3;
        chunk += at.toString(u"yyyy-MM-dd HH:mm:ss"_s).toUtf8() + '\t' + action + "\t/home/u/Library/Caches/item-"
            + QByteArray::number(i) + '\t'
            + (deletion ? QByteArray("-") : "/Volumes/NVMe/VELM-Lab/Archive/item-" + QByteArray::number(i)) + '\t'
            + QByteArray::number(i * 4096) + '\n';
        if (chunk.size() > 1 << 20) {
            written += log.write(chunk);
            chunk.clear();
        }
    }
    log.write(chunk);
    log.close();
    const QDateTime since = first.addDays(12);
    const QDateTime until = first.addDays(13);
    const QString from = since.addSecs(-1).toString(u"yyyy-MM-dd HH:mm:ss"_s);
    const QString to = until.addSecs(1).toString(u"yyyy-MM-dd HH:mm:ss"_s);
    const QString program = u"($2 == \"move\" || $2 == \"relocate\") && $1 >= \""_s + from + u"\" && $1 <= \""_s + to
        + u"\" && $3 != \"\" && $4 != \"\" && $4 != \"-\""_s;

    std::vector<double> oursTimes, peerTimes;
    std::size_t ours = 0;
    qsizetype peer = 0;
    for (int round = 0; round <= kRounds; ++round) {
        auto start = BenchTiming::Clock::now();
        ours = DaemonRelocationImporter::readRelocations(since, until).size();
        const double oursSeconds = BenchTiming::secondsSince(start);
        start = BenchTiming::Clock::now();
        QProcess awk;
        awk.start(u"awk"_s, { u"-F\t"_s, program, path });
        awk.waitForFinished(-1);
        peer = awk.readAllStandardOutput().count('\n');
        const double peerSeconds = BenchTiming::secondsSince(start);
        if (round > 0) {
            oursTimes.push_back(oursSeconds);
            peerTimes.push_back(peerSeconds);
        }
    }
    if (ours == 0 || qsizetype(ours) != peer) {
        std::fprintf(stderr, "the rows differ: %zu against %lld\n", ours, static_cast<long long>(peer));
        return 1;
    }
    std::printf("rows in the window: %zu\n", ours);
    BenchTiming::printComparison(
        "readRelocations", BenchTiming::median(oursTimes), "awk -F'\\t'", BenchTiming::median(peerTimes), "<= 2");
    return 0;
}
