#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// One resource of a WebDAV listing.
struct Entry {
    std::string path; // decoded, normalized server path: no trailing "/", the root is "/"
    std::string name; // last component of path; "/" for the root
    bool isDir = false;
    std::int64_t size = 0; // 0 when the server gave none
    std::string etag; // without double quotes; the decimal size when the server gave none
    std::optional<std::chrono::system_clock::time_point> modified;

    bool operator==(const Entry &) const = default;
};
