#pragma once

#include <functional>
#include <string>

namespace ruzoda
{

// The node's trace lines (connections, gater verdicts, discovery, reconnects). The daemon installs its log
// function here only when debug capture is on; without one the lines are dropped unbuilt.
void setNodeDebugLog(std::function<void(const std::string &)> log);
bool debugLogOn();
void debugLog(const std::string &line);

} // namespace ruzoda
