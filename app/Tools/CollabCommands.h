#pragma once

#include <vector>

#include "ToolCommand.h"

// collab: collaborative sync, headless: audit a folder as the add-folder sheet would.
std::vector<ToolCommand> collabCommands();
