/*
 * Reads the length of a request body and decodes a chunked one piece by piece. The decoder is a
 * state machine whose state, partial line and remaining chunk size survive between calls, so input
 * may be split at any byte. For "4\r\nabcd\r\n0\r\n\r\n" it goes from SizeLine through Data and
 * DataEnd back to SizeLine, then through Trailer to Done, having used 14 bytes.
 */
#include "ruzoda-core/Protocols/WebDav/HttpBody.h"

#include <algorithm>

#include "ruzoda-core/Protocols/WebDav/DavPaths.h"

namespace ruzoda::webdav
{

namespace
{

constexpr std::size_t kMaxLine = 4096;

} // namespace

std::optional<std::int64_t> parseContentLength(std::string_view value)
{
    // Eighteen digits stay below the int64 maximum of about 9.22e18, so the sum below cannot
    // overflow.
    if (value.empty() || value.size() > 18)
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::size_t ChunkedDecoder::decode(std::string_view in, std::string &out, std::size_t room)
{
    std::size_t used = 0;
    while (used < in.size() && m_state != State::Done && m_state != State::Failed) {
        switch (m_state) {
        case State::SizeLine:
        case State::Trailer:
        case State::DataEnd: {
            const char c = in[used++];
            if (c != '\n') {
                m_line += c;
                // Bounds what a line without an end can make the decoder store, counted over all
                // calls.
                if (m_line.size() > kMaxLine)
                    m_state = State::Failed;
                continue;
            }
            std::string line = std::move(m_line);
            m_line.clear();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (m_state == State::DataEnd) {
                // Only a line end may follow the chunk's data; any other byte before it means the
                // size was wrong.
                m_state = line.empty() ? State::SizeLine : State::Failed;
            } else if (m_state == State::Trailer) {
                // Trailer fields are dropped; the empty line ends the body.
                if (line.empty())
                    m_state = State::Done;
            } else {
                // Chunk extensions are ignored: "1a;x=y" is read as "1a", which is 26.
                const auto ext = line.find_first_of("; \t");
                const std::string_view digits = std::string_view(line).substr(0, ext);
                // Fifteen hex digits are 60 bits, so size cannot overflow.
                if (digits.empty() || digits.size() > 15) {
                    m_state = State::Failed;
                    continue;
                }
                std::uint64_t size = 0;
                for (char d : digits) {
                    const int v = hexDigitValue(d);
                    if (v < 0) {
                        m_state = State::Failed;
                        // This leaves only the digit loop; the state is tested after it to skip
                        // the rest.
                        break;
                    }
                    size = size * 16 + static_cast<std::uint64_t>(v);
                }
                if (m_state == State::Failed)
                    continue;
                m_remaining = size;
                m_state = size == 0 ? State::Trailer : State::Data;
            }
            continue;
        }
        case State::Data: {
            // With no room left the data stays unconsumed, and the caller offers it again later.
            // Size lines and line ends need no room.
            if (room == 0)
                return used;
            const std::size_t n
                = static_cast<std::size_t>(std::min<std::uint64_t>({ m_remaining, in.size() - used, room }));
            out.append(in.substr(used, n));
            used += n;
            room -= n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            continue;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
    return used;
}

} // namespace ruzoda::webdav
