#pragma once

#include <vector>

#include "ToolCommand.h"

// relocated, move-back, delete-broken and backups: the relocated-items inventory and the
// settings backups, headless.
std::vector<ToolCommand> relocatedCommands();
