#pragma once

#include <string>
#include <vector>

#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// Each folder's name trimmed of white space and of leading and trailing "/", "\" and ":", a fallback
// name from its path when that leaves nothing, and made unique without regard to case ("Docs (2)").
// Paths and access stay; the order and the count are kept.
std::vector<SharedFolder> normalizeShares(std::vector<SharedFolder> folders);

// The name of an unnamed folder: "D drive" for a drive-letter path, else the last element of the path,
// "Shared folder" when that is empty or ".".
std::string fallbackShareName(const std::string &path);

// True when a folder of the list before is gone from the list after (by name and path) or lost write
// access there: a session serving the list before would then reach what is no longer granted.
bool sharesNarrowed(const std::vector<SharedFolder> &before, const std::vector<SharedFolder> &after);

} // namespace ruzoda
