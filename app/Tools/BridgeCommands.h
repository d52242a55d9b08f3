#pragma once

#include <vector>

#include "ToolCommand.h"

// bridge: the bridge manager headless. start runs the two launch steps and prints every
// published change until standard input closes, sending each JSON line of its input as a
// request; call sends one request; set changes a bridge setting; activity prints the activity
// log; status, devices, pair, forget, disconnect and mount print what the manager published
// after the operation, exiting 0 when it succeeded and 1 otherwise; clipboard shares the
// display's clipboard and prints each activity entry until standard input closes.
std::vector<ToolCommand> bridgeCommands();
// Whether the command line is the one bridge verb that needs the display.
bool isBridgeClipboardCommand(const QStringList &arguments);
