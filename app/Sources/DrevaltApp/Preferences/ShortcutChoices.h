#pragma once

#include <QList>

#include "Junk/HotKeyCombo.h"
#include "Junk/JunkHotKeys.h"

class GlobalHotKey;

// What each shortcut picker of the preferences offers: its table less the combinations other
// enabled shortcuts use, but always with the row of its own stored number, so one combination
// never serves two enabled shortcuts through the pickers.
namespace ShortcutChoices
{

// The Apps picker: the Apps table less the combinations of the enabled Junk actions.
QList<HotKeyPreset> appsMenu(const GlobalHotKey &apps, const JunkHotKeys &junk);
// A Junk action's picker: the Junk table less the combinations of the Apps shortcut (when on)
// and the enabled Junk actions, its own combination not counted while it is on.
QList<HotKeyPreset> junkMenu(const GlobalHotKey &apps, const JunkHotKeys &junk, JunkHotKeys::Action action);

} // namespace ShortcutChoices
