#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ruzoda
{

// Lines for a file descriptor, written by a thread of their own so that a reader that stops reading
// never holds up whoever produces them. The queue is bounded: a line that would take it past its bound
// (unless the queue is empty, so one large line always fits) is dropped, and from then on every line is
// dropped and `onOverflow` is called once, on the producing thread, with what was waiting.
class OutputQueue
{
public:
    // A received clipboard item of the largest size is an event of about 86 MiB: the bound leaves room
    // for a few of them behind the one being written.
    struct Limits {
        std::size_t bytes = 256 * 1024 * 1024;
        std::size_t lines = 100'000;
    };
    using OverflowFn = std::function<void(std::size_t lines, std::size_t bytes)>;

    OutputQueue(int fd, Limits limits, OverflowFn onOverflow);
    // Drops what still waits and joins the writer once its current write returns.
    ~OutputQueue();
    OutputQueue(const OutputQueue &) = delete;
    OutputQueue &operator=(const OutputQueue &) = delete;

    void push(std::string line);
    // True once everything queued so far is written (or failed to write); false when `limit` passed first.
    bool drain(std::chrono::milliseconds limit);

private:
    void writeLoop();

    int m_fd;
    Limits m_limits;
    OverflowFn m_onOverflow;
    std::mutex m_mu;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_lines;
    std::size_t m_bytes = 0;
    bool m_writing = false;
    bool m_overflowed = false;
    bool m_broken = false;
    bool m_stopping = false;
    std::thread m_writer;
};

} // namespace ruzoda
