#include "ruzoda-core/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <unistd.h>

namespace ruzoda
{

LineReader::LineReader(int fd, std::size_t max)
    : m_fd(fd)
    , m_max(max)
{
    m_data.reserve(std::min(kInitialBuffer, max));
}

void LineReader::release()
{
    std::string().swap(m_data);
    m_scanned = 0;
}

bool LineReader::next(std::string &line)
{
    for (;;) {
        const auto newline = m_data.find('\n', m_scanned);
        if (newline != std::string::npos) {
            if (newline + 1 > m_max)
                return false;
            if (m_skipping) {
                // The rest of a line that did not fit in memory: it reads as an empty line.
                m_skipping = false;
                m_data.erase(0, newline + 1);
                m_scanned = 0;
                line.clear();
                return true;
            }
            std::size_t end = newline;
            if (end > 0 && m_data[end - 1] == '\r')
                --end;
            try {
                line.assign(m_data, 0, end);
            } catch (const std::bad_alloc &) {
                std::string().swap(line); // no room for a copy: an empty line, "bad request"
            }
            m_data.erase(0, newline + 1);
            m_scanned = 0;
            // One long line must not keep its buffer for the rest of the process.
            if (m_data.capacity() > 4 * kInitialBuffer && m_data.size() < kInitialBuffer)
                m_data.shrink_to_fit();
            return true;
        }
        m_scanned = m_data.size();
        if (m_data.size() >= m_max)
            return false;
        if (m_ended) {
            if (m_data.empty() && !m_skipping)
                return false;
            std::size_t end = m_data.size();
            if (end > 0 && m_data[end - 1] == '\r')
                --end;
            if (m_skipping)
                end = 0;
            m_skipping = false;
            line.assign(m_data, 0, end);
            release();
            return true;
        }
        // The string grows as a doubling buffer would; each read takes what fits under the limit.
        char chunk[64 * 1024];
        const std::size_t want = std::min(sizeof chunk, m_max - m_data.size());
        ssize_t n;
        do {
            n = ::read(m_fd, chunk, want);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return false; // a read error ends the loop like the end of input
        if (n == 0) {
            m_ended = true;
            continue;
        }
        const std::string_view piece(chunk, static_cast<std::size_t>(n));
        if (m_skipping) {
            m_skipped += piece.size();
            if (m_skipped >= m_max)
                return false;
            if (const auto at = piece.find('\n'); at != std::string_view::npos)
                m_data.assign(piece.substr(at)); // starts with the newline that ends the dropped line
            continue;
        }
        try {
            m_data.append(piece);
        } catch (const std::bad_alloc &) {
            // No memory for the rest of this line: drop what is held, skip to its end and let it read as an
            // empty line, so the request still gets its one ("bad request") reply.
            m_skipped = m_data.size() + piece.size();
            release();
            m_skipping = true;
            if (const auto at = piece.find('\n'); at != std::string_view::npos)
                m_data.assign(piece.substr(at));
        }
    }
}

} // namespace ruzoda
