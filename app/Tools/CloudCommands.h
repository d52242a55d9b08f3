#pragma once

#include <vector>

#include "ToolCommand.h"

// rclone locate | config-create, remotes list | types | test | remove | folders, and transfer
// <job.json>: the cloud accounts and a job's rclone transfer, headless.
std::vector<ToolCommand> cloudCommands();
