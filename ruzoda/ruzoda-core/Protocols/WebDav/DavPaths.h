#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Result.h"

namespace ruzoda::webdav
{

// The decoded path of a request target (origin form "/a%20b?q", or absolute form "http://h/a"): query
// dropped, percent escapes decoded. 400 for a target that is not a path, one with a fragment ("#"), a
// bad escape, or an encoded NUL or "/" (a name can hold neither).
Result<std::string, int> decodeTargetPath(std::string_view target);
// The path of a Destination header; 502 when it names another host than the request's Host.
Result<std::string, int> destinationPath(std::string_view destination, std::string_view host);
// The path as an href: every byte outside the unreserved characters and "/" percent-encoded.
std::string encodeHref(std::string_view path);

// The value of one hexadecimal digit, -1 for any other character.
int hexDigitValue(char c);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") and back; the two obsolete forms are read too.
std::string httpDate(std::int64_t unixSeconds);
std::optional<std::int64_t> parseHttpDate(std::string_view text);

} // namespace ruzoda::webdav
