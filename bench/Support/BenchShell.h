#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Shell helpers the benchmarks share: quoting for `sh -c`, a cold page cache, a file's text.
namespace BenchShell
{

inline std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Flushes and drops the page cache; false when not allowed (not root).
// Runs one shell command line; true when it exits 0.
inline bool sh(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

inline bool dropCaches()
{
    std::system("sync");
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop)
        return false;
    drop << "3\n";
    return bool(drop);
}

// The whole text of a file; empty when it cannot be read.
inline std::string readAll(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes an ext4 image of `mebibytes` at `image` and loop-mounts it at `mountPoint` (root only);
// false when any step fails.
inline bool mountExt4Image(
    const std::filesystem::path &image, const std::filesystem::path &mountPoint, long long mebibytes)
{
    return std::system(("truncate -s " + std::to_string(mebibytes) + "M " + quoted(image.string())).c_str()) == 0
        && std::system(("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + quoted(image.string())).c_str())
        == 0
        && std::system(("mount -o loop " + quoted(image.string()) + " " + quoted(mountPoint.string())).c_str()) == 0;
}

} // namespace BenchShell
