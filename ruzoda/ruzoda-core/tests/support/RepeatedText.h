#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

// `unit` written `count` times after `head`, the copy doubling each step: lines of hundreds of
// megabytes are made in a few copies rather than one append per unit.
inline std::string repeatedAfter(std::string head, std::string_view unit, std::size_t count)
{
    const std::size_t start = head.size();
    const std::size_t total = unit.size() * count;
    head.resize(start + total);
    if (total == 0)
        return head;
    char *body = head.data() + start;
    std::memcpy(body, unit.data(), unit.size());
    for (std::size_t done = unit.size(); done < total; done *= 2)
        std::memcpy(body + done, body, std::min(done, total - done));
    return head;
}
