// Captures 10 MB of output through runProcess and through `bash -c` with GNU timeout (the
// shell's command substitution holding the output, as a script would), in turns, and prints
// the ratio of the medians. Goal: at most 1.2.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Foundation/ProcessRunner.h"
#include "Support/BenchTiming.h"

extern char **environ;

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

constexpr int kRounds = 15;
constexpr qsizetype kBytes = 10 * 1024 * 1024;
constexpr double kLimit = 60;
// The same work on both sides: 10 MB of text on standard output.
const char *const kWork = "head -c 10485760 /dev/zero | tr '\\0' x";

double runnerRound()
{
    const auto start = Clock::now();
    QEventLoop loop;
    std::optional<ProcessResult> result;
    runProcess(u"/bin/sh"_s, { u"-c"_s, QString::fromLatin1(kWork) }, kLimit, {}, &loop, [&](const ProcessResult &r) {
        result = r;
        loop.quit();
    });
    loop.exec();
    const double elapsed = secondsSince(start);
    if (!result || result->status != 0 || result->output.size() != kBytes) {
        std::fprintf(stderr,
            "runProcess: unexpected result (status %d, %lld chars)\n",
            result ? result->status : -99,
            static_cast<long long>(result ? result->output.size() : 0));
        std::exit(1);
    }
    return elapsed;
}

const std::string kTimeout = "timeout " + std::to_string(static_cast<int>(kLimit)) + " /bin/sh -c \"$1\"";
// The shell holds the output, as a script would.
const std::string kCapture = "out=$(" + kTimeout + "); [ ${#out} -eq " + std::to_string(kBytes) + " ]";
// A lower bound: the output only passes through a pipe to a reader that drops it.
const std::string kPipeOnly = kTimeout + " | cat > /dev/null";

double bashRound(const std::string &script)
{
    const char *argv[] = { "/bin/bash", "-c", script.c_str(), "bash", kWork, nullptr };
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bash: unexpected status %d\n", status);
        std::exit(1);
    }
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Bytes counted as characters: the C locale, whatever the caller's.
    qputenv("LC_ALL", "C");
    // Warm every path once.
    runnerRound();
    bashRound(kCapture);
    bashRound(kPipeOnly);
    std::vector<double> ours;
    std::vector<double> captured;
    std::vector<double> piped;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(runnerRound());
        captured.push_back(bashRound(kCapture));
        piped.push_back(bashRound(kPipeOnly));
    }
    const double ourMedian = median(ours);
    std::printf("medians of %d rounds, 10 MB each\n", kRounds);
    std::printf("runProcess:                         %7.1f ms\n", ourMedian * 1000);
    std::printf("bash -c, timeout, $(...) capture:   %7.1f ms\n", median(captured) * 1000);
    std::printf("bash -c, timeout, pipe to cat:      %7.1f ms\n", median(piped) * 1000);
    std::printf("ratio runProcess / bash capture:    %7.2f (goal <= 1.2)\n", ourMedian / median(captured));
    std::printf("ratio runProcess / bash pipe only:  %7.2f\n", ourMedian / median(piped));
    return 0;
}
