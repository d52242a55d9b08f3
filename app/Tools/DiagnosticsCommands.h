#pragma once

#include <vector>

#include "ToolCommand.h"

// telemetry, debug and feedback: reports, the debug-log bundle, the debug PIN, targeting and
// upload, and the feedback client, headless.
std::vector<ToolCommand> diagnosticsCommands();
