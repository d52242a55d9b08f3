#pragma once

#include <cstddef>
#include <string>

namespace ruzoda
{

// Reads newline-ended lines from a file descriptor. The buffer starts at `initial` bytes and grows up to
// `max`, which must hold a whole line with its newline; a longer line ends reading like the end of input.
// A carriage return before the newline is dropped; a last line without newline still counts. A line that
// cannot be held in memory is skipped to its end and reads as an empty line.
class LineReader
{
public:
    static constexpr std::size_t kInitialBuffer = 64 * 1024;
    static constexpr std::size_t kMaxLine = 256 * 1024 * 1024;

    explicit LineReader(int fd, std::size_t max = kMaxLine);
    // False at the end of input, on a read error or on a line too long.
    bool next(std::string &line);

private:
    void release();

    int m_fd;
    std::size_t m_max;
    std::string m_data;
    std::size_t m_scanned = 0;
    bool m_ended = false;
    bool m_skipping = false;
    std::size_t m_skipped = 0;
};

} // namespace ruzoda
