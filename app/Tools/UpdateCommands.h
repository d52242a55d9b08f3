#pragma once

#include <vector>

#include "ToolCommand.h"

// update: the auto-updater headless, printing each phase it passes through.
std::vector<ToolCommand> updateCommands();
