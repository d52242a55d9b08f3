#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "ToolCommand.h"

// restore-points list, record, checkpoint and reload: the restore points on the drive and
// their manager, headless.
std::vector<ToolCommand> restorePointCommands();

// Before a command that moved something ends: the restore point its moves opened is completed,
// or, with `abandonReason` (a move still under way), given up for that reason. Waits until the
// point is written and reloaded; nothing while no point is open.
void settleRestorePoint(const std::optional<QString> &abandonReason);
