#include "ruzoda-core/RelayConfig.h"

#include <algorithm>
#include <string>

#include "ruzoda-core/TrimSpace.h"

namespace ruzoda
{

std::vector<p2p::AddrInfo> staticRelayInfos(std::string_view setting)
{
    std::vector<p2p::AddrInfo> relays;
    std::string_view rest = trimSpace(setting);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view piece = trimSpace(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (piece.empty())
            continue;
        auto addr = p2p::Multiaddr::parse(piece);
        if (!addr)
            continue;
        auto info = p2p::AddrInfo::fromMultiaddr(addr.value());
        if (!info)
            continue;
        auto known = std::find_if(relays.begin(), relays.end(), [&](const auto &r) { return r.id == info.value().id; });
        if (known == relays.end()) {
            relays.push_back(info.value());
            continue;
        }
        for (const auto &a : info.value().addrs)
            if (std::find(known->addrs.begin(), known->addrs.end(), a) == known->addrs.end())
                known->addrs.push_back(a);
    }
    return relays;
}

} // namespace ruzoda
