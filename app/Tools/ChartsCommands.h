#pragma once

#include <vector>

#include "ToolCommand.h"

// history record and show: the storage-history writer and store, headless; snapshots: the
// local snapshot manager's list, deletions and thinning.
std::vector<ToolCommand> chartsCommands();
