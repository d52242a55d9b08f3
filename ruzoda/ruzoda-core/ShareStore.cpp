#include "ruzoda-core/ShareStore.h"

#include <nlohmann/json.hpp>

#include "ruzoda-core/JsonLine.h"
#include "ruzoda-core/StateFile.h"

namespace ruzoda
{

namespace
{

constexpr const char *kFileName = "/shares.json";

// A file that can't be read counts as absent, like one that doesn't decode.
std::optional<std::string> readWhole(const std::string &path)
{
    auto text = readStateFile(path);
    if (!text)
        return std::nullopt;
    return std::move(text).value();
}

} // namespace

ShareStore::ShareStore(std::string stateDir)
    : m_path(std::move(stateDir) + kFileName)
{
}

std::string ShareStore::encode(const ShareState &state)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["version"] = state.version;
    o["code"] = state.code;
    if (state.pairingOpen)
        o["pairingOpen"] = true;
    nlohmann::ordered_json shares = nlohmann::ordered_json::object();
    for (const auto &[peer, folders] : state.peerShares) // std::map: keys in byte order
        shares[peer] = toJson(folders);
    o["peerShares"] = std::move(shares);
    return encodeJson(o);
}

std::optional<ShareState> ShareStore::decode(const std::string &text)
{
    const auto v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return std::nullopt;
    ShareState state;
    state.version = 0;
    if (auto it = v.find("version"); it != v.end() && !it->is_null()) {
        if (!it->is_number_integer())
            return std::nullopt;
        state.version = it->get<std::int64_t>();
    }
    if (auto it = v.find("code"); it != v.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        state.code = it->get<std::string>();
    }
    if (auto it = v.find("pairingOpen"); it != v.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        state.pairingOpen = it->get<bool>();
    }
    if (auto it = v.find("peerShares"); it != v.end() && !it->is_null()) {
        if (!it->is_object())
            return std::nullopt;
        for (const auto &[peer, list] : it->items()) {
            std::vector<WireFolder> folders;
            if (!list.is_null()) {
                if (!list.is_array())
                    return std::nullopt;
                for (const auto &f : list) {
                    WireFolder folder;
                    // A null entry is no folder at all here, unlike in a request.
                    if (!f.is_object() || !decodeWireFolder(f, folder))
                        return std::nullopt;
                    folders.push_back(std::move(folder));
                }
            }
            state.peerShares[peer] = std::move(folders);
        }
    }
    return state;
}

std::optional<ShareState> ShareStore::load() const
{
    const auto text = readWhole(m_path);
    if (!text)
        return std::nullopt;
    return decode(*text);
}

p2p::P2pResult<void> ShareStore::save(const ShareState &state) const
{
    keepAsideUndecodable(m_path, [](const std::string &text) { return decode(text).has_value(); });
    return writeStateFile(m_path, encode(state), 0600);
}

} // namespace ruzoda
