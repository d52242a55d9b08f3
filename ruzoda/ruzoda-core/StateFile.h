#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "p2p/Core/Error.h"

namespace ruzoda
{

// Whole-file writes of the state folder: the bytes go to a fresh temporary file next to the target, are
// synced and renamed over it, so a crash leaves the old file or the new one, never half of either.
p2p::P2pResult<void> writeStateFile(const std::string &path, std::string_view bytes, mode_t mode = 0600);

// The whole file; none when it does not exist; an error when it exists but cannot be read or is not a
// regular file (a folder, a FIFO, a device), which is never waited on.
p2p::P2pResult<std::optional<std::string>> readStateFile(const std::string &path);

// Before a state file is replaced: one that exists but does not decode is moved to "<path>.unreadable"
// for the user, since replacing it would silently drop what it held (a paired-device list read as
// empty would otherwise unpair every device with the next write). A file that can't be read is left.
void keepAsideUndecodable(const std::string &path, const std::function<bool(const std::string &)> &decodes);

// Creates the folder and its missing parents with the mode; existing folders are left as they are.
p2p::P2pResult<void> createStateFolder(const std::string &path, mode_t mode = 0700);

} // namespace ruzoda
