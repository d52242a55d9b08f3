#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruzoda::webdav
{

// The head of one HTTP/1.1 request (RFC 9112): request line and header fields, no body. Pure: no I/O.
struct HttpHeader {
    std::string name;
    std::string value; // leading and trailing white space removed
};

struct HttpRequestHead {
    std::string method;
    std::string target;
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    std::vector<HttpHeader> headers;

    // The first field of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    // All fields of that name joined by ", " (RFC 9110 5.3); none when there is none.
    std::optional<std::string> joined(std::string_view name) const;
};

// A head longer than this is refused (431) before it is parsed.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

enum class HeadStatus { Incomplete, Complete, TooLarge, Bad };

struct HeadParse {
    HeadStatus status = HeadStatus::Incomplete;
    std::size_t length = 0; // bytes of the head, blank line included, when Complete
    HttpRequestHead head;
};

// Parses the head at the start of `buffer`. Empty lines before the request line are skipped (RFC 9112
// 2.2); a bare LF ends a line as CRLF does. Obsolete line folding, a space before a field's colon, a
// NUL or another control character in the head are Bad.
HeadParse parseRequestHead(std::string_view buffer);

bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace ruzoda::webdav
