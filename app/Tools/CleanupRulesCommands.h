#pragma once

#include <vector>

#include "ToolCommand.h"

// rules: the RULES array of the service's configuration, as the application reads it.
std::vector<ToolCommand> cleanupRulesCommands();
