#include "NetnsChild.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

namespace netns
{

namespace
{

constexpr const char *kMarker = "RUZODA_TEST_NETNS";
constexpr const char *kPeerMarker = "RUZODA_TEST_PEER_NETNS";
constexpr const char *kIp = "/usr/sbin/ip";

int spawnAndWait(const std::vector<std::string> &argv, char **envp)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int run(const std::vector<std::string> &argv)
{
    return spawnAndWait(argv, environ);
}

std::string peerNamespace()
{
    const char *name = std::getenv(kPeerMarker);
    return name ? name : "";
}

bool insideTestNamespace()
{
    return std::getenv(kMarker) != nullptr;
}

Role rerunCurrentTest(std::string &why, bool withPeerNamespace)
{
    if (insideTestNamespace())
        return Role::Child;
    if (::geteuid() != 0) {
        why = "needs root to make a network namespace (the node listens on all interfaces)";
        return Role::Unavailable;
    }
    static std::atomic<int> counter { 0 };
    const std::string name = "rzn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (run({ kIp, "netns", "add", name }) != 0) {
        why = "ip netns add failed; network namespaces are not available here";
        return Role::Unavailable;
    }
    std::string peer;
    bool ready = run({ kIp, "-n", name, "link", "set", "lo", "up" }) == 0;
    if (ready && withPeerNamespace) {
        peer = name + "-p";
        const std::string here = "rzv" + std::to_string(::getpid() % 100000) + "a" + std::to_string(counter);
        const std::string there = "rzv" + std::to_string(::getpid() % 100000) + "b" + std::to_string(counter);
        ready = run({ kIp, "netns", "add", peer }) == 0 && run({ kIp, "-n", peer, "link", "set", "lo", "up" }) == 0
            && run({ kIp, "link", "add", here, "netns", name, "type", "veth", "peer", "name", there, "netns", peer }) == 0
            && run({ kIp, "-n", name, "addr", "add", std::string(kTestAddr) + "/24", "dev", here }) == 0
            && run({ kIp, "-n", peer, "addr", "add", std::string(kPeerAddr) + "/24", "dev", there }) == 0
            && run({ kIp, "-n", name, "link", "set", here, "up", "multicast", "on" }) == 0
            && run({ kIp, "-n", peer, "link", "set", there, "up", "multicast", "on" }) == 0
            && run({ kIp, "-n", name, "route", "add", "224.0.0.0/4", "dev", here }) == 0
            && run({ kIp, "-n", peer, "route", "add", "224.0.0.0/4", "dev", there }) == 0;
    }
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    int status = -1;
    if (ready) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back(std::string(kMarker) + "=" + name);
        if (!peer.empty())
            env.push_back(std::string(kPeerMarker) + "=" + peer);
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        status = spawnAndWait({ kIp, "netns", "exec", name, self, filter, "--gtest_color=no" }, envp.data());
    }
    run({ kIp, "netns", "delete", name });
    if (!peer.empty())
        run({ kIp, "netns", "delete", peer });
    if (!ready) {
        why = "could not set up the network namespaces (ip link/addr/route failed)";
        return Role::Unavailable;
    }
    EXPECT_EQ(status, 0) << "the test failed inside its network namespace " << name << " (output above)";
    return Role::Parent;
}

} // namespace netns
