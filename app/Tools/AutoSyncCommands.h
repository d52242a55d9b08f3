#pragma once

#include <vector>

#include "ToolCommand.h"

// autosync register, list and run: the auto-sync policies and their scans, headless.
std::vector<ToolCommand> autoSyncCommands();
