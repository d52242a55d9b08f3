#pragma once

#include <vector>

#include "ToolCommand.h"

// telemetry and debug: reports, the debug-log bundle, the debug PIN, targeting and upload, headless.
std::vector<ToolCommand> diagnosticsCommands();
