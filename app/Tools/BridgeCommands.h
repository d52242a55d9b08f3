#pragma once

#include <vector>

#include "ToolCommand.h"

// bridge: the bridge manager headless. start runs the two launch steps and prints every
// published change until standard input closes, sending each JSON line of its input as a
// request; call sends one request; set changes a bridge setting; activity prints the activity
// log; status, devices, pair, forget, disconnect and mount print what the manager published
// after the operation, exiting 0 when it succeeded and 1 otherwise.
std::vector<ToolCommand> bridgeCommands();
