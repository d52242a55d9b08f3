#include "ruzoda-core/DeviceName.h"

#include <climits>
#include <cstdint>
#include <unistd.h>

#include "ruzoda-core/TrimSpace.h"
#include "ruzoda-core/Utf8.h"

namespace ruzoda
{

std::string deviceName(const std::string &hostName)
{
    constexpr std::string_view kLocal = ".local";
    std::string_view name = trimSpace(hostName);
    if (name.size() >= kLocal.size() && name.substr(name.size() - kLocal.size()) == kLocal)
        name.remove_suffix(kLocal.size());
    return name.empty() ? std::string("Device") : std::string(name);
}

namespace
{

std::uint32_t codePointAt(std::string_view s, std::size_t i, std::size_t n)
{
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
    if (n == 1)
        return b(0);
    if (n == 2)
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (n == 3)
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Characters that would break a log line or a row, or turn the text around it when shown.
bool strippedFromNames(std::uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string peerNameFromWire(std::string_view name)
{
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = utf8Length(name, i);
        if (n == 0) {
            ++i;
            continue;
        }
        if (!strippedFromNames(codePointAt(name, i, n))) {
            out.append(name.substr(i, n));
            ++kept;
        }
        i += n;
        // Room for the trimming below to leave the limit's worth.
        if (kept > kPeerNameLimit + 64)
            break;
    }
    std::string trimmed(trimSpace(out));
    std::size_t count = 0;
    for (std::size_t i = 0; i < trimmed.size(); i += utf8Length(trimmed, i))
        if (++count > kPeerNameLimit) {
            trimmed.resize(i);
            return std::string(trimSpace(trimmed));
        }
    return trimmed;
}

std::string systemHostName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

} // namespace ruzoda
