#pragma once

#include <string>
#include <string_view>

// File types from the shared MIME database (the globs2 files under $XDG_DATA_HOME/mime and each
// of $XDG_DATA_DIRS/mime), read once and then shared by every thread.
namespace MimeTypes
{

inline constexpr char kFolder[] = "inode/directory";
inline constexpr char kData[] = "application/octet-stream";

// The type the database gives to names ending in "." and the extension, the heaviest glob
// winning; empty when it gives none.
std::string forExtension(std::string_view extension);

} // namespace MimeTypes
