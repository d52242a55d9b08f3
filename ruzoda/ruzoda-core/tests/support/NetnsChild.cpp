/*
 * Runs the current gtest test a second time, as a child process inside a fresh network namespace.
 * The same call happens in both processes: the parent makes the namespaces, spawns the child and
 * checks its status, while the child finds the marker in its environment and goes on to the test
 * body.
 */
#include "NetnsChild.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestNetwork.h"

extern char **environ;

namespace netns
{

namespace
{

constexpr const char *kMarker = "RUZODA_TEST_NETNS";
constexpr const char *kPeerMarker = "RUZODA_TEST_PEER_NETNS";
constexpr const char *kIp = "/usr/sbin/ip";

// argv[0] must be a path, since posix_spawn does not search PATH. Death by a signal is reported
// the shell's way: SIGSEGV (11) gives 139.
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
    // Ends the recursion: without this check each child would spawn another.
    if (insideTestNamespace())
        return Role::Child;
    using ruzoda::p2p::test::NetNamespace;
    auto ns = NetNamespace::create("node", why);
    if (!ns)
        return Role::Unavailable;
    // Declared outside the block so the peer namespace outlives the child's run.
    std::unique_ptr<NetNamespace> peer;
    if (withPeerNamespace) {
        peer = NetNamespace::create("node-peer", why);
        if (!peer
            || !NetNamespace::link(*ns,
                "veth-a",
                { std::string(kTestAddr) + "/24" },
                *peer,
                "veth-b",
                { std::string(kPeerAddr) + "/24" },
                why))
            return Role::Unavailable;
    }
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // Resolved here because inside the `ip` process /proc/self/exe would name `ip` itself.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kMarker) + "=" + ns->name());
    if (peer)
        env.push_back(std::string(kPeerMarker) + "=" + peer->name());
    // These pointers reach into env's strings, so env must not grow after this point.
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    auto argv = ns->exec({ self, filter, "--gtest_color=no" });
    argv[0] = kIp;
    const int status = spawnAndWait(argv, envp.data());
    // EXPECT, not ASSERT, because ASSERT needs a function returning void; the parent returns
    // Parent even after a failure.
    EXPECT_EQ(status, 0) << "the test failed inside its network namespace " << ns->name() << " (output above)";
    return Role::Parent;
}

} // namespace netns
