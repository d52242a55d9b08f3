/*
 * Makes, joins and deletes network namespaces by running the `ip` tool as a child process for each
 * step. Everything goes through runQuiet, and any status but 0 from a set-up step ends the
 * operation with a reason in whyNot. A namespace lives as long as its object, so commands run
 * inside it must finish before the object goes.
 */
#include "NetNamespace.h"

#include <atomic>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::string uniqueName(const char *prefix)
{
    // The pid keeps test processes running at once apart, the counter separates names within one
    // process: pid 4321 gets "rvl-test-4321-0", then "rvl-test-4321-1".
    static std::atomic<int> counter { 0 };
    return std::string(prefix) + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

} // namespace

int runQuiet(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be flushed twice. A missing program
        // therefore comes back as 127, not -1.
        _exit(127);
    }
    int status = 0;
    // A signal handler can interrupt the wait, so EINTR retries; giving up there would leave the
    // child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<NetNamespace> NetNamespace::create(std::string &whyNot)
{
    if (geteuid() != 0) {
        whyNot = "network namespaces need root (tests that start a listening daemon run only inside one)";
        return nullptr;
    }
    const std::string name = uniqueName("rvl-test-");
    if (runQuiet({ "ip", "netns", "add", name }) != 0) {
        whyNot = "`ip netns add` failed: this machine can't make network namespaces";
        return nullptr;
    }
    // Owned from here on, so the early return below deletes the namespace through the destructor.
    std::unique_ptr<NetNamespace> ns(new NetNamespace(name));
    if (runQuiet({ "ip", "-n", name, "link", "set", "lo", "up" }) != 0) {
        whyNot = "could not bring up lo inside the test namespace";
        return nullptr;
    }
    return ns;
}

NetNamespace::~NetNamespace()
{
    runQuiet({ "ip", "netns", "delete", m_name });
}

std::vector<std::string> NetNamespace::execPrefix() const
{
    return { "ip", "netns", "exec", m_name };
}

std::vector<std::string> NetNamespace::wrap(const std::vector<std::string> &argv) const
{
    auto full = execPrefix();
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

bool NetNamespace::linkVeth(
    NetNamespace &a, const std::string &addrA, NetNamespace &b, const std::string &addrB, std::string &whyNot)
{
    static std::atomic<int> counter { 0 };
    // Pid 1234567 gives "34567x0" for the first pair, hence rva34567x0 and rvb34567x0; the modulo
    // bounds the pid's share of the name.
    const std::string n = std::to_string(getpid() % 100000) + "x" + std::to_string(counter++);
    const std::string ifA = "rva" + n, ifB = "rvb" + n; // under 15 characters
    // Order matters: each end is created straight in its namespace, and must be up before a route
    // through it is accepted.
    const std::vector<std::vector<std::string>> steps = {
        { "ip", "link", "add", ifA, "netns", a.name(), "type", "veth", "peer", "name", ifB, "netns", b.name() },
        { "ip", "-n", a.name(), "addr", "add", addrA, "dev", ifA },
        { "ip", "-n", b.name(), "addr", "add", addrB, "dev", ifB },
        { "ip", "-n", a.name(), "link", "set", ifA, "multicast", "on", "up" },
        { "ip", "-n", b.name(), "link", "set", ifB, "multicast", "on", "up" },
        // Without a route for the multicast range, sends to 224.0.0.251 fail with "network unreachable"
        // in a namespace that has no default route (the js mDNS module picks no interface itself).
        { "ip", "-n", a.name(), "route", "add", "224.0.0.0/4", "dev", ifA },
        { "ip", "-n", b.name(), "route", "add", "224.0.0.0/4", "dev", ifB },
    };
    for (const auto &step : steps) {
        if (runQuiet(step) != 0) {
            whyNot = "could not set up the veth pair between the test namespaces";
            return false;
        }
    }
    return true;
}
