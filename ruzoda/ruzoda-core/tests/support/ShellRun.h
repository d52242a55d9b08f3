#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

// Shell command lines for tests that drive real client programs.
namespace shellrun
{

// The text as one single-quoted shell word.
inline std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    int status = -1; // the exit status; -1 when it did not exit normally
    std::string output; // standard output and error together
};

inline Ran run(const std::string &command)
{
    Ran ran;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ran.output.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

} // namespace shellrun
