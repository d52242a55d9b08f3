#include "ruzoda-core/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace ruzoda
{

LineReader::LineReader(int fd, std::size_t max)
    : m_fd(fd)
    , m_max(max)
{
    m_data.reserve(std::min(kInitialBuffer, max));
}

bool LineReader::next(std::string &line)
{
    for (;;) {
        const auto newline = m_data.find('\n', m_scanned);
        if (newline != std::string::npos) {
            if (newline + 1 > m_max)
                return false;
            std::size_t end = newline;
            if (end > 0 && m_data[end - 1] == '\r')
                --end;
            line.assign(m_data, 0, end);
            m_data.erase(0, newline + 1);
            m_scanned = 0;
            return true;
        }
        m_scanned = m_data.size();
        if (m_data.size() >= m_max)
            return false;
        if (m_ended) {
            if (m_data.empty())
                return false;
            std::size_t end = m_data.size();
            if (m_data[end - 1] == '\r')
                --end;
            line.assign(m_data, 0, end);
            m_data.clear();
            m_scanned = 0;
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
        m_data.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace ruzoda
