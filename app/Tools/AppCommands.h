#pragma once

#include <vector>

#include "ToolCommand.h"

// apps and uninstall: the app catalogue, the data denylist and the uninstaller, headless.
std::vector<ToolCommand> appCommands();
