#pragma once

#include <vector>

#include "ToolCommand.h"

// apps, uninstall, classify and app-probe: the app catalogue, the data denylist, the uninstaller,
// the relocation-safety classifier and the Dock and launchd probes, headless.
std::vector<ToolCommand> appCommands();
