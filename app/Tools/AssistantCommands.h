#pragma once

#include <vector>

#include "ToolCommand.h"

// velmora-tool assistant recommend|plan|trend|classify|facts: the rule-based answers and the
// machine facts, JSON in, JSON out.
std::vector<ToolCommand> assistantCommands();
