#pragma once

#include <vector>

#include "ToolCommand.h"

// notify and storage-watch: the notification drain and the low-disk monitor, headless.
std::vector<ToolCommand> notifyCommands();
