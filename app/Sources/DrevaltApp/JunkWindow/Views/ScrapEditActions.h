#pragma once

#include <functional>
#include <optional>

#include "Junk/JunkItem.h"

// The lifetime, pin and colour edits that the board and both lightboxes offer alike: each
// changes the scrap it is handed and gives the result to `save`.
template<typename Actions>
void setScrapEdits(Actions &actions, const std::function<void(const JunkItem &)> &save)
{
    actions.onSetLifetime = [save](JunkItem item, JunkTTL ttl) {
        item.setTTL(ttl);
        save(item);
    };
    actions.onPin = [save](JunkItem item) {
        item.pinned = true;
        item.pinnedUntil.reset();
        save(item);
    };
    actions.onUnpin = [save](JunkItem item) {
        item.pinned = false;
        item.pinnedUntil.reset();
        save(item);
    };
    actions.onSetColor = [save](JunkItem item, std::optional<JunkColor> colour) {
        item.color = colour;
        save(item);
    };
}
