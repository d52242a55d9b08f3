// The QUIC endpoint's send thread: batches leave in the order they were handed over, each whole, at
// most kQueued wait, and nothing handed over is lost when the thread ends.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "p2p/Transport/Quic/QuicSendThread.h"

namespace ruzoda::p2p
{
namespace
{

// A send that records each batch's tag and, while held, keeps the thread inside its first call.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> sent;
    bool held = true;
    bool inside = false;

    QuicSendThread::Send send()
    {
        return [this](const QuicDatagrams &batch) {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
            ASSERT_EQ(batch.data.size(), batch.sizes.at(0)); // whole, as handed over
            sent.push_back(static_cast<int>(batch.data.at(0)) | static_cast<int>(batch.to.port()) << 8);
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    void waitInside()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return inside; });
    }
};

QuicDatagrams batch(int tag)
{
    QuicDatagrams b;
    b.to = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(tag % 7 + 1));
    b.data.assign(static_cast<std::size_t>(100 + tag), static_cast<std::uint8_t>(tag));
    b.sizes.assign(1, b.data.size());
    return b;
}

int tagOf(int tag)
{
    return tag | (tag % 7 + 1) << 8;
}

TEST(QuicSendThread, SendsInOrderAndEverythingQueuedBeforeItEnds)
{
    Recorder recorder;
    std::vector<int> expected;
    {
        QuicSendThread thread(recorder.send());
        thread.hand(batch(0));
        recorder.waitInside();
        for (int tag = 1; tag <= static_cast<int>(QuicSendThread::kQueued); ++tag)
            thread.hand(batch(tag));
        for (int tag = 0; tag <= static_cast<int>(QuicSendThread::kQueued); ++tag)
            expected.push_back(tagOf(tag));
        recorder.release();
    } // ends with batches still queued
    EXPECT_EQ(recorder.sent, expected);
}

TEST(QuicSendThread, AFullQueueHoldsTheNextHandOverUntilTheThreadMovesOn)
{
    Recorder recorder;
    QuicSendThread thread(recorder.send());
    thread.hand(batch(0));
    recorder.waitInside();
    for (int tag = 1; tag <= static_cast<int>(QuicSendThread::kQueued); ++tag)
        thread.hand(batch(tag));
    std::atomic<bool> handed = false;
    std::size_t sentWhenHanded = 0;
    std::thread late([&] {
        thread.hand(batch(99));
        std::lock_guard lock(recorder.mutex);
        sentWhenHanded = recorder.sent.size();
        handed = true;
    });
    // The thread is held inside its first send with kQueued waiting: the late one must not get in
    // (a bounded look: a correct queue never lets it in, however long this waits).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(handed);
    recorder.release();
    late.join();
    EXPECT_GE(sentWhenHanded, 1u); // it got in only once the held send was done
    thread.drain();
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.sent.size(), QuicSendThread::kQueued + 2);
    EXPECT_EQ(recorder.sent.back(), tagOf(99));
}

TEST(QuicSendThread, DrainReturnsOnceAllIsSentAndSparesKeepTheirBuffers)
{
    Recorder recorder;
    recorder.release();
    QuicSendThread thread(recorder.send());
    EXPECT_TRUE(thread.spare().data.empty()); // nothing sent yet: nothing to reuse
    for (int tag = 0; tag < 20; ++tag)
        thread.hand(batch(tag));
    thread.drain();
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.sent.size(), 20u);
    }
    const QuicDatagrams reused = thread.spare();
    EXPECT_GE(reused.data.size(), 100u);
}

} // namespace
} // namespace ruzoda::p2p
