#pragma once

#include <vector>

#include "ToolCommand.h"

// The service-health rows and the usage heartbeat, headless.
std::vector<ToolCommand> healthCommands();
