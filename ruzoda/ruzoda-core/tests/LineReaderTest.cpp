#include "ruzoda-core/LineReader.h"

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

} // namespace
