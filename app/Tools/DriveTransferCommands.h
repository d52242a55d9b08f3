#pragma once

#include <vector>

#include "ToolCommand.h"

// drive-transfer check | start | follow | status | pause | resume | cancel: the drive-to-drive
// job as the transfer window drives and follows it, headless.
std::vector<ToolCommand> driveTransferCommands();
