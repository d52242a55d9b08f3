#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// Shell helpers the benchmarks share: quoting for `sh -c` and a cold page cache.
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
inline bool dropCaches()
{
    std::system("sync");
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop)
        return false;
    drop << "3\n";
    return bool(drop);
}

} // namespace BenchShell
