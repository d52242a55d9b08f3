#pragma once

#include <vector>

#include "ToolCommand.h"

// The app relocation engine headless: the manifests, a bundle's version, moves and moves back,
// launch recovery, the registry of relocated apps, one sweep of the reinstall watch and the
// rsync app relocator.
std::vector<ToolCommand> appRelocationCommands();
