#pragma once

#include <optional>
#include <string>
#include <string_view>

// The rules for server paths, which double as item identifiers: plain text, absolute, "/" the root.
namespace ServerPath
{

// Trailing "/" removed (the root stays "/", the empty path becomes "/"); nothing else changes:
// no leading "/" is added, inner "//", "." and ".." stay, letter case stays.
std::string normalize(std::string_view path);

// The path percent-encoded for a URL, upper-case hex: everything but the unreserved characters,
// the sub-delimiters, ":", "@" and "/" is encoded as its UTF-8 bytes.
std::string encode(std::string_view path);

// Strict percent-decoding: none when a "%" is not followed by two hex digits or the bytes are
// not valid UTF-8.
std::optional<std::string> decode(std::string_view text);

// The text after the last "/" (all of it when there is none).
std::string lastComponent(std::string_view path);

// The path without its last component: "/a/b" gives "/a", "/a" gives "/", "a" gives "".
std::string parent(std::string_view path);

} // namespace ServerPath
