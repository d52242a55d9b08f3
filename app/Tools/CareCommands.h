#pragma once

#include <vector>

#include "ToolCommand.h"

// velmora-tool care scan | run --wait [--plan <steps>]: the one-tap care routine over the
// service script in the home, as the Home tab's "Run Quillo" runs it.
std::vector<ToolCommand> careCommands();
