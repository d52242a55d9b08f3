// tmutil stand-in. The local snapshots of this system are snapper's, where a snapper
// configuration for the root volume exists: single and timeline snapshots are listed as Time
// Machine snapshots named by their local time, pre/post pairs as system-update snapshots,
// which are never deleted. Thinning deletes nothing: snapper snapshots are the user's
// backups, not purgeable space. There is no backup destination. Snapper runs as the calling
// user, so it can only do what that user may.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "StandInLine.h"

namespace
{

constexpr const char *kSnapper = "/usr/bin/snapper";
constexpr const char *kConfigFolder = "/etc/snapper/configs/";

// A whole number from first to last character within [low, high].
bool wholeNumber(const char *text, long long low, long long high)
{
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

std::string configName()
{
#ifdef VELMORA_TEST_BUILD
    // Test builds may point at a configuration of their own, on a volume the test made.
    if (const char *name = std::getenv("VELMORA_TEST_SNAPPER_CONFIG"); name && *name)
        return name;
#endif
    return "root";
}

bool isFile(const std::string &path)
{
    struct stat facts {
    };
    return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

// Snapper is usable here: installed, with the configuration. A name holding "/" or starting
// with "." names no configuration.
bool haveSnapper(const std::string &config)
{
    if (config.empty() || config.find('/') != std::string::npos || config[0] == '.')
        return false;
    return ::access(kSnapper, X_OK) == 0 && isFile(kConfigFolder + config);
}

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs snapper with `args` (no shell), standard output and standard error apart, both read
// while it runs. Without a system bus snapper is asked to work on its own.
Run snapper(const std::string &config, const std::vector<std::string> &args)
{
    std::vector<std::string> argv { kSnapper };
    if (::access("/run/dbus/system_bus_socket", F_OK) != 0)
        argv.push_back("--no-dbus");
    argv.push_back("-c");
    argv.push_back(config);
    argv.insert(argv.end(), args.begin(), args.end());

    Run run;
    int outFds[2] = { -1, -1 };
    int errFds[2] = { -1, -1 };
    if (::pipe2(outFds, O_CLOEXEC) != 0 || ::pipe2(errFds, O_CLOEXEC) != 0) {
        run.err = std::strerror(errno);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.err = std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        std::vector<char *> list;
        for (const std::string &arg : argv)
            list.push_back(const_cast<char *>(arg.c_str()));
        list.push_back(nullptr);
        ::dup2(outFds[1], STDOUT_FILENO);
        ::dup2(errFds[1], STDERR_FILENO);
        ::setenv("LC_ALL", "C", 1);
        ::execv(list[0], list.data());
        std::fprintf(stderr, "%s: %s\n", list[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(outFds[1]);
    ::close(errFds[1]);
    // Whichever pipe fills first is read, so neither can stall snapper.
    int open = 2;
    int fds[2] = { outFds[0], errFds[0] };
    std::string *sinks[2] = { &run.out, &run.err };
    while (open > 0) {
        fd_set readable;
        FD_ZERO(&readable);
        int highest = -1;
        for (const int fd : fds) {
            if (fd >= 0) {
                FD_SET(fd, &readable);
                highest = std::max(highest, fd);
            }
        }
        if (::select(highest + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !FD_ISSET(fds[i], &readable))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i]);
                fds[i] = -1;
                --open;
            }
        }
    }
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Snapper's reason, on one line; its exit status when it printed none.
int refused(const Run &run)
{
    std::string reason = trimmed(run.err.empty() ? run.out : run.err);
    if (reason.empty())
        reason = "snapper exited with status " + std::to_string(run.status);
    std::fprintf(stderr, "tmutil: %s\n", oneLine(reason).c_str());
    return 1;
}

struct Snapshot {
    std::string number;
    std::string type; // single, pre or post
    std::string stamp; // yyyy-MM-dd-HHmmss, local time
};

// "2026-12-18 01:29:21" as a stamp; empty for anything else.
std::string stampOf(const std::string &date)
{
    if (date.size() != 19 || date[4] != '-' || date[7] != '-' || date[10] != ' ' || date[13] != ':' || date[16] != ':')
        return {};
    std::string stamp = date.substr(0, 10) + "-" + date.substr(11, 2) + date.substr(14, 2) + date.substr(17, 2);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        if (i == 4 || i == 7 || i == 10)
            continue;
        if (stamp[i] < '0' || stamp[i] > '9')
            return {};
    }
    return stamp;
}

// The snapshots of `config`, from snapper's CSV listing; the current state (number 0) is no
// snapshot. Rows of another shape are skipped.
std::optional<std::vector<Snapshot>> listed(const std::string &config, Run *run)
{
    *run = snapper(config, { "--csvout", "list", "--columns", "number,type,date" });
    if (run->status != 0)
        return std::nullopt;
    std::vector<Snapshot> snapshots;
    std::size_t start = 0;
    bool header = true;
    while (start < run->out.size()) {
        std::size_t end = run->out.find('\n', start);
        if (end == std::string::npos)
            end = run->out.size();
        const std::string row = run->out.substr(start, end - start);
        start = end + 1;
        if (header) {
            header = false;
            continue;
        }
        const auto first = row.find(',');
        const auto second = first == std::string::npos ? first : row.find(',', first + 1);
        if (second == std::string::npos)
            continue;
        Snapshot snapshot {
            row.substr(0, first), row.substr(first + 1, second - first - 1), stampOf(row.substr(second + 1))
        };
        if (snapshot.number.empty() || snapshot.number == "0"
            || snapshot.number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        snapshots.push_back(snapshot);
    }
    return snapshots;
}

bool isUpdate(const Snapshot &snapshot)
{
    return snapshot.type == "pre" || snapshot.type == "post";
}

int listLocalSnapshots(const char *disk)
{
    const std::string config = configName();
    if (!haveSnapper(config)) {
        std::printf("Snapshots for disk %s:\n", disk);
        return 0;
    }
    Run run;
    const std::optional<std::vector<Snapshot>> snapshots = listed(config, &run);
    if (!snapshots)
        return refused(run);
    std::printf("Snapshots for disk %s:\n", disk);
    for (const Snapshot &snapshot : *snapshots) {
        if (isUpdate(snapshot))
            std::printf("com.apple.os.update-%s\n", snapshot.number.c_str());
        else if (!snapshot.stamp.empty())
            std::printf("com.apple.TimeMachine.%s.local\n", snapshot.stamp.c_str());
    }
    return 0;
}

bool isStamp(const std::string &text)
{
    if (text.size() != 17)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7 || i == 10;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

// Deletes the one snapshot the stamp names; system-update snapshots are never named by one.
int deleteLocalSnapshots(const std::string &stamp)
{
    if (!isStamp(stamp)) {
        std::fprintf(stderr, "tmutil: %s is not the date of a deletable local snapshot\n", oneLine(stamp).c_str());
        return 1;
    }
    const std::string config = configName();
    if (!haveSnapper(config)) {
        std::fprintf(stderr, "tmutil: no local snapshot has the date %s\n", stamp.c_str());
        return 1;
    }
    Run run;
    const std::optional<std::vector<Snapshot>> snapshots = listed(config, &run);
    if (!snapshots)
        return refused(run);
    std::vector<std::string> matches;
    for (const Snapshot &snapshot : *snapshots) {
        if (!isUpdate(snapshot) && snapshot.stamp == stamp)
            matches.push_back(snapshot.number);
    }
    if (matches.empty()) {
        std::fprintf(stderr, "tmutil: no local snapshot has the date %s\n", stamp.c_str());
        return 1;
    }
    // Two taken in the same second share a name: deleting either could be the wrong one.
    if (matches.size() > 1) {
        std::fprintf(stderr,
            "tmutil: %zu local snapshots have the date %s; delete them with snapper\n",
            matches.size(),
            stamp.c_str());
        return 1;
    }
    const Run deleted = snapper(config, { "delete", matches.front() });
    if (deleted.status != 0)
        return refused(deleted);
    std::printf("Deleted local snapshot '%s'\n", stamp.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "listlocalsnapshots" && argc == 3)
        return listLocalSnapshots(argv[2]);
    if (verb == "deletelocalsnapshots" && argc == 3)
        return deleteLocalSnapshots(argv[2]);
    // thinlocalsnapshots <mount point> [<bytes> [<urgency 1-4>]]: nothing is purgeable, so
    // nothing is deleted and nothing printed.
    if (verb == "thinlocalsnapshots" && argc >= 3 && argc <= 5 && (argc < 4 || wholeNumber(argv[3], 0, LLONG_MAX))
        && (argc < 5 || wholeNumber(argv[4], 1, 4)))
        return 0;
    if (verb == "destinationinfo" && argc == 2) {
        std::printf("No destinations configured.\n");
        return 1;
    }
    if (verb == "latestbackup")
        return 1;
    // Named as pmset names its refusals: the subcommand, or the call without one.
    std::fprintf(
        stderr, "tmutil: %s is not available on this system\n", verb.empty() ? "this command" : oneLine(verb).c_str());
    return 1;
}
