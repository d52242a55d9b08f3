#include "ruzoda-core/DeviceName.h"

#include <climits>
#include <unistd.h>

#include "ruzoda-core/TrimSpace.h"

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

std::string systemHostName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

} // namespace ruzoda
