#pragma once

#include <vector>

#include "ToolCommand.h"

// sync add <mode> <source> <destination> [options] | list | tick | run [--timeout S]: the
// sync manager's jobs, headless, over the jobs file of the current home.
std::vector<ToolCommand> syncCommands();
