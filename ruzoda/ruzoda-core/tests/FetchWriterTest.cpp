// The fetch's disk writer: chunks land in order past the file's old end, a slow descriptor holds up
// neither the io thread nor more than a bounded queue, and a failed write fails what follows.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "IoThread.h"
#include "TempDir.h"
#include "ruzoda-core/FetchWriter.h"
#include "ruzoda-core/UniqueFd.h"

namespace
{

namespace fs = std::filesystem;
namespace p2p = ruzoda::p2p;
using ruzoda::FetchWriter;
using ruzoda::UniqueFd;

p2p::Bytes chunkOf(FetchWriter &writer, std::size_t size, int seed)
{
    p2p::Bytes chunk = writer.spare(size);
    for (std::size_t i = 0; i < size; ++i)
        chunk[i] = static_cast<std::uint8_t>((i * 13 + static_cast<std::size_t>(seed)) & 0xff);
    return chunk;
}

template <typename Done> bool waitUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(FetchWriter, ChunksFollowTheFileAndAreSyncedAtTheEnd)
{
    TempDir tmp("fetch-writer");
    const fs::path path = fs::path(tmp.path()) / "part";
    std::ofstream(path, std::ios::binary) << "old";
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    IoThread io;
    std::string expected = "old";
    const auto result = io.await([&]() -> asio::awaitable<int> {
        FetchWriter writer(co_await asio::this_coro::executor, fd.get(), 3);
        // More chunks than the queue holds, the last one short, as a fetch's last chunk is.
        for (int i = 0; i < int(FetchWriter::kQueued) * 3; ++i) {
            const std::size_t size = i + 1 == int(FetchWriter::kQueued) * 3 ? 777 : 65536;
            p2p::Bytes chunk = chunkOf(writer, size, i);
            expected.append(reinterpret_cast<const char *>(chunk.data()), chunk.size());
            if (const int failed = co_await writer.write(std::move(chunk)); failed != 0)
                co_return failed;
        }
        co_return co_await writer.finish();
    }());
    EXPECT_EQ(result, 0);
    std::ifstream in(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// A pipe nobody reads stands for a disk that does not keep up.
TEST(FetchWriter, ASlowDiskHoldsUpNeitherTheIoThreadNorMoreThanTheQueue)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    (void)::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);
    IoThread io;
    constexpr int kChunks = int(FetchWriter::kQueued) + 8;
    constexpr std::size_t kSize = 65536;
    std::atomic<int> queued { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> failure { -1 };
    std::unique_ptr<FetchWriter> writer;
    io.call([&] {
        writer = std::make_unique<FetchWriter>(io.executor(), writeEnd.get(), 0);
        asio::co_spawn(io.executor(), [&]() -> asio::awaitable<void> {
            for (int i = 0; i < kChunks; ++i) {
                if (const int failed = co_await writer->write(chunkOf(*writer, kSize, i)); failed != 0) {
                    failure = failed;
                    done = true;
                    co_return;
                }
                ++queued;
            }
            failure = 0;
            done = true;
        }, asio::detached);
    });
    // The queue fills and the writer then waits, while the io thread goes on running.
    ASSERT_TRUE(waitUntil([&] { return queued.load() >= int(FetchWriter::kQueued); }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(io.call([] { return 42; }), 42);
    EXPECT_EQ(queued.load(), int(FetchWriter::kQueued));
    EXPECT_FALSE(done.load());

    // Read on: everything arrives, in order.
    std::string got;
    std::vector<char> buffer(1 << 16);
    while (got.size() < kChunks * kSize) {
        const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
        ASSERT_GT(n, 0);
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(failure.load(), 0);
    for (int i = 0; i < kChunks; ++i)
        for (std::size_t at = 0; at < kSize; at += 4099)
            ASSERT_EQ(static_cast<std::uint8_t>(got[i * kSize + at]), static_cast<std::uint8_t>((at * 13 + i) & 0xff))
                << "chunk " << i << " byte " << at;
    io.call([&] { writer.reset(); });
}

TEST(FetchWriter, AFailedWriteFailsTheWritesAfterItAndTheEnd)
{
    TempDir tmp("fetch-writer");
    const fs::path path = fs::path(tmp.path()) / "part";
    std::ofstream(path, std::ios::binary) << "";
    // Read-only: every write is refused, as a full or vanished disk refuses it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    IoThread io;
    const auto [firstFailure, finished] = io.await([&]() -> asio::awaitable<std::pair<int, int>> {
        FetchWriter writer(co_await asio::this_coro::executor, fd.get(), 0);
        int first = 0;
        for (int i = 0; i < 1000 && first == 0; ++i)
            first = co_await writer.write(chunkOf(writer, 4096, i));
        co_return std::pair { first, co_await writer.finish() };
    }());
    EXPECT_EQ(firstFailure, EBADF);
    EXPECT_EQ(finished, EBADF);
    EXPECT_EQ(fs::file_size(path), 0u);
}

} // namespace
