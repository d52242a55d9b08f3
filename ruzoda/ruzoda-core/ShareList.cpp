#include <algorithm>
#include "ruzoda-core/ShareList.h"

#include <cctype>
#include <set>

#include "ruzoda-core/TrimSpace.h"

namespace ruzoda
{

namespace
{

std::string trimChars(std::string_view s, std::string_view chars)
{
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos)
        s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos)
        s.remove_suffix(1);
    return std::string(s);
}

std::string lowered(std::string s)
{
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string fallbackShareName(const std::string &path)
{
    const std::string p(trimSpace(path));
    if (p.size() >= 2 && p[1] == ':')
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])))) + " drive";
    std::string trimmed = trimChars(p, "/\\");
    const auto sep = trimmed.find_last_of('/');
    std::string last = sep == std::string::npos ? trimmed : trimmed.substr(sep + 1);
    last = trimChars(last, "/\\");
    if (last.empty() || last == ".")
        return "Shared folder";
    return last;
}

std::vector<SharedFolder> normalizeShares(std::vector<SharedFolder> folders)
{
    std::set<std::string> taken;
    for (auto &folder : folders) {
        std::string name = trimChars(trimSpace(folder.name), "/\\:");
        if (name.empty())
            name = fallbackShareName(folder.path);
        std::string candidate = name;
        for (int n = 2; taken.count(lowered(candidate)) > 0; ++n)
            candidate = name + " (" + std::to_string(n) + ")";
        taken.insert(lowered(candidate));
        folder.name = std::move(candidate);
    }
    return folders;
}

bool sharesNarrowed(const std::vector<SharedFolder> &before, const std::vector<SharedFolder> &after)
{
    for (const auto &old : before) {
        const auto kept = std::find_if(after.begin(), after.end(), [&](const SharedFolder &now) {
            return now.name == old.name && now.path == old.path && (now.readWrite || !old.readWrite);
        });
        if (kept == after.end())
            return true;
    }
    return false;
}

} // namespace ruzoda
