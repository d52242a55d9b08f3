#pragma once

#include <vector>

#include "ToolCommand.h"

struct JunkItem;
class JunkStore;

// junk: the scrap store, headless: list, add text or a picture, remove, purge expired scraps.
std::vector<ToolCommand> junkCommands();

// Waits for the store's file work, so the next process reads what this one changed; 1, with
// the failure printed, when it did not finish in time.
int finishJunkStore(JunkStore &store);
// A scrap as one line of the listing.
QByteArray junkItemLine(const JunkItem &item);
