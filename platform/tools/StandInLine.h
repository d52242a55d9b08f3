#pragma once

#include <cstdio>
#include <string>

// The stand-ins say why they failed in one line that callers read as the reason, and the
// paths they name may hold line feeds or other control characters: those are written as
// "\n", "\r", "\t" or "\ooo", as the BSD tools print such names.
inline std::string oneLine(const std::string &text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\t')
            line += "\\t";
        else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            line += escaped;
        } else
            line += c;
    }
    return line;
}
