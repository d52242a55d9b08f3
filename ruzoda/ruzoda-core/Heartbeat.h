#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// One heartbeat frame each way between paired devices.
struct Heartbeat {
    bool paused = false;
    std::string version;
    std::string product;
    std::vector<std::string> caps;
};

// `paused` always; the others left out when empty.
nlohmann::json heartbeatJson(const Heartbeat &beat);
// None when the frame is not an object or a member has the wrong type.
std::optional<Heartbeat> parseHeartbeat(const nlohmann::json &frame);

// `latest` always; the others left out when empty.
nlohmann::json updateNoticeJson(const UpdateNotice &notice);
std::optional<UpdateNotice> parseUpdateNotice(const nlohmann::json &frame);

} // namespace ruzoda
