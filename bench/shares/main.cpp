// Times our shared-folder servers against real peers in one run and prints each ratio:
// - OpenSSH's sftp client over a pipe (`sftp -D`) to our SFTP server and to /usr/lib/openssh/sftp-server,
//   get and put of one 1 GiB file and of 5,000 small files;
// - `rclone copy` of the same trees through our WebDAV server on 127.0.0.1 and through
//   `rclone serve webdav --addr 127.0.0.1:<port>`.
// Every copy is compared with its source. Goal for each: ours at most 1.5 times theirs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <csignal>
#include <unistd.h>

#include "BenchShell.h"
#include "BenchTiming.h"

namespace
{

namespace fs = std::filesystem;
using BenchShell::quoted;
using BenchTiming::timeShell;

// 2^30 = 1,073,741,824 bytes, which writeRandom() writes in 8,192 blocks. The row labels and
// report titles spell out "1 GiB" and "5,000" as plain text, so a change here or to kSmallFiles
// needs them changed too.
constexpr std::uint64_t kBigBytes = 1ull << 30;
constexpr int kSmallFiles = 5000;
constexpr const char *kSftpServer = "/usr/lib/openssh/sftp-server";

// Fills the file from a generator started with `seed`, so the same seed and size give the same
// bytes in each run. Zero bytes leaves an empty file.
void writeRandom(const fs::path &path, std::uint64_t bytes, unsigned seed)
{
    std::mt19937_64 random(seed);
    // 16,384 words of 8 bytes, 131,072 bytes a block. It is refilled before each write, so the big
    // file does not repeat one block.
    std::vector<std::uint64_t> block(1 << 14);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes;) {
        for (auto &w : block)
            w = random();
        // Cuts the last block to what is left: a file of 1,037 bytes fills the whole block but
        // writes only its first 1,037 bytes.
        const auto n = std::min<std::uint64_t>(bytes - done, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Takes two files or two folders, since `diff -r` accepts both. A missing path also gives a
// nonzero status, so a copy that was never made ends the run like one that differs.
void same(const fs::path &a, const fs::path &b, const char *what)
{
    if (std::system(("diff -rq " + quoted(a.string()) + " " + quoted(b.string()) + " > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "%s: the copy differs from its source\n", what);
        std::exit(1);
    }
}

// `sftp -D <server>` running one batch of commands in the folder the server shows as `prefix`.
double sftpBatch(const std::string &server, const fs::path &work, const std::string &commands, const char *what)
{
    const fs::path batch = work / "batch";
    // The unnamed stream closes at the end of this statement, so the commands are on disk before
    // sftp opens the batch file.
    std::ofstream(batch) << commands;
    // The server's whole command line, with its own quoted folder, is quoted once more to reach
    // `-D` as one argument. Each batch starts a new client and server, so the time includes their
    // start and end.
    return timeShell("sftp -q -D " + quoted(server) + " -b " + quoted(batch.string()) + " > /dev/null", what);
}

// A WebDAV server started in the background; its port, and a way to stop it.
struct Server {
    // Stays -1 until a server is spawned, and also when fork() fails. The destructor's test for a
    // positive value matters, because kill() with -1 signals every process the user may signal.
    pid_t pid = -1;
    int port = 0;
    ~Server()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            std::system(("wait " + std::to_string(pid) + " 2>/dev/null").c_str());
        }
    }
};

// Gives 0 when python3 cannot be run or prints no number.
int freePort()
{
    // The kernel's choice for a socket bound and released at once.
    FILE *p = ::popen("python3 -c 'import socket;s=socket.socket();s.bind((\"127.0.0.1\",0));print(s.getsockname()[1])'", "r");
    int port = 0;
    if (p) {
        if (std::fscanf(p, "%d", &port) != 1)
            port = 0;
        ::pclose(p);
    }
    return port;
}

// Tries up to 500 times, 20 ms apart, so about 10 s plus curl's own time, then ends the benchmark.
// Without `-f` curl succeeds on any HTTP answer, so an error status still shows that the server is
// up.
void waitListening(int port)
{
    for (int i = 0; i < 500; ++i) {
        if (std::system(("curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/").c_str()) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "no server on port %d\n", port);
    std::exit(1);
}

// Starts `command` in the background with its standard output in `portFile`. The shell's `exec`
// makes the server take over the shell's process, so the returned id is the server's own and
// Server's SIGTERM reaches it.
pid_t spawn(const std::string &command, const fs::path &portFile)
{
    // The child leaves through _exit() if the shell cannot be started, so it neither returns into
    // main() nor flushes output buffers inherited from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", ("exec " + command + " > " + quoted(portFile.string())).c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

void report(const char *what, double ours, double theirs)
{
    // Below 1 ours is the faster: 3 s against 2 s prints 1.500, just within the goal.
    std::printf("%-34s ours %8.3f s   theirs %8.3f s   ratio %.3f (goal <= 1.5)\n", what, ours, theirs, ours / theirs);
    // Shows each result as soon as it is measured, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

} // namespace

int main()
{
    if (::access(kSftpServer, X_OK) != 0 || std::system("command -v sftp rclone > /dev/null") != 0) {
        std::fprintf(stderr, "needs sftp, %s and rclone\n", kSftpServer);
        return 1;
    }
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/bench-shares-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    const fs::path source = work / "source";
    const fs::path small = source / "small";
    fs::create_directories(small);
    writeRandom(source / "big.bin", kBigBytes, 1);
    // Sizes run from 1,000 to 3,999 bytes: file 100 gets 1000 + 3700 % 3000 = 1,700.
    for (int i = 0; i < kSmallFiles; ++i)
        writeRandom(small / ("f" + std::to_string(i) + ".txt"), 1000 + (i * 37) % 3000, static_cast<unsigned>(i));

    const fs::path served = work / "served";
    const fs::path local = work / "local";
    // Empties both destinations before each side's turn. Without it, rclone would find the other
    // side's files already in place and skip them. On the first call the folders do not exist yet,
    // which remove_all() accepts.
    const auto fresh = [&] {
        fs::remove_all(served);
        fs::remove_all(local);
        fs::create_directories(served);
        fs::create_directories(local);
    };
    // Our server shows the folder under the name Docs, while `-d` makes the peer start inside it.
    // That is why the batches below say /Docs/big.bin for ours and plain big.bin for theirs.
    const std::string ours = std::string(SHARE_SERVE_PROGRAM) + " sftp " + quoted("Docs=" + served.string());
    const std::string theirs = std::string(kSftpServer) + " -d " + quoted(served.string());
    // `result` lies in `local` for a get and in `served` for a put; `expected` is always the
    // original under `source`.
    struct Row {
        const char *what;
        std::string setup; // copied into the served folder before the batch
        std::string oursBatch;
        std::string theirsBatch;
        fs::path result;
        fs::path expected;
    };
    const std::vector<Row> rows {
        { "sftp get 1 GiB", "big.bin", "get /Docs/big.bin " + (local / "big.bin").string() + "\n",
            "get big.bin " + (local / "big.bin").string() + "\n", local / "big.bin", source / "big.bin" },
        { "sftp put 1 GiB", "", "put " + (source / "big.bin").string() + " /Docs/big.bin\n",
            "put " + (source / "big.bin").string() + " big.bin\n", served / "big.bin", source / "big.bin" },
        { "sftp get 5,000 small files", "small", "get -r /Docs/small " + (local / "small").string() + "\n",
            "get -r small " + (local / "small").string() + "\n", local / "small", small },
        { "sftp put 5,000 small files", "", "put -r " + small.string() + " /Docs/small\n",
            "put -r " + small.string() + " small\n", served / "small", small },
    };
    for (const auto &row : rows) {
        double times[2] {};
        // Side 0 is ours and side 1 theirs, the order report() expects.
        for (int side = 0; side < 2; ++side) {
            fresh();
            if (!row.setup.empty())
                std::system(("cp -r " + quoted((source / row.setup).string()) + " " + quoted(served.string())).c_str());
            times[side] = sftpBatch(side == 0 ? ours : theirs, work, side == 0 ? row.oursBatch : row.theirsBatch, row.what);
            // Has to come before the next fresh(), which deletes the copy.
            same(row.expected, row.result, row.what);
        }
        report(row.what, times[0], times[1]);
    }

    // rclone through our WebDAV server and through rclone's own.
    for (const std::string tree : { "big.bin", "small" }) {
        double up[2] {};
        double down[2] {};
        for (int side = 0; side < 2; ++side) {
            fresh();
            // Lives for one side only: it is destroyed at the end of the iteration, after the
            // comparison, and signals its process then.
            Server server;
            const fs::path portFile = work / "port";
            if (side == 0) {
                server.pid = spawn(std::string(SHARE_SERVE_PROGRAM) + " webdav " + quoted("Docs=" + served.string()), portFile);
                // Our server picks its own port and prints it, so the file is polled for up to 500
                // times 10 ms, about 5 s, until it holds something.
                for (int i = 0; i < 500 && BenchShell::readAll(portFile).empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                server.port = std::atoi(BenchShell::readAll(portFile).c_str());
            } else {
                // rclone is told its port on the command line, so this one is chosen before the
                // start. The setting goes through `env` because the shell's `exec` would take a
                // leading assignment for the program's name; `env` then becomes rclone under the
                // same process id.
                server.port = freePort();
                server.pid = spawn("env RCLONE_CONFIG=/dev/null rclone serve webdav --addr 127.0.0.1:"
                        + std::to_string(server.port) + " " + quoted(served.string()),
                    portFile);
            }
            waitListening(server.port);
            // An rclone remote described in place, with no configuration entry. The inner quotes
            // keep the colons of the URL from ending the remote's name, and the outer ones are for
            // the shell. The path after it is Docs/tree for ours and tree for theirs.
            const std::string remote = "\":webdav,url='http://127.0.0.1:" + std::to_string(server.port) + "'"
                + ":" + (side == 0 ? "Docs/" : "") + "tree\"";
            // `rclone copy` copies a folder's contents, so the small files land directly in
            // `tree`. The big file is picked out of `source` by the filter and lands as
            // tree/big.bin.
            up[side] = timeShell("RCLONE_CONFIG=/dev/null rclone copy " + (tree == "small" ? quoted(small.string()) : quoted(source.string()) + " --include big.bin") + " " + remote, "rclone up");
            // Fetches what the upload just stored, so the one comparison below covers both
            // directions.
            down[side] = timeShell("RCLONE_CONFIG=/dev/null rclone copy " + remote + " " + quoted((local / "tree").string()), "rclone down");
            same(tree == "small" ? small : source / "big.bin", tree == "small" ? local / "tree" : local / "tree" / "big.bin", "rclone");
        }
        report(tree == "small" ? "rclone up 5,000 small files" : "rclone up 1 GiB", up[0], up[1]);
        report(tree == "small" ? "rclone down 5,000 small files" : "rclone down 1 GiB", down[0], down[1]);
    }
    fs::remove_all(work);
    return 0;
}
