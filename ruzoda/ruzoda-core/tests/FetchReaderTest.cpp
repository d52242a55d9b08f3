// The served file's read-ahead: chunks come in file order from the offset to the announced end, and a
// file that ends early or cannot be read ends the chunks.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "IoThread.h"
#include "TempDir.h"
#include "ruzoda-core/FetchReader.h"
#include "ruzoda-core/UniqueFd.h"

namespace
{

namespace fs = std::filesystem;
namespace p2p = ruzoda::p2p;
using ruzoda::FetchReader;
using ruzoda::UniqueFd;

std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    return text;
}

// A file of `size` pattern bytes, open for reading.
struct Served {
    explicit Served(std::size_t size)
        : tmp("fetch-reader")
        , path(fs::path(tmp.path()) / "served")
        , content(pattern(size))
    {
        std::ofstream(path, std::ios::binary) << content;
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    TempDir tmp;
    fs::path path;
    std::string content;
    UniqueFd fd;
};

struct Read {
    std::string bytes;
    std::size_t chunks = 0;
    std::size_t largest = 0;
    int error = 0;
    bool endedEarly = false;
};

// Asks for chunks until `end` is reached or one comes back empty.
Read readAll(IoThread &io, int fd, std::int64_t at, std::int64_t end, std::size_t chunkSize)
{
    return io.await([&]() -> asio::awaitable<Read> {
        Read read;
        FetchReader reader(co_await asio::this_coro::executor, fd, at, end, chunkSize);
        for (std::int64_t got = at; got < end;) {
            FetchReader::Chunk chunk = co_await reader.next();
            if (chunk.data.empty()) {
                read.error = chunk.error;
                read.endedEarly = chunk.error == 0;
                break;
            }
            read.bytes.append(reinterpret_cast<const char *>(chunk.data.data()), chunk.data.size());
            read.largest = std::max(read.largest, chunk.data.size());
            ++read.chunks;
            got += static_cast<std::int64_t>(chunk.data.size());
        }
        co_return read;
    }());
}

TEST(FetchReader, ChunksFollowTheFileFromTheOffsetToTheEnd)
{
    const Served file(1'000'003);
    ASSERT_GE(file.fd.get(), 0);
    IoThread io;
    struct Case {
        std::int64_t at;
        std::int64_t end;
        std::size_t chunk;
    };
    // From the start, resumed inside a chunk, more chunks than the queue holds, a last short chunk, and
    // the end only (an announced total the file has grown past is not read beyond).
    for (const Case c : { Case { 0, 1'000'003, 65536 }, Case { 123'457, 1'000'003, 65536 }, Case { 0, 1'000'003, 4096 },
             Case { 999'000, 1'000'003, 262144 }, Case { 0, 500'000, 65536 }, Case { 1'000'003, 1'000'003, 65536 } }) {
        SCOPED_TRACE("at " + std::to_string(c.at) + " end " + std::to_string(c.end) + " chunk " + std::to_string(c.chunk));
        const Read read = readAll(io, file.fd.get(), c.at, c.end, c.chunk);
        EXPECT_EQ(read.error, 0);
        EXPECT_FALSE(read.endedEarly);
        EXPECT_LE(read.largest, c.chunk);
        EXPECT_TRUE(read.bytes == file.content.substr(static_cast<std::size_t>(c.at), static_cast<std::size_t>(c.end - c.at)));
    }
}

TEST(FetchReader, AFileShorterThanAnnouncedOrUnreadableEndsTheChunks)
{
    const Served file(300'000);
    ASSERT_GE(file.fd.get(), 0);
    IoThread io;
    // Shrunk after its size was announced: what is there comes, then the early end.
    const Read shorter = readAll(io, file.fd.get(), 0, 400'000, 65536);
    EXPECT_TRUE(shorter.endedEarly);
    EXPECT_TRUE(shorter.bytes == file.content);

    // Descriptors that can't be read from an offset: the read's errno, no bytes.
    UniqueFd writeOnly(::open(file.path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(writeOnly.get(), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    ASSERT_EQ(::write(writeEnd.get(), "bytes", 5), 5);
    for (const auto &[fdOf, error] : { std::pair { writeOnly.get(), EBADF }, std::pair { readEnd.get(), ESPIPE } }) {
        const Read unreadable = readAll(io, fdOf, 0, 300'000, 65536);
        EXPECT_EQ(unreadable.error, error);
        EXPECT_FALSE(unreadable.endedEarly);
        EXPECT_TRUE(unreadable.bytes.empty());
    }
}

} // namespace
