#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "p2p/Core/Error.h"
#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// The payload of "lock-acquire" and "lock-release": every key always written.
struct LockMsg {
    std::string pairId;
    std::string rel;
    std::string by;
};
nlohmann::json encodeLockMsg(const LockMsg &msg);
p2p::P2pResult<LockMsg> decodeLockMsg(const nlohmann::json &payload);

// The files the partner of each pair holds open. A lock is listed for 90 seconds after its last
// acquire, judged on the node's loop clock; its `sinceUnix` is the wall time of that acquire. Expired
// entries stay until released or acquired again. Not locked itself: the node guards it.
class PartnerLocks
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLive = std::chrono::seconds(90);

    void acquire(const std::string &pairId, const std::string &rel, const std::string &by, Clock::time_point now, std::int64_t nowUnix);
    void release(const std::string &pairId, const std::string &rel);
    void removePair(const std::string &pairId);
    // The pair's live locks, in path order.
    std::vector<LockView> locked(const std::string &pairId, Clock::time_point now) const;

private:
    struct Entry {
        std::string by;
        std::int64_t atUnix = 0;
        Clock::time_point at;
    };
    std::map<std::string, std::map<std::string, Entry>> m_pairs;
};

} // namespace ruzoda
