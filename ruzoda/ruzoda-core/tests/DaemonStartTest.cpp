// The start steps of the whole daemon (environment, settings handed to the node, resume, start line,
// shutdown), run in a child process over a scripted node so the node's calls can be read back.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeNode.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "ruzoda-core/Daemon.h"
#include "ruzoda-core/Debug.h"

using namespace ruzoda;

namespace
{

// The child unsets these before applying a case's own values, so settings in the shell that runs
// the tests cannot change a result. HOME is not among them: a case that does not set it inherits
// the caller's.
const std::vector<const char *> kVariables = { "RUZODA_STATE_DIR",
    "RUZODA_APP_VERSION",
    "RUZODA_PRODUCT",
    "RUZODA_LOCAL_ONLY",
    "RUZODA_AUTODETECT",
    "RUZODA_DEBUG",
    "XDG_CONFIG_HOME" };

struct StartRun {
    // Stays -1 when the child ended by a signal instead of exiting, which no expected status
    // equals.
    int status = -1;
    std::string output; // standard output
    // Empty when no node was ever closed, because the list is written out only at that moment.
    std::vector<std::string> calls; // the node's calls, "close" last
};

// Runs the daemon in a child with this environment and standard input already at its end.
StartRun runDaemonChild(const std::map<std::string, std::string> &environment, const std::filesystem::path &scratch)
{
    const auto callsFile = scratch / "calls.txt";
    const auto outFile = scratch / "stdout.txt";
    // Cases of one test share the scratch folder. Without this, a child that never closes its node
    // would appear to have made the previous case's calls.
    std::filesystem::remove(callsFile);
    const pid_t pid = fork();
    // The child must leave through _exit and never return, or a second copy of the test program
    // would carry on with the remaining tests.
    if (pid == 0) {
        for (const char *name : kVariables)
            ::unsetenv(name);
        for (const auto &[k, v] : environment)
            ::setenv(k.c_str(), v.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        // O_TRUNC drops the output of the run before. Standard error is not redirected, so
        // messages written there never show up in the output compared.
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        // Takes the place of the real node's construction. The path is captured by value here and
        // again in onClose, so neither closure depends on this scope.
        const auto factory = [callsFile](const asio::any_io_executor &,
                                 const std::string &stateDir,
                                 bool localOnly,
                                 LogFn) -> P2pResult<std::shared_ptr<NodeControl>> {
            // A path containing "unusable" makes node creation fail on demand, without needing a
            // folder that really cannot be made.
            if (stateDir.empty() || stateDir.find("unusable") != std::string::npos)
                return P2pResult<std::shared_ptr<NodeControl>>::failure(
                    Error("state dir: mkdir " + stateDir + ": not a directory"));
            std::filesystem::create_directories(stateDir);
            auto node = std::make_shared<FakeNode>();
            // The start line lists both addresses in this order, separated by a space.
            node->addrs = { p2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/4001").value(),
                p2p::Multiaddr::parse("/ip6/::1/tcp/4002").value() };
            node->calls.push_back(std::string("newNode ") + stateDir + (localOnly ? " local-only" : " internet"));
            // Read while the factory runs, so "debug on" also proves that the switch was applied
            // before the node was made.
            node->calls.push_back(std::string("debug ") + (debugLogOn() ? "on" : "off"));
            // The parent cannot see the child's memory, so the calls cross over in a file, one per
            // line.
            node->onClose = [callsFile](const FakeNode &n) {
                std::ofstream f(callsFile);
                for (const auto &c : n.calls)
                    f << c << "\n";
            };
            return std::shared_ptr<NodeControl>(node);
        };
        ::_exit(runDaemon(factory));
    }
    StartRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = replylines::readFile(outFile);
    std::ifstream f(callsFile);
    for (std::string l; std::getline(f, l);)
        run.calls.push_back(l);
    return run;
}

struct EnvCase {
    // Labels a failure and also names the case's state folder, e.g. "state-empty_version".
    const char *name;
    std::map<std::string, std::string> environment; // RUZODA_STATE_DIR is added
    std::vector<std::string> calls; // after newNode's two entries, before close
};

TEST(DaemonStart, EnvironmentReachesTheNodeInOrder)
{
    // An empty version sends no setVersion at all, while an empty product falls back to velmora.
    // The caps follow only the exact text "velmora", so "Velmora" gets none.
    const std::vector<EnvCase> cases = {
        { "defaults", {}, { "setProduct velmora", "setCaps collab_sync", "setAutoDetect false" } },
        { "version",
            { { "RUZODA_APP_VERSION", "3.1.4" } },
            { "setVersion 3.1.4", "setProduct velmora", "setCaps collab_sync", "setAutoDetect false" } },
        { "empty_version",
            { { "RUZODA_APP_VERSION", "" } },
            { "setProduct velmora", "setCaps collab_sync", "setAutoDetect false" } },
        { "product_velmora",
            { { "RUZODA_PRODUCT", "velmora" } },
            { "setProduct velmora", "setCaps collab_sync", "setAutoDetect false" } },
        { "other_product_no_caps", { { "RUZODA_PRODUCT", "ruzoda" } }, { "setProduct ruzoda", "setAutoDetect false" } },
        { "product_case_matters",
            { { "RUZODA_PRODUCT", "Velmora" } },
            { "setProduct Velmora", "setAutoDetect false" } },
        { "empty_product",
            { { "RUZODA_PRODUCT", "" } },
            { "setProduct velmora", "setCaps collab_sync", "setAutoDetect false" } },
        { "autodetect_on",
            { { "RUZODA_AUTODETECT", "1" } },
            { "setProduct velmora", "setCaps collab_sync", "setAutoDetect true" } },
        { "autodetect_true_is_off",
            { { "RUZODA_AUTODETECT", "true" } },
            { "setProduct velmora", "setCaps collab_sync", "setAutoDetect false" } },
    };
    TempDir dir("ravelind-start");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, so nothing one run saves can be resumed by the next.
        const std::string state = dir.path() + "/state-" + c.name;
        auto environment = c.environment;
        environment["RUZODA_STATE_DIR"] = state;
        const auto run = runDaemonChild(environment, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, ""); // nothing asked, nothing answered
        // For "version" this becomes newNode, debug off, setVersion 3.1.4, the three default
        // settings, close. Whole lists are compared, so an extra, missing or swapped call fails.
        std::vector<std::string> expected = { "newNode " + state + " internet", "debug off" };
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("close");
        EXPECT_EQ(run.calls, expected);
    }
}

TEST(DaemonStart, SwitchesAreOnOnlyForExactlyOne)
{
    const std::vector<std::tuple<std::string, bool>> values = {
        { "1", true }, { "true", false }, { "yes", false }, { "01", false }, { "", false }
    };
    TempDir dir("ravelind-switch");
    for (const auto &[value, on] : values) {
        SCOPED_TRACE("value '" + value + "'");
        const std::string state = dir.path() + "/state";
        // One value drives both switches, as each shows in its own entry: local-only in the first,
        // debug in the second.
        const auto run = runDaemonChild(
            { { "RUZODA_STATE_DIR", state }, { "RUZODA_LOCAL_ONLY", value }, { "RUZODA_DEBUG", value } }, dir.path());
        // Stops the test before the two entries are indexed.
        ASSERT_GE(run.calls.size(), 2u);
        EXPECT_EQ(run.calls[0], "newNode " + state + (on ? " local-only" : " internet"));
        EXPECT_EQ(run.calls[1], on ? "debug on" : "debug off");
    }
}

TEST(DaemonStart, StartAndShutdownLinesAndResume)
{
    TempDir dir("ravelind-lines");
    const std::string state = dir.path() + "/state";
    // The stream below does not create missing folders, and the file has to be there before the
    // daemon starts.
    std::filesystem::create_directories(state);
    const std::string peer = FakeNode::testPeer(4).toString();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child is forked.
    std::ofstream(state + "/shares.json")
        << R"({"version":2,"code":"ABCD-EFGH-JKMN","pairingOpen":true,"peerShares":{")" + peer
            + R"(":[{"name":"D","path":"/d","rw":true}]}})";
    const auto run = runDaemonChild({ { "RUZODA_STATE_DIR", state } }, dir.path());
    EXPECT_EQ(run.status, 0);
    // The saved code, share and open pairing come back as the last three calls before close, after
    // all the settings.
    const std::vector<std::string> expected = { "newNode " + state + " internet",
        "debug off",
        "setProduct velmora",
        "setCaps collab_sync",
        "setAutoDetect false",
        "startSharingWithCode 0 ABCD-EFGH-JKMN",
        "setSharesForPeer " + peer + " 1",
        "openForPairing",
        "close" };
    EXPECT_EQ(run.calls, expected);
    std::ifstream log(state + "/ravelind.log");
    std::vector<std::string> lines;
    // Takes off the varying time, e.g. "09:05:07.123" and two spaces, and keeps the rest as group
    // 1.
    const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d{3}  (.*)$)");
    for (std::string l; std::getline(log, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, stamp)) << l;
        lines.push_back(m[1].str());
    }
    // The start line shows only the last eight characters of the node's own id.
    const std::string self = FakeNode::testPeer(1).toString();
    // The whole log is compared, so resuming must be logged before the start line and no other
    // line may appear.
    EXPECT_EQ(lines,
        (std::vector<std::string> { "resume-sharing: re-advertising the connecting code (1 device assignment(s))",
            "ravelind started — id …" + self.substr(self.size() - 8)
                + ", listening on [/ip4/127.0.0.1/tcp/4001 /ip6/::1/tcp/4002]",
            "ravelind shutting down — tearing down node" }));
}

TEST(DaemonStart, NodeFailureIsOneReplyShapedLineAndStatusOne)
{
    TempDir dir("ravelind-fail");
    const auto run = runDaemonChild({ { "RUZODA_STATE_DIR", dir.path() + "/unusable" } }, dir.path());
    EXPECT_EQ(run.status, 1);
    // Equality also rules out any further output beside the error reply.
    EXPECT_EQ(run.output, replylines::err("state dir: mkdir " + dir.path() + "/unusable: not a directory") + "\n");
    EXPECT_TRUE(run.calls.empty()); // no node, nothing closed
}

TEST(DaemonStart, StateFolderFallback)
{
    TempDir dir("ravelind-fallback");
    // HOME points into the temporary folder, so the fallback never creates anything in the real
    // home of whoever runs the tests.
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    struct Case {
        const char *name;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // XDG_CONFIG_HOME wins over HOME, and an empty variable counts as unset. In "empty_state_dir"
    // the path comes from HOME because the child has cleared XDG_CONFIG_HOME.
    const std::vector<Case> cases = {
        { "xdg", { { "HOME", home }, { "XDG_CONFIG_HOME", dir.path() + "/xdg" } }, dir.path() + "/xdg/VelmoraRuzoda" },
        { "home", { { "HOME", home } }, home + "/.config/VelmoraRuzoda" },
        { "empty_xdg", { { "HOME", home }, { "XDG_CONFIG_HOME", "" } }, home + "/.config/VelmoraRuzoda" },
        { "empty_state_dir", { { "HOME", home }, { "RUZODA_STATE_DIR", "" } }, home + "/.config/VelmoraRuzoda" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runDaemonChild(c.environment, dir.path());
        ASSERT_FALSE(run.calls.empty());
        // The first entry carries the folder the daemon chose, so the later calls do not matter
        // here.
        EXPECT_EQ(run.calls[0], "newNode " + c.expected + " internet");
    }
}

} // namespace
