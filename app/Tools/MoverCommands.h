#pragma once

#include <vector>

#include "ToolCommand.h"

// move and mover: the real folder mover, headless, printing its move log.
std::vector<ToolCommand> moverCommands();
