// One run: a 1 GiB file and a folder of 2,000 entries in the remote VelmoraCloud (an alias of a
// local folder, standing for the combine remote), served by `velmora-tool fp-webdav start` (the
// application's server: its certificate, port, password and command line) and by `rclone serve
// webdav` started by hand with the same words, certificate and password on another port (and a
// cache folder of its own). curl fetches the file (GET) and lists the folder (PROPFIND, Depth 1)
// through each in alternating rounds, every GET after the page cache was dropped (as root); the
// medians and their ratios are printed; the goal is at most 1.05 for both.
//
//   bench_fp_webdav [file MiB] [entries] [rounds]
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

namespace fs = std::filesystem;

namespace
{

using BenchShell::quoted;
using BenchShell::readAll;

constexpr int kListingsPerRound = 10;

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void writeFile(const fs::path &path, const std::string &text, fs::perms perms)
{
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string field(const std::string &json, const std::string &pattern)
{
    std::smatch match;
    return std::regex_search(json, match, std::regex(pattern)) ? std::string(match[1]) : std::string();
}

struct Server {
    std::string name;
    int port = 0;
};

std::string curl(const fs::path &config, const Server &server, const std::string &what)
{
    return "curl -sS -k -K " + quoted(config.string()) + " -o /dev/null " + what + " https://127.0.0.1:"
        + std::to_string(server.port);
}

bool answers(const fs::path &config, const Server &server)
{
    for (int i = 0; i < 600; ++i) {
        if (BenchShell::sh(curl(config, server, "-f -X PROPFIND -H 'Depth: 0'") + "/ 2>/dev/null"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const long fileMiB = argc > 1 ? std::atol(argv[1]) : 1024;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    char pattern[] = "/tmp/bench-fp-webdav-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path served = root / "served";
    fs::create_directories(served / "many");
    fs::create_directories(root / "bin");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
    ::setenv("RCLONE_CONFIG", (root / "rclone.conf").c_str(), 1);
    // The tool's stop ends this user's servers of VelmoraCloud: only this run's, never a test's.
    writeFile(root / "bin/pkill",
        "#!/bin/sh\nexec /usr/bin/pkill \"$1\" \"$2\" \"$3\" \"$4 --addr 127.0.0.1:[0-9]+ --cert $HOME/\"\n",
        fs::perms::owner_all);
    ::setenv("VELMORA_TEST_PKILL", (root / "bin/pkill").c_str(), 1);

    {
        std::ofstream big(served / "big.bin", std::ios::binary);
        std::vector<char> block(1024 * 1024);
        std::mt19937 random(7);
        for (long i = 0; i < fileMiB; ++i) {
            for (std::size_t b = 0; b < block.size(); b += 4)
                *reinterpret_cast<std::uint32_t *>(block.data() + b) = random();
            big.write(block.data(), std::streamsize(block.size()));
        }
    }
    for (int i = 0; i < entries; ++i)
        std::ofstream(served / "many" / ("entry-" + std::to_string(i) + ".txt")) << i << '\n';
    if (!BenchShell::sh("rclone config create VelmoraCloud alias remote=" + quoted(served.string()) + " >/dev/null")) {
        std::fprintf(stderr, "rclone config create failed\n");
        return 1;
    }

    // The application's server; it runs while its standard input stays open.
    int input[2];
    if (::pipe(input) != 0)
        return 1;
    const fs::path toolOut = root / "tool.out";
    const pid_t tool = ::fork();
    if (tool == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[1]);
        std::freopen(toolOut.c_str(), "w", stdout);
        std::freopen((root / "tool.err").c_str(), "w", stderr);
        ::execl(VELMORA_TOOL, VELMORA_TOOL, "fp-webdav", "start", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    bool serving = false;
    for (int i = 0; i < 1800 && !serving; ++i) {
        serving = readAll(toolOut).find("serving") != std::string::npos;
        if (!serving)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The one app group's folder the tool wrote into.
    std::string config;
    std::error_code ignored;
    for (const auto &group : fs::directory_iterator(root / ".local/share/Velmora/group", ignored))
        config = readAll(group.path() / "fp-webdav.json");
    const Server ours { "managed server", std::atoi(field(config, "\"port\":([0-9]+)").c_str()) };
    const std::string password = field(config, "\"pass\":\"([A-Za-z0-9_-]+)\"");
    const fs::path state = root / ".velmora/state/fp-webdav";
    if (!serving || ours.port == 0 || password.empty()) {
        std::fprintf(stderr, "velmora-tool fp-webdav start did not come up:\n%s\n", readAll(root / "tool.err").c_str());
        ::close(input[1]);
        ::waitpid(tool, nullptr, 0);
        fs::remove_all(root);
        return 1;
    }
    const fs::path curlConfig = root / "curl.conf";
    writeFile(curlConfig, "user = \"vl:" + password + "\"\n", fs::perms::owner_read | fs::perms::owner_write);

    // The same words by hand: another port and cache folder, the same certificate and password.
    const Server hand { "rclone serve webdav", freePort() };
    const std::string handCache = (root / "hand-cache").string();
    const std::string certPath = (state / "cert.pem").string();
    const std::string keyPath = (state / "key.pem").string();
    const std::string address = "127.0.0.1:" + std::to_string(hand.port);
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::setenv("RCLONE_USER", "vl", 1);
        ::setenv("RCLONE_PASS", password.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("rclone", "rclone", "serve", "webdav", "VelmoraCloud:", "--addr", address.c_str(), "--cert",
            certPath.c_str(), "--key", keyPath.c_str(), "--vfs-cache-mode", "full", "--cache-dir", handCache.c_str(),
            "--vfs-cache-max-size", "20G", "--vfs-cache-max-age", "168h", "--vfs-cache-poll-interval", "1m",
            "--vfs-write-back", "5s", "--dir-cache-time", "10s", "--buffer-size", "32M", "--vfs-read-ahead", "128M",
            "--transfers", "8", "--checkers", "16", "--low-level-retries", "10", "--retries", "3", nullptr);
        ::_exit(127);
    }
    const auto finish = [&](int status) {
        ::kill(peer, SIGTERM);
        ::waitpid(peer, nullptr, 0);
        ::close(input[1]);
        ::waitpid(tool, nullptr, 0);
        fs::remove_all(root);
        return status;
    };
    if (!answers(curlConfig, ours) || !answers(curlConfig, hand)) {
        std::fprintf(stderr, "a server did not answer\n");
        return finish(1);
    }

    const std::string get = "/big.bin";
    const std::string list = "-X PROPFIND -H 'Depth: 1'";
    // Untimed: each server's file cache takes the file once, as a first read by the extension does.
    for (const Server &server : { ours, hand }) {
        if (!BenchShell::sh(curl(curlConfig, server, "-f") + get))
            return finish(1);
    }
    std::vector<double> oursGet, handGet, oursList, handList;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            const Server &server = isOurs ? ours : hand;
            // Each read comes from the server's file cache on disk, not from what the other left in memory.
            BenchShell::dropCaches();
            const double got = BenchTiming::timeShell(curl(curlConfig, server, "-f") + get, "GET");
            std::string listings;
            for (int i = 0; i < kListingsPerRound; ++i)
                listings += (i ? " && " : "") + curl(curlConfig, server, list) + "/many/";
            const double listed = BenchTiming::timeShell(listings, "PROPFIND") / kListingsPerRound;
            (isOurs ? oursGet : handGet).push_back(got);
            (isOurs ? oursList : handList).push_back(listed);
        }
    }
    std::printf("GET of a %ld MiB file, %d rounds:\n", fileMiB, rounds);
    BenchTiming::printSpread("  managed server", oursGet);
    BenchTiming::printSpread("  rclone serve webdav", handGet);
    BenchTiming::printComparison(
        "managed server", BenchTiming::median(oursGet), "rclone serve webdav", BenchTiming::median(handGet), "at most 1.05");
    std::printf("PROPFIND (Depth 1) of a %d-entry folder, %d rounds of %d:\n", entries, rounds, kListingsPerRound);
    BenchTiming::printSpread("  managed server", oursList);
    BenchTiming::printSpread("  rclone serve webdav", handList);
    BenchTiming::printComparison("managed server", BenchTiming::median(oursList), "rclone serve webdav",
        BenchTiming::median(handList), "at most 1.05");
    return finish(0);
}
