#pragma once

#include <vector>

#include "ToolCommand.h"

// setup drives and setup prepare: the setup wizard's drive page, headless.
std::vector<ToolCommand> setupCommands();
