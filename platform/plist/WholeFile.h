#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file reads and writes for the stand-ins (no Qt).
namespace WholeFile
{

// Writes the file whole: a temporary file beside `path`, flushed, given `mode`, then renamed over
// it, so a reader sees the old content or the new. False with one line in `error` otherwise.
bool write(const std::string &path, std::string_view bytes, mode_t mode, std::string &error);

// The regular file's content (no link followed at the path itself); none with one line in
// `error` when it cannot be read or is larger than `maxSize`.
std::optional<std::string> read(const std::string &path, off_t maxSize, std::string &error);

} // namespace WholeFile
