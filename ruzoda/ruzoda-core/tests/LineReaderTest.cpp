#include "ruzoda-core/LineReader.h"

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ruzoda;

namespace
{

// Feeds the bytes through a real pipe from another thread, so reads arrive in pieces.
std::vector<std::string> readAll(const std::string &input, std::size_t max, bool &endedEarly)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fds[1], input.data() + done, std::min<std::size_t>(input.size() - done, 7000));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    LineReader reader(fds[0], max);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line))
        lines.push_back(line);
    // Whatever the reader left unread means it stopped before the end.
    char probe;
    endedEarly = ::read(fds[0], &probe, 1) > 0;
    ::close(fds[0]);
    writer.join();
    return lines;
}

TEST(LineReader, SplitsLinesDropsCarriageReturnsKeepsLastLine)
{
    bool early = false;
    EXPECT_EQ(readAll("a\nb\r\n\n\r\nlast", 1024, early), (std::vector<std::string> { "a", "b", "", "", "last" }));
    EXPECT_EQ(readAll("x\r", 1024, early), (std::vector<std::string> { "x" }));
    EXPECT_EQ(readAll("", 1024, early), (std::vector<std::string> {}));
    EXPECT_EQ(readAll("only\n", 1024, early), (std::vector<std::string> { "only" }));
}

TEST(LineReader, LinesFarBeyondTheInitialBufferStayWhole)
{
    bool early = false;
    const std::string big(LineReader::kInitialBuffer * 5 + 3, 'q');
    const auto lines = readAll("s\n" + big + "\nt\n", LineReader::kMaxLine, early);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], big);
    EXPECT_EQ(lines[2], "t");
}

TEST(LineReader, LongestLineFitsWithItsNewlineLongerEndsLikeEndOfInput)
{
    const std::size_t max = 100;
    bool early = false;
    const std::string fits(max - 1, 'a');
    EXPECT_EQ(readAll(fits + "\nnext\n", max, early), (std::vector<std::string> { fits, "next" }));
    const std::string tooLong(max, 'b');
    EXPECT_EQ(readAll("first\n" + tooLong + "\nnever\n", max, early), (std::vector<std::string> { "first" }));
    EXPECT_TRUE(early);
}

// A child process with its address space capped a little above what it uses reads a line far larger than
// the cap: that line reads as one empty line and the reader goes on with the next.
TEST(LineReader, LineBeyondMemoryReadsAsOneEmptyLineAndTheNextIsWhole)
{
    std::signal(SIGPIPE, SIG_IGN); // a child that ended early must fail the test, not end it
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 3;
        try {
            ::close(fds[1]);
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t cap = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + 48 * 1024 * 1024;
            const rlimit limit { cap, cap };
            if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(4);
            LineReader reader(fds[0]);
            std::vector<std::string> lines;
            lines.reserve(8);
            std::string line;
            while (reader.next(line))
                lines.push_back(line);
            status = lines == std::vector<std::string> { "before", "", "after" } ? 0 : 1;
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    ::close(fds[0]);
    bool written = ::write(fds[1], "before\n", 7) == 7;
    const std::string chunk(1024 * 1024, 'z');
    for (int i = 0; i < 160 && written; ++i)
        written = ::write(fds[1], chunk.data(), chunk.size()) == ssize_t(chunk.size());
    written = written && ::write(fds[1], "\nafter\n", 7) == 7;
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(written);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong lines, 2: an exception escaped, 4: no cap";
}

} // namespace
