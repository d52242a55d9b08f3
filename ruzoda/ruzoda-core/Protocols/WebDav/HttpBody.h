#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruzoda::webdav
{

// The decimal Content-Length value; none for anything else (signs, spaces, overflow, a list).
std::optional<std::int64_t> parseContentLength(std::string_view value);

// The chunked transfer coding (RFC 9112 7.1) decoded incrementally. Pure: bytes in, data out.
class ChunkedDecoder
{
public:
    // Consumes what it can of `in`, appending at most `room` data bytes to `out`; returns the bytes of
    // `in` consumed. Stop feeding once done() or failed().
    std::size_t decode(std::string_view in, std::string &out, std::size_t room);
    bool done() const
    {
        return m_state == State::Done;
    }
    bool failed() const
    {
        return m_state == State::Failed;
    }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };
    State m_state = State::SizeLine;
    std::string m_line;
    std::uint64_t m_remaining = 0;
};

} // namespace ruzoda::webdav
