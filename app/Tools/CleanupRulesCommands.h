#pragma once

#include <vector>

#include "ToolCommand.h"

// rules: the RULES array of the service's configuration, as the application reads it.
// cleanup: one discovery run of the cleanup coordinator, or a decision on a generated rule.
// cloud-usage: the cloud usage probe's sizes of folders.
std::vector<ToolCommand> cleanupRulesCommands();
