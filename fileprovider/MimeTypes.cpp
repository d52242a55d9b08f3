/*
 * Builds two extension tables from the globs2 files on the first lookup and answers later lookups
 * from memory. databaseFolders gives the search order, load parses one file into the tables
 * through keep, and forExtension merges the folders under std::call_once. After that the tables
 * are only read, which is why lookups take no lock.
 */
#include "MimeTypes.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace
{

struct Match {
    int weight = 0;
    std::string type;
};

std::once_flag s_loaded;
// Lower-case extension to its type; case-sensitive globs keyed as written, in s_exact.
std::unordered_map<std::string, Match> s_folded;
std::unordered_map<std::string, Match> s_exact;

std::string lower(std::string_view text)
{
    // Only ASCII letters are folded, so the result does not depend on the locale and the bytes of
    // other UTF-8 characters stay as they are.
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::vector<std::string> databaseFolders()
{
    std::vector<std::string> folders;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        folders.emplace_back(data);
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        folders.push_back(std::string(home) + "/.local/share");
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    // An unset or empty variable falls back to the two default folders. Empty and relative parts
    // are skipped: "/a::b:/c" gives "/a" and "/c".
    std::string_view list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return folders;
}

void keep(std::unordered_map<std::string, Match> &table, std::string key, Match match)
{
    // try_emplace gets a copy because match is still needed when the key exists. A tie keeps the
    // earlier entry: 50 after 50 changes nothing, 60 replaces it.
    auto [it, added] = table.try_emplace(std::move(key), match);
    if (!added && match.weight > it->second.weight)
        it->second = std::move(match);
}

// Lines "weight:type:glob[:flags]"; only globs "*.<extension>" with no other wildcard count.
void load(const std::string &file)
{
    // A file that cannot be opened yields no lines, so a folder without a database adds nothing.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#')
            continue;
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        // In "50:text/plain:*.txt" the first two colons sit at 2 and 13 and there is no third, so
        // the glob runs to the end of the line and the key becomes "txt".
        const auto third = line.find(':', second + 1);
        const std::string glob = line.substr(second + 1, third == std::string::npos ? third : third - second - 1);
        const std::string flags = third == std::string::npos ? std::string() : line.substr(third + 1);
        if (glob.size() < 3 || !glob.starts_with("*.") || glob.find_first_of("*?[", 2) != std::string::npos)
            continue;
        Match match { std::atoi(line.substr(0, first).c_str()), line.substr(first + 1, second - first - 1) };
        if (match.type.starts_with("inode/"))
            continue;
        if (flags.find("cs") != std::string::npos)
            keep(s_exact, glob.substr(2), std::move(match));
        else
            keep(s_folded, lower(glob.substr(2)), std::move(match));
    }
}

} // namespace

namespace MimeTypes
{

std::string forExtension(std::string_view extension)
{
    if (extension.empty())
        return {};
    // The first folder of the search path wins, so later ones only fill what is missing.
    std::call_once(s_loaded, [] {
        // Weights compete only within one folder: the earlier tables are set aside, the next file
        // loads into empty ones, then the earlier entries are written over them. An "md" of weight
        // 50 from the first folder beats one of 80 from the second.
        for (const auto &folder : databaseFolders()) {
            std::unordered_map<std::string, Match> folded = std::move(s_folded);
            std::unordered_map<std::string, Match> exact = std::move(s_exact);
            s_folded.clear();
            s_exact.clear();
            load(folder + "/mime/globs2");
            for (auto &[key, match] : folded)
                s_folded[key] = std::move(match);
            for (auto &[key, match] : exact)
                s_exact[key] = std::move(match);
        }
    });
    // Exact case goes first: when the database has both a case-sensitive "*.C" and a plain "*.c",
    // "C" finds its own type before it is folded to "c".
    if (const auto it = s_exact.find(std::string(extension)); it != s_exact.end())
        return it->second.type;
    if (const auto it = s_folded.find(lower(extension)); it != s_folded.end())
        return it->second.type;
    return {};
}

} // namespace MimeTypes
