#pragma once

#include <vector>

#include "ToolCommand.h"

// velmora-tool assistant recommend|plan|trend|classify|facts: the rule-based answers and the
// machine facts, JSON in, JSON out; assistant index match|passages|answer: the knowledge
// index's lookups with their scores.
std::vector<ToolCommand> assistantCommands();
