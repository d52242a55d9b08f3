#pragma once

#include <vector>

#include "ToolCommand.h"

// restore-points list, record, checkpoint and reload: the restore points on the drive and
// their manager, headless.
std::vector<ToolCommand> restorePointCommands();
