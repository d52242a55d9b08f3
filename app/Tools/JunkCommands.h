#pragma once

#include <vector>

#include "ToolCommand.h"

// junk: the scrap store, headless: list, add text or a picture, remove, purge expired scraps.
std::vector<ToolCommand> junkCommands();
