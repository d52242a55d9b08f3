#pragma once

#include <vector>

#include "ToolCommand.h"

// scan: the storage inspector's scan, headless.
std::vector<ToolCommand> scanCommands();
