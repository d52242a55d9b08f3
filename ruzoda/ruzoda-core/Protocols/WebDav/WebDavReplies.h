#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ruzoda-core/Protocols/WebDav/HttpHead.h"
#include "ruzoda-core/Protocols/WebDav/WebDavSession.h"

// What the WebDAV session's files share: its request record and the helpers that shape responses.
namespace ruzoda::webdav
{

struct PropRequest {
    enum class Mode { All, Names, Some } mode = Mode::All;
    std::vector<std::pair<std::string, std::string>> props; // namespace, name
};

struct WebDavSession::Request {
    HttpRequestHead head;
    std::string path;
    std::string key;
    std::vector<std::string> tokens;
    bool close = false;
};

namespace detail
{

inline constexpr const char *kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The HTTP status for a file source error.
int statusOf(const std::error_code &error);
// A response with only a status.
DavResponse plain(int status);
// The path folded for locks and comparisons: "/Docs/a", "/" for the root, never a trailing "/".
std::string keyOf(const std::string &path);
std::string parentKey(const std::string &key);
// "HTTP/1.1 <status> <reason>".
std::string statusLine(int status);
DavResponse xmlResponse(int status, std::string body);
// The seconds a Timeout header asks for, at most the lock system's limit (that limit when absent or odd).
std::int64_t timeoutSeconds(std::optional<std::string_view> header);

} // namespace detail

} // namespace ruzoda::webdav
