#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// Where a path of the shared tree leads: its root lists the device's folders by name, and everything
// below a name maps onto that folder.
struct TreeRoute {
    enum class Kind { Root, Folder, Missing };
    Kind kind = Kind::Root;
    std::optional<SharedFolder> share; // set for Folder
    std::string rel; // the path inside the folder ("" for the folder itself)
};

// An absolute path cleaned lexically as a URL path is: "." and ".." folded, never above "/", no trailing
// "/"; "/" for the root. `\` stays part of a name.
std::string cleanTreePath(const std::string &path);

// The path prefixed with "/" and cleaned ("." and ".." folded, never above "/"), split at its first
// element, which must equal a folder's name exactly (case matters; the first such folder wins).
TreeRoute routeTreePath(const std::vector<SharedFolder> &shares, const std::string &path);
// SFTP clients may write "\" between elements: each becomes "/" first.
TreeRoute routeSftpPath(const std::vector<SharedFolder> &shares, std::string path);
// WebDAV keeps "\" as part of a name; one leading "/" is dropped first.
TreeRoute routeDavPath(const std::vector<SharedFolder> &shares, std::string path);

} // namespace ruzoda
