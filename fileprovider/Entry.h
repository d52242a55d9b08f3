#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Times of resources, in milliseconds so that every four-digit year of an HTTP date fits.
using Timestamp = std::chrono::sys_time<std::chrono::milliseconds>;

// One resource of a WebDAV listing.
struct Entry {
    std::string path; // decoded, normalized server path: no trailing "/", the root is "/"
    std::string name; // last component of path; "/" for the root
    bool isDir = false;
    std::int64_t size = 0; // 0 when the server gave none
    std::string etag; // without double quotes; the decimal size when the server gave none
    std::optional<Timestamp> modified;

    bool operator==(const Entry &) const = default;
};
