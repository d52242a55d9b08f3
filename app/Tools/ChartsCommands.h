#pragma once

#include <vector>

#include "ToolCommand.h"

// history record and show: the storage-history writer and store, headless.
std::vector<ToolCommand> chartsCommands();
