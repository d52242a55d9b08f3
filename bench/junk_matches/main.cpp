// Runs matches() over 500 scraps for each keystroke of a word, as the Junk window does while
// the user types, against `grep -F -i -c` over the same texts in one file, in turns, and
// prints the ratio of the medians. Goal: at most 1.
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Junk/JunkSearchEngine.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kScraps = 500;
constexpr int kRounds = 5;
// The first phrase in makeScraps() holds this word, so each of its 13 prefixes has something to
// find; phrase and word must change together.
const QString kWord = u"reimbursement"_s;

QList<JunkItem> makeScraps()
{
    const QStringList phrases { u"Travel reimbursement form for March"_s, u"Call the dentist about Tuesday"_s,
        u"https://example.org/articles/%1"_s, u"Grocery list: milk, eggs, bread, coffee"_s,
        u"Meeting notes — budget review and hiring plan"_s, u"Parcel tracking number %1"_s };
    QList<JunkItem> items;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < kScraps; ++i) {
        JunkItem item;
        item.id = QUuid::createUuid();
        item.plainText = phrases[i % phrases.size()].arg(i) + u' ' + QString(u"lorem ipsum dolor sit amet "_s).repeated(i % 9);
        // Creation times step back a minute per scrap, while each expiry lies a day ahead, so no
        // scrap runs out during the run.
        item.createdAt = now.addSecs(-60 * i);
        item.expiresAt = now.addDays(1);
        items.append(item);
    }
    return items;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QList<JunkItem> items = makeScraps();
    const QString textsPath = work.filePath(u"scraps.txt"_s);
    QFile texts(textsPath);
    if (!texts.open(QIODevice::WriteOnly))
        return 1;
    // No scrap contains a line feed, so one line is one scrap and grep's line count can be set
    // beside the number of items matches() returns.
    for (const JunkItem &item : items)
        texts.write(item.plainText.toUtf8() + '\n');
    // Closing flushes the buffered text; grep opens the file by path and would otherwise miss its
    // end.
    texts.close();

    JunkSearchEngine::Options options;
    options.sidecarPath = work.filePath(u"index.json"_s);
    options.mediaDir = work.path();
    options.embedder = nullptr;
    JunkSearchEngine engine(options);

    std::vector<double> ours;
    std::vector<double> grep;
    qsizetype ourHits = 0;
    qsizetype grepHits = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (int round = 0; round < kRounds; ++round) {
        // Reset in each round, so the printed hits are those of one pass over the 13 prefixes, not
        // the sum of five.
        ourHits = 0;
        auto start = BenchTiming::Clock::now();
        for (qsizetype typed = 1; typed <= kWord.size(); ++typed)
            ourHits += engine.matches(items, JunkFilter::All, JunkDateFilter::Any, kWord.left(typed), false, now).size();
        ours.push_back(BenchTiming::secondsSince(start));

        grepHits = 0;
        start = BenchTiming::Clock::now();
        for (qsizetype typed = 1; typed <= kWord.size(); ++typed) {
            // Each prefix starts a new grep, so process start and reading the file count in its
            // time.
            QProcess process;
            process.start(u"grep"_s, { u"-F"_s, u"-i"_s, u"-c"_s, kWord.left(typed), textsPath });
            process.waitForFinished(-1);
            grepHits += process.readAllStandardOutput().trimmed().toLongLong();
        }
        grep.push_back(BenchTiming::secondsSince(start));
    }
    const double a = BenchTiming::median(ours);
    const double b = BenchTiming::median(grep);
    std::printf("junk_matches: %d scraps, %lld keystrokes, median of %d\n", kScraps,
        static_cast<long long>(kWord.size()), kRounds);
    std::printf("  matches()           %.4f s (%lld hits)\n", a, static_cast<long long>(ourHits));
    std::printf("  grep -F -i -c       %.4f s (%lld hits)\n", b, static_cast<long long>(grepHits));
    std::printf("  ratio (ours / grep)  %.2f (goal <= 1)\n", a / b);
    return 0;
}
