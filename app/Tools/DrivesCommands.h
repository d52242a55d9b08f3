#pragma once

#include <vector>

#include "ToolCommand.h"

// drives list | assess | benchmark | use: the drive chooser's calls, headless; nvme-info, claim and
// drive-notices: the inspector's and the drive notices'.
std::vector<ToolCommand> drivesCommands();
