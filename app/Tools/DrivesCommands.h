#pragma once

#include <vector>

#include "ToolCommand.h"

// drives list | assess | benchmark | use: the drive chooser's calls, headless.
std::vector<ToolCommand> drivesCommands();
