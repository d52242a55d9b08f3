/*
 * Turns a client's path into a shared folder and a path inside it. The SFTP and WebDAV entry
 * points first adjust slashes in their own way, then share one route: the path is cleaned before
 * its first element is matched, so ".." is already folded when a folder is chosen.
 */
#include "ruzoda-core/VirtualTree.h"

#include <algorithm>

namespace ruzoda
{

std::string cleanTreePath(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // The <= allows one last empty part after a trailing slash, which is skipped: "/a/../b/" gives
    // "/b".
    while (pos <= path.size()) {
        auto slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const auto &part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

TreeRoute routeTreePath(const std::vector<SharedFolder> &shares, const std::string &path)
{
    const std::string cleaned = cleanTreePath("/" + path);
    TreeRoute route;
    if (cleaned == "/")
        return route;
    const std::string rest = cleaned.substr(1);
    const auto slash = rest.find('/');
    // Without a slash, npos makes substr take everything, so "/Docs" gives the name "Docs" and an
    // empty rel.
    const std::string name = rest.substr(0, slash);
    route.rel = slash == std::string::npos ? "" : rest.substr(slash + 1);
    const auto found = std::find_if(shares.begin(), shares.end(), [&](const SharedFolder &s) { return s.name == name; });
    if (found == shares.end()) {
        route.kind = TreeRoute::Kind::Missing;
        route.rel = "__missing__";
        return route;
    }
    route.kind = TreeRoute::Kind::Folder;
    route.share = *found;
    return route;
}

TreeRoute routeSftpPath(const std::vector<SharedFolder> &shares, std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return routeTreePath(shares, path);
}

TreeRoute routeDavPath(const std::vector<SharedFolder> &shares, std::string path)
{
    if (path.starts_with('/'))
        path.erase(0, 1);
    return routeTreePath(shares, path);
}

} // namespace ruzoda
