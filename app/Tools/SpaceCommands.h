#pragma once

#include <vector>

#include "ToolCommand.h"

// The free-space run, its result and the cloud-folder optimiser, headless.
std::vector<ToolCommand> spaceCommands();
