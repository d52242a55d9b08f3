// One run: a 256 MB tree copied to a WebDAV account served by `rclone serve webdav` on
// 127.0.0.1, through `velmora-tool transfer` (the application's command line, statistics
// parsed and printed) and as the same rclone command line run directly, alternating rounds
// into fresh destinations. Prints both medians and their ratio; the goal is at most 1.05.
//
//   bench_cloud_transfer [files] [total MiB] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::quoted;
using BenchShell::readAll;

// Starts the server as a child and returns its pid at once, before it listens. Port 0 lets the
// system pick a free port, so the caller must learn the address from the log with addressFrom().
pid_t startServer(const fs::path &served, const fs::path &log)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // rclone logs to standard error, so the redirection has to happen before exec for the
        // server to inherit it.
        std::freopen(log.c_str(), "w", stderr);
        ::execlp("rclone", "rclone", "serve", "webdav", served.c_str(), "--addr", "127.0.0.1:0", nullptr);
        ::_exit(127);
    }
    return pid;
}

// Polls the log every 100 ms for up to about a minute, since the server needs a moment to start.
// An empty string means that no address appeared.
std::string addressFrom(const fs::path &log)
{
    static const std::regex kAddress("(http://127\\.0\\.0\\.1:[0-9]+/)");
    for (int i = 0; i < 600; ++i) {
        std::smatch match;
        // The match points into this string, so it must be a named variable that outlives the
        // search; returning match[1] makes a copy of its own.
        const std::string text = readAll(log);
        if (std::regex_search(text, match, kAddress))
            return match[1];
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 64;
    const long totalMiB = argc > 2 ? std::atol(argv[2]) : 256;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bench-cloud-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path source = root / "source";
    const fs::path served = root / "served";
    fs::create_directories(source);
    fs::create_directories(served);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("RCLONE_CONFIG", (root / "rclone.conf").c_str(), 1);

    // Whole division: 256 MiB over 64 files gives 4 MiB each, and any remainder is left out of the
    // tree.
    const long each = totalMiB * 1024 * 1024 / files;
    std::vector<char> block(1024 * 1024);
    for (int i = 0; i < files; ++i) {
        fs::create_directories(source / ("dir" + std::to_string(i % 8)));
        std::ofstream out(source / ("dir" + std::to_string(i % 8)) / ("file" + std::to_string(i) + ".bin"), std::ios::binary);
        for (long written = 0; written < each; written += long(block.size())) {
            // One byte in every 64 is changed, which is enough to make each block differ from the
            // last without the cost of filling it. rand() is not seeded, so the tree is the same
            // on every run.
            for (std::size_t b = 0; b < block.size(); b += 64)
                block[b] = char(std::rand());
            // The last block is cut to what is left: a file of 2.5 MiB is written as 1, 1 and 0.5
            // MiB.
            out.write(block.data(), std::streamsize(std::min<long>(long(block.size()), each - written)));
        }
    }

    // The server is forked after HOME and RCLONE_CONFIG are set, so it and every later command use
    // the temporary folder's configuration and not the user's.
    const pid_t server = startServer(served, root / "serve.log");
    const std::string url = addressFrom(root / "serve.log");
    if (url.empty()) {
        std::fprintf(stderr, "rclone serve webdav gave no address\n");
        ::kill(server, SIGTERM);
        return 1;
    }
    if (std::system(("rclone config create bench webdav url " + quoted(url) + " vendor other >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "rclone config create failed\n");
        ::kill(server, SIGTERM);
        return 1;
    }

    std::vector<double> ours;
    std::vector<double> direct;
    for (int round = 0; round < rounds; ++round) {
        // The round number goes into both destination names. With a reused destination, rclone
        // would find the files already there and skip them, and the round would time almost
        // nothing.
        const std::string name = std::to_string(round);
        const fs::path job = root / ("job" + name + ".json");
        // The stream is a temporary that closes at the end of the statement, so the job file is
        // complete before the tool reads it. The source path goes into the JSON unescaped, which
        // works because it has no quotes or backslashes.
        std::ofstream(job) << R"({"mode": "copy", "source": ")" << source.string()
                           << R"(", "destination": "bench:ours)" << name << R"(", "transfers": 8, "checkers": 16})";
        ours.push_back(BenchTiming::timeShell(
            std::string(quoted(VELMORA_TOOL)) + " transfer " + quoted(job.string()) + " >/dev/null 2>&1",
            "velmora-tool transfer"));
        // The command line the application builds for this job (1.60.1 has no --partial-suffix).
        direct.push_back(BenchTiming::timeShell("rclone copy " + quoted(source.string()) + " bench:direct" + name
                + " --transfers 8 --checkers 16 --fast-list --use-server-modtime --metadata --update"
                  " --use-json-log --stats 1s --stats-one-line --log-level INFO"
                  " --retries 10 --low-level-retries 20 --retries-sleep 5s >/dev/null 2>&1",
            "rclone copy"));
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // The tree is removed only after waitpid has seen the server end, so nothing is still writing
    // to the served folder or the log.
    fs::remove_all(root);

    BenchTiming::printComparison("velmora-tool transfer", BenchTiming::median(ours), "rclone copy",
        BenchTiming::median(direct), "at most 1.05");
    return 0;
}
