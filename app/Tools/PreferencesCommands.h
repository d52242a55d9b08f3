#pragma once

#include <vector>

#include "ToolCommand.h"

// velmora-tool prefs show | prefs set KEY=VALUE...: the service settings of the preferences
// window, read and written through its model as the panes do.
std::vector<ToolCommand> preferencesCommands();
