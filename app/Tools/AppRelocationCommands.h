#pragma once

#include <vector>

#include "ToolCommand.h"

// app-manifests and app-version: the app-move manifests as the store loads them and a bundle's
// version text, headless.
std::vector<ToolCommand> appRelocationCommands();
