/*
 * Producers append lines under one mutex, and a single thread takes them from the front and writes
 * them with the mutex released. An overflow or a failed write sets a lasting flag, after which
 * push drops what it is given. One condition variable wakes the writer for a line or for stopping;
 * the other tells drain that nothing is waiting or being written.
 */
#include "ruzoda-core/OutputQueue.h"

#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

// m_writer is declared last, so its thread starts after the members writeLoop uses are
// constructed.
OutputQueue::OutputQueue(int fd, Limits limits, OverflowFn onOverflow)
    : m_fd(fd)
    , m_limits(limits)
    , m_onOverflow(std::move(onOverflow))
    , m_writer([this] { writeLoop(); })
{
}

OutputQueue::~OutputQueue()
{
    {
        const std::lock_guard lock(m_mu);
        m_stopping = true;
        m_lines.clear();
        m_bytes = 0;
    }
    m_wake.notify_all();
    m_writer.join();
}

void OutputQueue::push(std::string line)
{
    bool overflowed = false;
    std::size_t waitingLines = 0, waitingBytes = 0;
    {
        const std::lock_guard lock(m_mu);
        if (m_overflowed || m_broken)
            return;
        const bool fits =
            m_lines.empty() || (m_bytes + line.size() <= m_limits.bytes && m_lines.size() + 1 <= m_limits.lines);
        if (fits) {
            m_bytes += line.size();
            m_lines.push_back(std::move(line));
        } else {
            m_overflowed = overflowed = true;
            waitingLines = m_lines.size();
            waitingBytes = m_bytes;
        }
    }
    if (!overflowed) {
        m_wake.notify_one();
        return;
    }
    // Called with the mutex released, so the callback may use the queue without deadlocking.
    if (m_onOverflow)
        m_onOverflow(waitingLines, waitingBytes);
}

bool OutputQueue::drain(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mu);
    // The line being written has already left m_lines, so m_writing has to be checked too.
    return m_idle.wait_for(lock, limit, [this] { return m_lines.empty() && !m_writing; });
}

void OutputQueue::writeLoop()
{
    std::unique_lock lock(m_mu);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        if (m_stopping)
            break;
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        m_bytes -= line.size();
        m_writing = true;
        lock.unlock();
        // False once the reader is gone: nothing more will get through.
        const bool written = writeAll(m_fd, line);
        lock.lock();
        m_writing = false;
        if (!written) {
            // Output errors are ignored as before; what waits can never be read.
            m_broken = true;
            m_lines.clear();
            m_bytes = 0;
        }
        if (m_lines.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace ruzoda
