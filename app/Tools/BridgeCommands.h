#pragma once

#include <vector>

#include "ToolCommand.h"

// bridge: the bridge manager headless. start runs the two launch steps and prints every
// published change until standard input closes; call sends one request; set changes a bridge
// setting; activity prints the activity log.
std::vector<ToolCommand> bridgeCommands();
