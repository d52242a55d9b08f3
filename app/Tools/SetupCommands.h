#pragma once

#include <vector>

#include "ToolCommand.h"

// setup drives and setup prepare: the setup wizard's drive page, headless; setup uninstall: the
// uninstall wizard's run.
std::vector<ToolCommand> setupCommands();
