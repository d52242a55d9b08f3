/*
 * Turns request targets and Destination headers into decoded paths, and paths and times back into
 * the text that answers carry. decodeTargetPath() does the checking for both kinds of input, and
 * destinationPath() adds the host test in front of it. Failures are HTTP status codes that a
 * caller can answer with directly.
 */
#include "ruzoda-core/Protocols/WebDav/DavPaths.h"

#include <ctime>

#include "ruzoda-core/Protocols/WebDav/HttpHead.h"

namespace ruzoda::webdav
{

namespace
{

// "scheme://authority/rest" split; none when the text has no scheme.
struct Absolute {
    std::string_view authority;
    std::string_view path;
};

std::optional<Absolute> splitAbsolute(std::string_view target)
{
    const auto colon = target.find("://");
    if (colon == std::string_view::npos || colon == 0 || target.substr(0, colon).find('/') != std::string_view::npos)
        return std::nullopt;
    const auto rest = target.substr(colon + 3);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return Absolute { rest, "/" };
    return Absolute { rest.substr(0, slash), rest.substr(slash) };
}

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Result<std::string, int> decodeTargetPath(std::string_view target)
{
    if (auto absolute = splitAbsolute(target))
        target = absolute->path;
    // A request target never carries a fragment (clients strip it): "DELETE /Docs/frag/#ment" once
    // removed "/Docs/frag/". One that does is refused, not cut.
    if (target.find('#') != std::string_view::npos)
        return Result<std::string, int>::failure(400);
    // The query is cut before decoding, so an escaped "%3F" remains a question mark in the name.
    const auto end = target.find('?');
    target = target.substr(0, end);
    if (target.empty() || target.front() != '/')
        return Result<std::string, int>::failure(400);
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            out += target[i];
            continue;
        }
        // An escape cut short by the end of the text yields -1 here and is refused like a wrong
        // digit.
        const int hi = i + 1 < target.size() ? hexDigitValue(target[i + 1]) : -1;
        const int lo = i + 2 < target.size() ? hexDigitValue(target[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return Result<std::string, int>::failure(400);
        // "%20" gives 2 * 16 + 0 = 32, a space. The text is decoded once, so "%2520" becomes
        // "%20".
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0' || c == '/')
            return Result<std::string, int>::failure(400);
        out += c;
        i += 2;
    }
    return out;
}

Result<std::string, int> destinationPath(std::string_view destination, std::string_view host)
{
    if (auto absolute = splitAbsolute(destination)) {
        // The whole authority is compared, port included: "h:80" does not match "h". A Destination
        // that is a bare path skips this test.
        if (!equalsNoCase(absolute->authority, host))
            return Result<std::string, int>::failure(502);
        return decodeTargetPath(absolute->path);
    }
    return decodeTargetPath(destination);
}

std::string encodeHref(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned, since a negative char would index outside kHex. Byte 0xC3 gives
    // the digits 12 and 3, hence "%C3".
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string httpDate(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm {};
    ::gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buffer;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text)
{
    const std::string s(text);
    for (const char *format : { "%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y" }) {
        // Each format starts from a cleared tm, so fields set by a failed attempt do not leak into
        // the next.
        std::tm tm {};
        const char *end = ::strptime(s.c_str(), format, &tm);
        // The format must use up the whole text; trailing characters make it fail. timegm() reads
        // the fields as UTC, whatever the local time zone.
        if (end && *end == '\0')
            return static_cast<std::int64_t>(::timegm(&tm));
    }
    return std::nullopt;
}

} // namespace ruzoda::webdav
