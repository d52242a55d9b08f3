// A test program that dies of a fatal signal says where: its main() has the stack printed
// before the signal's own end, which ctest still sees.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace
{

// The child of this test program that `fatal` ends, with its stderr and how it ended.
std::pair<std::string, int> stderrOfAChildKilledBy(int fatal)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls a forked child of a threaded program may make; the handler is main()'s.
        ::dup2(pipe[1], STDERR_FILENO);
        ::close(pipe[0]);
        ::raise(fatal);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return { text, status };
}

TEST(FatalSignalTraceTest, AFatalSignalPrintsTheStackAndStillEndsTheProgram)
{
    const struct {
        int signal;
        const char *name;
    } cases[] = { { SIGSEGV, "SIGSEGV" }, { SIGABRT, "SIGABRT" }, { SIGBUS, "SIGBUS" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, status] = stderrOfAChildKilledBy(c.signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_NE(text.find(std::string("*** fatal signal ") + c.name + ", stack:"), std::string::npos) << text;
        // One line a frame, the test program's own among them.
        EXPECT_NE(text.find("test_Platform"), std::string::npos) << text;
    }
}

} // namespace
