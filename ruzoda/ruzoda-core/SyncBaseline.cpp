#include "ruzoda-core/SyncBaseline.h"

#include <nlohmann/json.hpp>

namespace ruzoda
{

namespace
{

bool isDigest(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

std::optional<std::string> SyncBaselines::get(const std::string &pairId, const std::string &rel) const
{
    auto pair = m_pairs.find(pairId);
    if (pair == m_pairs.end())
        return std::nullopt;
    auto it = pair->second.find(rel);
    if (it == pair->second.end())
        return std::nullopt;
    return it->second;
}

void SyncBaselines::set(const std::string &pairId, const std::string &rel, const std::string &digest)
{
    if (digest.empty())
        return;
    auto &slot = m_pairs[pairId][rel];
    if (slot != digest) {
        slot = digest;
        m_dirty = true;
    }
}

void SyncBaselines::remove(const std::string &pairId, const std::string &rel)
{
    auto pair = m_pairs.find(pairId);
    if (pair == m_pairs.end() || pair->second.erase(rel) == 0)
        return;
    if (pair->second.empty())
        m_pairs.erase(pair);
    m_dirty = true;
}

void SyncBaselines::removePair(const std::string &pairId)
{
    if (m_pairs.erase(pairId) > 0)
        m_dirty = true;
}

std::string SyncBaselines::encode() const
{
    nlohmann::json o = nlohmann::json::object();
    for (const auto &[pairId, paths] : m_pairs)
        o[pairId] = paths;
    return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SyncBaselines> SyncBaselines::decode(const std::string &text)
{
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    SyncBaselines out;
    for (const auto &[pairId, paths] : json.items()) {
        if (pairId.empty() || !paths.is_object())
            continue;
        for (const auto &[rel, digest] : paths.items())
            if (!rel.empty() && digest.is_string() && isDigest(digest.get<std::string>()))
                out.m_pairs[pairId][rel] = digest.get<std::string>();
    }
    return out;
}

} // namespace ruzoda
