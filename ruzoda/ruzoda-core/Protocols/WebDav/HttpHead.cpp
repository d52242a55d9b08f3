/*
 * Parses the request line and header fields from a buffer that may hold only part of a head, or
 * more than one. parseRequestHead() first looks for the blank line that ends the head, then splits
 * and checks the lines, and fills the head only from text that passed. The lookups on the parsed
 * head compare names with equalsNoCase().
 */
#include "ruzoda-core/Protocols/WebDav/HttpHead.h"

#include <algorithm>

namespace ruzoda::webdav
{

namespace
{

char lower(char c)
{
    // Folds ASCII letters only, so the result does not depend on the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The end of the head: the index just past the blank line, or npos.
std::size_t headEnd(std::string_view buffer, std::size_t from)
{
    // In "A\r\n\r\nB" the first LF is at 2 and CR LF follows at 3 and 4, so the result is 5, the
    // index of "B".
    for (std::size_t i = buffer.find('\n', from); i != std::string_view::npos; i = buffer.find('\n', i + 1)) {
        const std::size_t next = i + 1;
        if (next < buffer.size() && buffer[next] == '\n')
            return next + 1;
        if (next + 1 < buffer.size() && buffer[next] == '\r' && buffer[next + 1] == '\n')
            return next + 2;
    }
    return std::string_view::npos;
}

} // namespace

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The size test must come first, as std::equal() reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return lower(x) == lower(y);
    });
}

std::optional<std::string_view> HttpRequestHead::header(std::string_view name) const
{
    for (const auto &h : headers)
        if (equalsNoCase(h.name, name))
            return std::string_view(h.value);
    return std::nullopt;
}

std::optional<std::string> HttpRequestHead::joined(std::string_view name) const
{
    std::optional<std::string> out;
    for (const auto &h : headers)
        if (equalsNoCase(h.name, name))
            out = out ? *out + ", " + h.value : h.value;
    return out;
}

HeadParse parseRequestHead(std::string_view buffer)
{
    HeadParse out;
    std::size_t start = 0;
    // Skipped before the search, since two leading line ends would otherwise pass for the end of a
    // head.
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n'))
        ++start;
    const std::size_t end = start < buffer.size() ? headEnd(buffer, start) : std::string_view::npos;
    if (end == std::string_view::npos) {
        // Without an end, the buffer's size decides between waiting for more bytes and giving up.
        out.status = buffer.size() > kMaxHeadBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
        return out;
    }
    if (end > kMaxHeadBytes) {
        out.status = HeadStatus::TooLarge;
        return out;
    }
    // Preset so that each early return below reports Bad. The head may then be partly filled; use
    // it only when the status is Complete.
    out.status = HeadStatus::Bad;
    std::vector<std::string_view> lines;
    for (std::size_t pos = start; pos < end;) {
        // A line feed is always found, because end lies just past one.
        const std::size_t nl = buffer.find('\n', pos);
        std::string_view line = buffer.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = nl + 1;
        if (line.empty())
            break;
        // A CR inside a line is refused here too, as only the one before the LF was removed. Bytes
        // from 0x80 up pass.
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return out;
        lines.push_back(line);
    }
    if (lines.empty())
        return out;
    // Request line: method SP target SP version, single spaces.
    const std::string_view requestLine = lines.front();
    const auto sp1 = requestLine.find(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
    // characters from index 4. A third space makes the line Bad.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return out;
    const auto method = requestLine.substr(0, sp1);
    const auto target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto version = requestLine.substr(sp2 + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar) || target.empty()
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return out;
    out.head.method = std::string(method);
    out.head.target = std::string(target);
    out.head.version = std::string(version);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return out; // obsolete folding
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return out;
        const auto name = line.substr(0, colon);
        // A space is no token character, so "Host : x" fails here.
        if (!std::all_of(name.begin(), name.end(), isTokenChar))
            return out;
        // Only the first colon separates: "Host: h:80" keeps "h:80" as its value.
        out.head.headers.push_back({ std::string(name), std::string(trimmed(line.substr(colon + 1))) });
    }
    out.status = HeadStatus::Complete;
    // Counted from the start of the buffer, so it includes the empty lines skipped at the front.
    out.length = end;
    return out;
}

} // namespace ruzoda::webdav
