// Times the bridge's activity file at its largest (5,000 events, four keys of 86,400 samples,
// a month of 30-second samples each): encoding it and writing it atomically, against
// `jq -c .` re-encoding the same document into a file, in turns on a warm cache. Checks that
// both hold the same events and samples and prints the ratio of the medians. Goal: at most 1.
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Ruzoda/RuzodaStateFiles.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;
using Ruzoda::ActivityEvent;

namespace
{

constexpr int kEvents = 5000;
constexpr int kSamples = 86400;
constexpr int kRounds = 7;

// Events and samples counted in a written file; -1 when it does not parse.
std::pair<qsizetype, qsizetype> counts(const QString &path)
{
    // Both files go through the same reader, so jq's output is judged by the rules that apply to
    // the bridge's own file.
    const RuzodaStateFiles::Activity read = RuzodaStateFiles::readActivity(path);
    // The pair can never match real counts. Even if both files were unreadable and so compared
    // equal, main would still fail them, because it also checks the first number against kEvents.
    if (read.unreadable)
        return { -1, -1 };
    qsizetype samples = 0;
    for (const auto &[key, list] : read.hist)
        samples += list.size();
    return { read.events.size(), samples };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home(QDir::tempPath() + u"/velmora-bench-bridge-XXXXXX"_s);
    qputenv("HOME", QFile::encodeName(home.path()));

    // A fixed time keeps every date and sample time the same from run to run; only the event ids,
    // which are random, change.
    const double now = 800000000.125;
    QList<ActivityEvent> events;
    const ActivityEvent::Kind kinds[] = { ActivityEvent::Kind::Received,
        ActivityEvent::Kind::Sent,
        ActivityEvent::Kind::Connected,
        ActivityEvent::Kind::Disconnected };
    for (int n = 0; n < kEvents; ++n) {
        ActivityEvent e;
        e.id = QUuid::createUuid();
        e.date = now - 2500000 + n * 500.37;
        e.kind = kinds[n % 4];
        // The kind follows n % 4, and the other fields follow the kind. Received events (0) have
        // no peer, and only received and sent ones (0 and 1) have a category. The curly quotes and
        // the ellipsis make both encoders handle multi-byte UTF-8.
        e.peer = n % 4 == 0 ? QString() : u"12D3KooWQ7rVj5xmzSFm2r6Fh1u9sZ3n8yQ4aK6dT2pLw"_s;
        e.name = u"Studio “Mac” %1"_s.arg(n % 7);
        e.text = n % 4 < 2 ? u"Received “notes for the meeting…”"_s : u"Connected"_s;
        e.category = n % 4 < 2 ? u"text"_s : QString();
        e.fileCount = n % 3;
        events.append(e);
    }
    Ruzoda::History hist;
    for (const QString &key : { u"all"_s,
             u"12D3KooWQ7rVj5xmzSFm2r6Fh1u9sZ3n8yQ4aK6dT2pLw"_s,
             u"12D3KooWBx8pLq3vT9cY2mN4kR7sE1fH6jU5wZ0aD8gQ"_s,
             u"12D3KooWLm2nP4qR6sT8uV0wX2yZ4aB6cD8eF0gH2iJ"_s }) {
        QList<Ruzoda::HistSample> &list = hist[key];
        list.reserve(kSamples);
        // Samples start 30 days back, 30 seconds apart, with an offset of 0 to 0.996 seconds that
        // restarts every 250 samples. As the offset stays below the step, times always rise: n =
        // 249 gives 7470.996 and n = 250 gives 7500. Dividing by 7 leaves most of the first values
        // with long fractions, so number formatting gets real work, while the second values are
        // whole.
        for (int n = 0; n < kSamples; ++n)
            list.append(
                { now - 2592000 + n * 30.0 + 0.004 * (n % 250), 1048576.0 * (n % 97) / 7.0, 4096.0 * (n % 13) });
    }

    const QString ours = RuzodaStateFiles::activityPath();
    const QString input = home.filePath(u"input.json"_s);
    const QString peerOut = home.filePath(u"jq-output.json"_s);
    {
        // The inner scope closes the file at its end, which flushes it before jq opens it.
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(RuzodaStateFiles::encodeActivity(events, hist));
    }
    // The time taken for this command includes starting the shell and jq, and parsing the input,
    // which the bridge's side does not have to do since it starts from lists in memory.
    const std::string jq =
        "jq -c . " + BenchShell::quoted(input.toStdString()) + " > " + BenchShell::quoted(peerOut.toStdString());

    std::vector<double> oursTimes, peerTimes;
    qsizetype bytes = 0;
    // The bound is inclusive, so there are eight rounds; round 0 only warms the cache and its
    // times are dropped below.
    for (int round = 0; round <= kRounds; ++round) {
        auto start = BenchTiming::Clock::now();
        const QByteArray encoded = RuzodaStateFiles::encodeActivity(events, hist);
        if (!RuzodaStateFiles::write(ours, encoded, false)) {
            std::fprintf(stderr, "the activity file could not be written\n");
            return 1;
        }
        const double oursSeconds = BenchTiming::secondsSince(start);
        bytes = encoded.size();
        const double peerSeconds = BenchTiming::timeShell(jq, "jq -c .");
        if (round > 0) {
            oursTimes.push_back(oursSeconds);
            peerTimes.push_back(peerSeconds);
        }
    }
    // Every round overwrites both files, so these counts describe what the last round wrote.
    const auto oursCounts = counts(ours);
    const auto peerCounts = counts(peerOut);
    // Agreement alone is not enough, since both files could have lost the same entries. The totals
    // must also be those generated above: 5,000 events and 4 * 86,400 = 345,600 samples.
    if (oursCounts != peerCounts || oursCounts.first != kEvents || oursCounts.second != 4 * kSamples) {
        std::fprintf(stderr,
            "the files differ: %lld events, %lld samples against %lld, %lld\n",
            static_cast<long long>(oursCounts.first),
            static_cast<long long>(oursCounts.second),
            static_cast<long long>(peerCounts.first),
            static_cast<long long>(peerCounts.second));
        return 1;
    }
    std::printf(
        "activity file: %lld bytes, %d events, %d samples\n", static_cast<long long>(bytes), kEvents, 4 * kSamples);
    BenchTiming::printComparison(
        "encode + atomic write", BenchTiming::median(oursTimes), "jq -c .", BenchTiming::median(peerTimes), "<= 1");
    return 0;
}
