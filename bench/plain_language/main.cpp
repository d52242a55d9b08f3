// Times plainLanguage() on a 10 MB log against GNU `sed -E` running the same rewrite (the
// I flag for the case-insensitive steps, reading the file and writing to a pipe that is
// drained), in turns, and prints the ratio of the medians. Goal: at most 2.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Foundation/PlainLanguage.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

constexpr qsizetype kLogBytes = 10 * 1024 * 1024;
constexpr int kRounds = 5;

// Lines like the ones the assistant is shown, with every kind of rewrite and plain text.
QByteArray makeLog()
{
    const char *const lines[] = {
        "2026-12-16 10:00:01 rsync failed with exit code 23 on /Volumes/NVMe/Home/Music/album/track 01.flac\n",
        "2026-12-16 10:00:02 Operation failed (error -36) while reading ~/Library/Logs/velmora/service.log, retrying\n",
        "2026-12-16 10:00:03 LaunchCtl returned status=5 for com.velmora.service; the agent will be reloaded\n",
        "2026-12-16 10:00:04 APFS snapshot missing  for  /System/Volumes/Data   (signal 9)\n",
        "2026-12-16 10:00:05 moved 1532 files to the fast drive in 42 seconds without any problem at all\n",
        "2026-12-16 10:00:06 open /Users/me/Documents/report.pdf failed: errno=13 [/private/var/folders/x]\n",
        "2026-12-16 10:00:07 symlinks and plists stay; org.example.editor is still running with code#4\n",
    };
    // Whole lines are appended until the size reaches the target, so the log ends on a line break
    // and overshoots by less than one line. The 200 spare bytes cover that overshoot without a
    // reallocation.
    QByteArray log;
    log.reserve(kLogBytes + 200);
    for (int i = 0; log.size() < kLogBytes; ++i)
        log.append(lines[i % std::size(lines)]);
    return log;
}

// The steps run in order on each line. The home step comes first: otherwise ~/Library/Logs would
// match at /Library and leave a stray ~ behind. A ] right after [^ is a plain member of the set,
// so a path stops before a closing bracket and [/private/var/folders/x] becomes [a location on
// your Mac]. "LaunchCtl returned status=5 for com.velmora.service;" becomes "the system returned
// an error for the app;". The @ delimiter spares escaping the slashes. No pattern may contain a
// closing parenthesis followed directly by a double quote, which would end the raw string.
const char *const kSedScript = R"(s@~/[^][:space:],;"'()]*@a folder in your home@g
s@/(Users|Library|Volumes|System|private|var|tmp|Applications|opt|usr|bin|sbin|etc|dev|cores)\b[^][:space:],;"'()]*@a location on your Mac@g
s@\b(exit|error|err|code|errno|status|signal)[[:space:]]*[:#=]?[[:space:]]*-?[0-9]+\b@an error@gI
s@\b(rsync|rclone|tmutil|launchd|launchctl|launchagent|plist|chmod|chown|chflags|sudo|symlink|hardlink|kext|dylib|stderr|stdout|APFS|reverse-DNS)\b@the system@gI
s@\b(com|us|io|org|net|app)\.[A-Za-z0-9_.-]+@the app@g
s@  @ @g
s@^[ 	]+@@
s@[ 	]+$@@
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-plain-XXXXXX"_s);
    const QByteArray log = makeLog();
    const QString logPath = work.filePath(u"velmora.log"_s);
    const QString scriptPath = work.filePath(u"rewrite.sed"_s);
    QFile logFile(logPath);
    QFile scriptFile(scriptPath);
    if (!logFile.open(QIODevice::WriteOnly) || logFile.write(log) != log.size()
        || !scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(kSedScript) < 0) {
        std::fprintf(stderr, "could not write the log and the script under %s\n", qPrintable(work.path()));
        return 1;
    }
    // Closing flushes QFile's buffers; sed opens both files by path and could otherwise read a
    // shortened log or script.
    logFile.close();
    scriptFile.close();

    std::vector<double> ours;
    std::vector<double> sed;
    qsizetype ourSize = 0;
    qsizetype sedSize = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Ours starts from the bytes, as a caller holding a log excerpt would.
        auto start = Clock::now();
        const QString rewritten = plainLanguage(QString::fromUtf8(log));
        ours.push_back(secondsSince(start));
        // Counts UTF-16 units while sedSize counts bytes. The log lines and the sed replacements
        // are plain ASCII, where the two units agree, so the printed sizes can be compared.
        ourSize = rewritten.size();

        // The clock starts before the process does, so sed's start-up and its reading of the log
        // from disk are part of its time.
        start = Clock::now();
        QProcess process;
        process.start(u"/usr/bin/sed"_s, { u"-E"_s, u"-f"_s, scriptPath, logPath });
        // -1 removes the default limit of 30 seconds. While it waits, QProcess keeps moving sed's
        // output into its own buffer, so sed does not stall on a full pipe.
        process.waitForFinished(-1);
        const QByteArray output = process.readAllStandardOutput();
        sed.push_back(secondsSince(start));
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "sed failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        sedSize = output.size();
    }

    // Both medians are taken over the same number of rounds, and alternating the two sides spreads
    // any drift in machine load over both.
    const double a = median(ours);
    const double b = median(sed);
    std::printf("plain_language: %lld-byte log, median of %d\n", static_cast<long long>(log.size()), kRounds);
    std::printf("  plainLanguage()     %.3f s (%lld characters out)\n", a, static_cast<long long>(ourSize));
    std::printf("  sed -E              %.3f s (%lld bytes out)\n", b, static_cast<long long>(sedSize));
    std::printf("  ratio (ours / sed)  %.2f (goal <= 2)\n", a / b);
    return 0;
}
