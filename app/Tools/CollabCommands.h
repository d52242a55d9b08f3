#pragma once

#include <vector>

#include "ToolCommand.h"

// collab: collaborative sync, headless: audit a folder as the add-folder sheet would; run the
// sync engine, share-request broker and edit locks on the bridge daemon until terminated.
std::vector<ToolCommand> collabCommands();
