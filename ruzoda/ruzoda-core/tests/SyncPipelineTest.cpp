// The two threads a sync stream's files pass through: the applier on the receiving side (jobs in order,
// off the io thread, bounded, all done before `drained`), and the push reader on the sending side
// (each file once, in order, its pieces and digest, failures where they belong).
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "IoThread.h"
#include "TempDir.h"
#include "ruzoda-core/Sync.h"
#include "ruzoda-core/SyncApplier.h"
#include "ruzoda-core/SyncPushReader.h"
#include "ruzoda-core/SyncStream.h"

namespace
{

namespace fs = std::filesystem;
using ruzoda::SyncApplier;
using ruzoda::SyncPushReader;
using Kind = SyncPushReader::Piece::Kind;

// Bounds the waits on promises. It is only reached when something hangs, so it can be generous
// without slowing a run that passes, and a hang ends as a failed assertion.
constexpr auto kLimit = std::chrono::seconds(30);

// A job that waits until the test lets it go, so that what comes after it must queue.
std::function<void()> heldJob(std::shared_future<void> release, std::atomic<int> &ran)
{
    // The shared future is copied into the job, so the job can outlive the caller's copy. The
    // counter is held by reference and has to live until the applier is gone.
    return [release, &ran] {
        release.wait();
        ++ran;
    };
}

// A held job goes in first, then 100 numbered ones. Nothing can have run until the gate opens,
// which makes both the order and the wait in `drained` visible from the test's thread.
TEST(SyncApplier, JobsRunInOrderOffTheIoThreadAndDrainedWaitsForEveryOne)
{
    IoThread io;
    // Asked on the io thread itself, so that each job can compare its own thread with it.
    const auto ioThread = io.call([] { return std::this_thread::get_id(); });
    std::promise<void> release;
    std::atomic<int> ran { 0 };
    std::vector<int> order; // the applier's thread only, read once it has drained
    std::atomic<bool> offIoThread { true };
    std::atomic<bool> drained { false };
    std::promise<void> ended;
    std::unique_ptr<SyncApplier> applier;
    // The applier is made, used and destroyed on the io thread; the test's thread only reads the
    // atomics and waits on promises.
    io.call([&] {
        applier = std::make_unique<SyncApplier>(io.executor());
        asio::co_spawn(io.executor(), [&]() -> asio::awaitable<void> {
            co_await applier->submit(heldJob(release.get_future().share(), ran), 0);
            for (int i = 0; i < 100; ++i) {
                // `i` is copied because the job runs after the loop has moved on; the rest is
                // referenced and outlives the applier.
                std::function<void()> job = [&, i] {
                    if (std::this_thread::get_id() == ioThread)
                        offIoThread = false;
                    order.push_back(i);
                    ++ran;
                };
                co_await applier->submit(std::move(job), 1000);
            }
            // Stored before `ended` is set, so once the wait below succeeds the flag already has
            // its final value.
            drained = co_await applier->drained();
            ended.set_value();
        }, asio::detached);
    });
    // The first job holds the rest; the io thread goes on meanwhile and `drained` waits.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(io.call([] { return 7; }), 7);
    // The held job counts itself only after the gate opens, so 0 also shows that none of the later
    // jobs overtook it.
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(drained.load());

    release.set_value();
    ASSERT_EQ(ended.get_future().wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(drained.load());
    // The held job and the 100 numbered ones.
    EXPECT_EQ(ran.load(), 101);
    EXPECT_TRUE(offIoThread.load());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    io.call([&] { applier.reset(); });
}

// The submitting coroutine must be suspended when the queue is full, not block its thread: the io
// thread still answers calls while submissions stand still.
TEST(SyncApplier, AFullQueueHoldsUpTheSubmitterButNotTheIoThread)
{
    IoThread io;
    std::promise<void> release;
    std::atomic<int> ran { 0 };
    std::atomic<int> submitted { 0 };
    std::promise<void> threeIn, allRan;
    constexpr int kJobs = 12;
    // A quarter of the queue's byte limit, so four such jobs fill it and the remaining eight of
    // the twelve have to wait for room.
    constexpr std::size_t kBytes = SyncApplier::kQueuedBytes / 4;
    std::unique_ptr<SyncApplier> applier;
    io.call([&] {
        applier = std::make_unique<SyncApplier>(io.executor());
        asio::co_spawn(io.executor(), [&]() -> asio::awaitable<void> {
            // Declared as 0 bytes, so that the held job takes none of the room being measured.
            co_await applier->submit(heldJob(release.get_future().share(), ran), 0);
            for (int i = 0; i < kJobs; ++i) {
                std::function<void()> job = [&] { ++ran; };
                // A refused job ends the coroutine without setting `allRan`, which the test then
                // sees as a timeout.
                if (!co_await applier->submit(std::move(job), kBytes))
                    co_return;
                // Equal to 3 exactly once; a promise that is set twice throws.
                if (++submitted == 3)
                    threeIn.set_value();
            }
            if (co_await applier->drained())
                allRan.set_value();
        }, asio::detached);
    });
    // Three quarters of the limit fit, so these submissions must finish although no job has.
    ASSERT_EQ(threeIn.get_future().wait_for(kLimit), std::future_status::ready);
    // Each round trip shows that the io thread is free, and gives the submitter time to run past
    // the limit if it were going to.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(io.call([] { return 7; }), 7);
    // About a queue's worth is taken; the rest waits for room.
    EXPECT_LE(submitted.load(), 4);
    EXPECT_EQ(ran.load(), 0);

    // From here on each finished job makes room, and the waiting submissions go through one after
    // another.
    release.set_value();
    ASSERT_EQ(allRan.get_future().wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(ran.load(), kJobs + 1);
    EXPECT_EQ(submitted.load(), kJobs);
    io.call([&] { applier.reset(); });
}

// The reference count of `held` shows which job closures still exist: each queued job owns one
// copy, so a job that was dropped without being destroyed would keep the count above 1.
TEST(SyncApplier, GoingAwayFinishesTheRunningJobAndLetsGoOfWhatEveryJobHeld)
{
    IoThread io;
    std::promise<void> release, started;
    std::atomic<int> ran { 0 };
    const auto held = std::make_shared<int>(1);
    std::unique_ptr<SyncApplier> applier;
    std::promise<void> allIn;
    io.call([&] {
        applier = std::make_unique<SyncApplier>(io.executor());
        asio::co_spawn(io.executor(), [&]() -> asio::awaitable<void> {
            // `started` tells that this job is running and no longer merely queued, which is the
            // state that destruction has to deal with.
            std::function<void()> first = [&, gate = release.get_future().share()] {
                started.set_value();
                gate.wait();
                ++ran;
            };
            co_await applier->submit(std::move(first), 0);
            for (int i = 0; i < 5; ++i) {
                std::function<void()> job = [&, held] { ++ran; };
                co_await applier->submit(std::move(job), 10);
            }
            allIn.set_value();
        }, asio::detached);
    });
    ASSERT_EQ(allIn.get_future().wait_for(kLimit), std::future_status::ready);
    ASSERT_EQ(started.get_future().wait_for(kLimit), std::future_status::ready);
    // The test's own reference plus one for each of the five queued jobs; the first job does not
    // capture `held`.
    EXPECT_EQ(held.use_count(), 6);
    // The gate has to open before the reset: the applier finishes its running job before it goes
    // away, and that job waits for this gate.
    release.set_value();
    io.call([&] { applier.reset(); });
    // The running job finished before the applier was gone; queued ones ran or were dropped, and every
    // one of them let go of what it held.
    EXPECT_GE(ran.load(), 1);
    // How many of the five queued jobs still run depends on whether the applier's thread or the
    // reset is quicker, so only the range is fixed.
    EXPECT_LE(ran.load(), 6);
    EXPECT_EQ(held.use_count(), 1);
}

void writeBytes(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Repeatable content that differs by seed: byte i is i * 31 + seed, cut to eight bits, so seed 1
// starts 1, 32, 63.
std::string patterned(std::size_t size, int seed)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xff);
    return out;
}

// Digests the file on disk separately from the reader, to compare with what the reader computed
// while sending. A failure gives an empty string, which the length check in the test catches.
std::string digestOf(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto digest = ruzoda::hashFd(fd);
    ::close(fd);
    return digest ? digest.value() : "";
}

// What a reader handed over for one file.
struct ReadFile {
    std::vector<Kind> kinds;
    std::string bytes;
    std::string digest;
    std::string error;
    // Stays -1 unless an Opened piece arrives, so a file that never opened differs from an empty
    // one with size 0.
    std::int64_t statSize = -1;
};

// Takes each file's pieces in order, as a sweep does.
std::vector<ReadFile> readAll(IoThread &io, const fs::path &root, const std::vector<std::string> &rels)
{
    // The coroutine uses the lambda's captures by reference, so `await` has to hold this thread
    // until the coroutine has finished.
    return io.await([&]() -> asio::awaitable<std::vector<ReadFile>> {
        // A root that cannot be opened gives an empty list, which the callers notice by comparing
        // its size with the number of names.
        auto folder = ruzoda::syncstream::openSyncRoot(root.string());
        std::vector<ReadFile> out;
        if (!folder)
            co_return out;
        SyncPushReader reader(co_await asio::this_coro::executor, std::move(folder).value(), rels);
        // The pieces carry no file name here: the n-th End or Failed closes the n-th name, so one
        // surplus or missing piece would shift the files after it.
        for (std::size_t i = 0; i < rels.size(); ++i) {
            ReadFile file;
            while (true) {
                auto piece = co_await reader.next();
                // No piece at all ends this file early; its kinds then lack the closing End or
                // Failed that the tests look for.
                if (!piece)
                    break;
                file.kinds.push_back(piece->kind);
                if (piece->kind == Kind::Opened)
                    file.statSize = piece->st.st_size;
                if (piece->kind == Kind::Chunk)
                    file.bytes.append(reinterpret_cast<const char *>(piece->bytes.get()), piece->size);
                if (piece->kind == Kind::End)
                    file.digest = piece->digest;
                if (piece->kind == Kind::Failed)
                    file.error = piece->error;
                if (piece->kind == Kind::End || piece->kind == Kind::Failed)
                    break;
            }
            out.push_back(std::move(file));
        }
        co_return out;
    }());
}

TEST(SyncPushReader, EachFileComesOnceInOrderWithTheDigestOfItsBytes)
{
    TempDir tmp("push-reader");
    const fs::path root = fs::path(tmp.path()) / "folder";
    const std::size_t chunk = ruzoda::syncstream::kChunk;
    writeBytes(root / "empty.bin", "");
    writeBytes(root / "one.bin", "x");
    // Two full chunks and a last one of 17 bytes.
    writeBytes(root / "d" / "three-chunks.bin", patterned(2 * chunk + 17, 1));
    // Ends on a chunk boundary, where an empty extra chunk could slip in.
    writeBytes(root / "d" / "exactly-one-chunk.bin", patterned(chunk, 2));
    // Far more than the reader keeps ahead, so that it has to wait for the sender in between.
    std::vector<std::string> rels = { "empty.bin", "one.bin", "d/three-chunks.bin", "d/exactly-one-chunk.bin" };
    for (int i = 0; i < 60; ++i) {
        const std::string rel = "many/f" + std::to_string(i) + ".bin";
        writeBytes(root / rel, patterned(300'000 + static_cast<std::size_t>(i), i));
        rels.push_back(rel);
    }
    IoThread io;
    const auto files = readAll(io, root, rels);
    ASSERT_EQ(files.size(), rels.size());
    for (std::size_t i = 0; i < rels.size(); ++i) {
        SCOPED_TRACE(rels[i]);
        const auto &f = files[i];
        std::ifstream in(root / rels[i], std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(f.kinds.empty());
        EXPECT_EQ(f.kinds.front(), Kind::Opened);
        EXPECT_EQ(f.kinds.back(), Kind::End);
        // Rounded up: 0 bytes give 0 chunks, one full chunk gives 1, and 2 * chunk + 17 gives 3.
        // Opened and End add the two kinds below.
        const std::size_t chunks = (content.size() + chunk - 1) / chunk;
        EXPECT_EQ(f.kinds.size(), chunks + 2);
        EXPECT_EQ(f.statSize, static_cast<std::int64_t>(content.size()));
        // Compared as a bool, so a mismatch does not print whole files.
        EXPECT_TRUE(f.bytes == content);
        EXPECT_EQ(f.digest, digestOf(root / rels[i]));
        // Also rules out that two empty digests passed as equal above.
        EXPECT_EQ(f.digest.size(), 64u);
    }
}

TEST(SyncPushReader, AFileThatCantBeReadFailsAloneAndTheNextOnesStillCome)
{
    TempDir tmp("push-reader");
    const fs::path root = fs::path(tmp.path()) / "folder";
    writeBytes(root / "before.bin", "before");
    writeBytes(root / "after.bin", "after");
    writeBytes(fs::path(tmp.path()) / "outside.bin", "outside the folder");
    fs::create_directories(root / "a-folder");
    // This link leads to a readable file inside the folder and must fail all the same: links are
    // not followed, wherever they point.
    fs::create_symlink("before.bin", root / "link-in");
    fs::create_symlink("../outside.bin", root / "link-out");
    struct Case {
        std::string rel;
        std::string errorHas;
    };
    // The first three texts stop at the colon; the reason that follows is not compared.
    const std::vector<Case> cases = {
        { "missing.bin", "open missing.bin: " },
        { "link-in", "open link-in: " },
        { "link-out", "open link-out: " },
        { "a-folder", "open a-folder: not a regular file" },
        { "../outside.bin", "not a path inside the folder" },
        { "", "not a path inside the folder" },
    };
    // Good files stand on both sides of the bad ones, so a failure that stopped or shifted the
    // sequence would show in the last one.
    std::vector<std::string> rels = { "before.bin" };
    for (const auto &c : cases)
        rels.push_back(c.rel);
    rels.push_back("after.bin");
    IoThread io;
    const auto files = readAll(io, root, rels);
    ASSERT_EQ(files.size(), rels.size());
    EXPECT_EQ(files.front().bytes, "before");
    EXPECT_EQ(files.back().bytes, "after");
    EXPECT_EQ(files.back().kinds.back(), Kind::End);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].rel);
        // Shifted by one because before.bin comes first.
        const auto &f = files[i + 1];
        // Failed is the only piece: no Opened comes before it, and no End after it.
        EXPECT_EQ(f.kinds, std::vector<Kind> { Kind::Failed });
        EXPECT_NE(f.error.find(cases[i].errorHas), std::string::npos) << f.error;
    }
}

} // namespace
