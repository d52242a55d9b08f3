#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The folder an application group shares between the application and its extensions:
// $XDG_DATA_HOME/Velmora/group/<group>/ (XDG_DATA_HOME unset, empty or relative: ~/.local/share).
namespace AppGroupFolder
{

// The folder's path with its trailing "/", whether or not it exists; empty when neither
// XDG_DATA_HOME nor HOME gives an absolute base.
inline std::string path(std::string_view group)
{
    std::string base;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Velmora/group/" + std::string(group) + "/";
}

// The folder when it exists as a folder (a link to one counts), else none: a process without
// the group gets no container.
inline std::optional<std::string> existing(std::string_view group)
{
    std::string folder = path(group);
    struct stat info {
    };
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return folder;
}

} // namespace AppGroupFolder
