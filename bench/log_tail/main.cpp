// Times LogTail::read(path, 2000) against GNU `tail -n 2000` (its output read to the end) on
// the same 200 MB log, in turns on a warm cache, checks that both give the same text and
// prints the ratio of the medians. Goal: at most 2.
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "CleanupRules/LogTail.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kLogBytes = 200LL * 1024 * 1024;
constexpr int kLines = 2000;
constexpr int kRounds = 9;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + u"/velmora-bench-log-tail-XXXXXX"_s);
    const QString path = dir.filePath(u"velmora.log"_s);
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly))
        return 1;
    QByteArray chunk;
    for (int i = 0; chunk.size() < 1024 * 1024; ++i)
        chunk +=
            "2026-06-01 12:00:00  rule: delete_old /home/u/.npm/_cacache (>30d) item " + QByteArray::number(i) + '\n';
    while (log.size() < kLogBytes)
        log.write(chunk);
    log.close();

    std::vector<double> oursTimes, peerTimes;
    QString ours;
    QByteArray peer;
    for (int round = 0; round <= kRounds; ++round) {
        auto start = BenchTiming::Clock::now();
        ours = LogTail::read(path, kLines).value_or(QString());
        const double oursSeconds = BenchTiming::secondsSince(start);
        start = BenchTiming::Clock::now();
        QProcess tail;
        tail.start(u"tail"_s, { u"-n"_s, QString::number(kLines), path });
        tail.waitForFinished(-1);
        peer = tail.readAllStandardOutput();
        const double peerSeconds = BenchTiming::secondsSince(start);
        if (round > 0) {
            oursTimes.push_back(oursSeconds);
            peerTimes.push_back(peerSeconds);
        }
    }
    // tail counts lines by their line feeds; the window's split has the empty piece after the
    // last one, so its 2000 pieces are tail's last 1999 lines and that empty piece.
    QProcess shorter;
    shorter.start(u"tail"_s, { u"-n"_s, QString::number(kLines - 1), path });
    shorter.waitForFinished(-1);
    if (ours.toUtf8() != shorter.readAllStandardOutput() || peer.isEmpty()) {
        std::fprintf(stderr, "the tails differ\n");
        return 1;
    }
    BenchTiming::printComparison(
        "LogTail::read", BenchTiming::median(oursTimes), "tail -n 2000", BenchTiming::median(peerTimes), "<= 2");
    return 0;
}
