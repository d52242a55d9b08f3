#pragma once

#include <vector>

#include "ToolCommand.h"

// rclone locate | config-create, remotes list | types | test | remove | folders, and transfer
// <job.json>, cloud-roots and rclone-auth <name> <type>: the cloud accounts, a job's rclone
// transfer, the provider folders and the browser sign-in, headless.
std::vector<ToolCommand> cloudCommands();
