/*
 * Carries lock messages as JSON and keeps, for each pair, the files its partner holds. Entries sit
 * in nested ordered maps, by pair and then by path, and the time comes from the caller. Age
 * matters only when listing; acquire and release ignore it.
 */
#include "ruzoda-core/SyncLock.h"

#include "ruzoda-core/JsonFields.h"
#include "ruzoda-core/SyncCtl.h"

namespace ruzoda
{

nlohmann::json encodeLockMsg(const LockMsg &m)
{
    nlohmann::json o = { { "pairId", m.pairId }, { "by", m.by } };
    putRel(o, m.rel);
    return o;
}

p2p::P2pResult<LockMsg> decodeLockMsg(const nlohmann::json &payload)
{
    JsonFields f(payload);
    LockMsg m { f.text("pairId"), f.text("rel"), f.text("by") };
    // With "relBytes" present the path is read again, bytes first, in place of the text.
    if (payload.is_object() && payload.contains("relBytes"))
        m.rel = relOf(payload);
    if (!f.error().empty())
        return p2p::fail<LockMsg>("lock: " + f.error());
    return m;
}

void PartnerLocks::acquire(
    const std::string &pairId, const std::string &rel, const std::string &by, Clock::time_point now, std::int64_t nowUnix)
{
    // Overwrites an entry already there, so a repeated acquire renews its time and may change its
    // holder.
    m_pairs[pairId][rel] = Entry { by, nowUnix, now };
}

void PartnerLocks::release(const std::string &pairId, const std::string &rel)
{
    auto pair = m_pairs.find(pairId);
    if (pair == m_pairs.end())
        return;
    pair->second.erase(rel);
    // An emptied pair is dropped, so the outer map holds only pairs with at least one entry.
    if (pair->second.empty())
        m_pairs.erase(pair);
}

void PartnerLocks::removePair(const std::string &pairId)
{
    m_pairs.erase(pairId);
}

std::vector<LockView> PartnerLocks::locked(const std::string &pairId, Clock::time_point now) const
{
    std::vector<LockView> out;
    auto pair = m_pairs.find(pairId);
    if (pair == m_pairs.end())
        return out;
    // An entry aged exactly 90 seconds is still listed.
    for (const auto &[rel, e] : pair->second)
        if (now - e.at <= kLive)
            out.push_back({ rel, e.by, e.atUnix });
    return out;
}

} // namespace ruzoda
