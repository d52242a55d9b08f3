#include "ruzoda-core/OutputQueue.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ruzoda;
using namespace std::chrono_literals;

namespace
{

// A pipe whose reader the test controls; the write end belongs to the queue under test.
class OutputQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        m_read = fds[0];
        m_write = fds[1];
        // A small pipe makes "the reader stopped reading" come after a few lines.
        ASSERT_GT(::fcntl(m_write, F_SETPIPE_SZ, 4096), 0);
    }
    void TearDown() override
    {
        closeReader();
        if (m_write >= 0)
            ::close(m_write);
    }
    void closeReader()
    {
        if (m_read >= 0)
            ::close(m_read);
        m_read = -1;
    }
    // Everything the pipe holds until `lines` newlines came or nothing came for `idle`.
    std::string readLines(std::size_t lines, std::chrono::milliseconds idle = 2s)
    {
        std::string out;
        std::size_t seen = 0;
        while (seen < lines) {
            pollfd p { m_read, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(idle.count())) <= 0)
                break;
            char chunk[65536];
            const ssize_t n = ::read(m_read, chunk, sizeof chunk);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                seen += chunk[i] == '\n';
            out.append(chunk, std::size_t(n));
        }
        return out;
    }
    // Everything the queue writes until it has nothing left, read as it comes.
    std::string readUntilDrained(OutputQueue &queue)
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Idle first, then an empty pipe: nothing can come after that.
            const bool idle = queue.drain(0ms);
            pollfd p { m_read, POLLIN, 0 };
            if (::poll(&p, 1, idle ? 0 : 50) > 0) {
                char chunk[65536];
                const ssize_t n = ::read(m_read, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                out.append(chunk, std::size_t(n));
            } else if (idle) {
                break;
            }
        }
        return out;
    }
    // Pushes on another thread, so a push that blocks fails the test instead of hanging it.
    bool pushAllWithin(OutputQueue &queue, const std::vector<std::string> &lines, std::chrono::seconds limit = 10s)
    {
        auto pushing = std::async(std::launch::async, [&] {
            for (const auto &l : lines)
                queue.push(l);
        });
        const bool done = pushing.wait_for(limit) == std::future_status::ready;
        if (!done)
            closeReader(); // unblocks a writer stuck on the pipe so the thread can end
        pushing.wait();
        return done;
    }
    static std::vector<std::string> numbered(std::size_t count, std::size_t size)
    {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            std::string l = std::to_string(i) + ":";
            l.resize(size - 1, 'x');
            lines.push_back(l + "\n");
        }
        return lines;
    }
    static std::string joined(const std::vector<std::string> &lines, std::size_t count)
    {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += lines[i];
        return out;
    }

    int m_read = -1;
    int m_write = -1;
};

TEST_F(OutputQueueTest, PushNeverWaitsForTheReaderAndLinesArriveWholeInOrder)
{
    std::atomic<int> overflows { 0 };
    OutputQueue queue(m_write, {}, [&](std::size_t, std::size_t) { ++overflows; });
    const auto lines = numbered(2000, 200); // 400 KB against a 4 KB pipe nobody reads yet
    ASSERT_TRUE(pushAllWithin(queue, lines));
    EXPECT_FALSE(queue.drain(100ms)) << "nothing was read, so nothing can have drained";
    EXPECT_EQ(readLines(lines.size()), joined(lines, lines.size()));
    EXPECT_TRUE(queue.drain(5s));
    EXPECT_EQ(overflows.load(), 0);
}

TEST_F(OutputQueueTest, PastTheBoundLinesAreDroppedAndOverflowIsToldOnce)
{
    struct Case {
        const char *name;
        OutputQueue::Limits limits;
        std::size_t lineSize;
    };
    const std::vector<Case> cases = {
        { "bytes", { 10 * 1024, 100'000 }, 1024 },
        { "lines", { 1024 * 1024, 8 }, 64 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::atomic<int> overflows { 0 };
        std::size_t waitingLines = 0, waitingBytes = 0;
        OutputQueue queue(m_write, c.limits, [&](std::size_t lines, std::size_t bytes) {
            ++overflows;
            waitingLines = lines;
            waitingBytes = bytes;
        });
        const auto lines = numbered(400, c.lineSize);
        ASSERT_TRUE(pushAllWithin(queue, lines));
        EXPECT_EQ(overflows.load(), 1);
        EXPECT_GT(waitingLines, 0u);
        EXPECT_LE(waitingLines, c.limits.lines);
        EXPECT_LE(waitingBytes, c.limits.bytes);
        EXPECT_GT(waitingBytes + c.lineSize, std::min(c.limits.bytes, c.limits.lines * c.lineSize))
            << "the line that did not fit was the one past the bound";
        // What was taken still arrives, in order and whole; nothing after the overflow does.
        const std::string got = readUntilDrained(queue);
        ASSERT_EQ(got.size() % c.lineSize, 0u);
        const std::size_t taken = got.size() / c.lineSize;
        EXPECT_LT(taken, lines.size());
        EXPECT_EQ(got, joined(lines, taken));
        queue.push("late\n");
        EXPECT_EQ(readUntilDrained(queue), "") << "a queue past its bound takes nothing more";
        EXPECT_EQ(overflows.load(), 1);
    }
}

TEST_F(OutputQueueTest, OneLineLargerThanTheBoundFitsAnEmptyQueue)
{
    std::atomic<int> overflows { 0 };
    OutputQueue queue(m_write, { 1024, 4 }, [&](std::size_t, std::size_t) { ++overflows; });
    const std::string big = std::string(64 * 1024, 'b') + "\n";
    queue.push(big);
    EXPECT_EQ(readLines(1), big);
    EXPECT_TRUE(queue.drain(5s));
    EXPECT_EQ(overflows.load(), 0);
}

TEST_F(OutputQueueTest, ReaderGoneMakesPushesCheapAndNeverOverflows)
{
    std::atomic<int> overflows { 0 };
    OutputQueue queue(m_write, { 4096, 16 }, [&](std::size_t, std::size_t) { ++overflows; });
    closeReader();
    queue.push("first\n");
    EXPECT_TRUE(queue.drain(5s)); // its write failed: nothing can be read any more
    ASSERT_TRUE(pushAllWithin(queue, numbered(5000, 100)));
    EXPECT_TRUE(queue.drain(5s));
    EXPECT_EQ(overflows.load(), 0) << "a reader that is gone is not a reader that is slow";
}

} // namespace
