#pragma once

#include <vector>

#include "ToolCommand.h"

// engagement fetch: one exchange with the service's engagement feed, then what it left.
std::vector<ToolCommand> engagementCommands();
