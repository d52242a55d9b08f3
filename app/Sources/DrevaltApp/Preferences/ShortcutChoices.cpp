/*
 * Builds each picker's list by collecting the combinations in use and filtering the matching
 * preset table, whose order is kept.
 */
#include "Preferences/ShortcutChoices.h"

#include "Junk/GlobalHotKey.h"

namespace
{

QList<HotKeyPreset> offeredShortcutPresets(const QList<HotKeyPreset> &table, int ownID, const QList<HotKeyCombo> &taken)
{
    QList<HotKeyPreset> offered;
    for (const HotKeyPreset &preset : table) {
        // The picker's own row stays even when its combination is taken, so the stored choice can
        // still be shown.
        if (preset.id == ownID || !taken.contains(preset.combo()))
            offered.append(preset);
    }
    return offered;
}

} // namespace

namespace ShortcutChoices
{

QList<HotKeyPreset> appsMenu(const GlobalHotKey &apps, const JunkHotKeys &junk)
{
    const QSet<HotKeyCombo> active = junk.activeCombos();
    return offeredShortcutPresets(GlobalHotKey::presets(), apps.presetID(), QList<HotKeyCombo>(active.begin(), active.end()));
}

QList<HotKeyPreset> junkMenu(const GlobalHotKey &apps, const JunkHotKeys &junk, JunkHotKeys::Action action)
{
    QList<HotKeyCombo> inUse;
    if (apps.enabled())
        inUse.append(apps.currentPreset().combo());
    const QSet<HotKeyCombo> active = junk.activeCombos();
    inUse.append(QList<HotKeyCombo>(active.begin(), active.end()));
    // Without this, another row of the table with the same combination under a different number
    // would be dropped as taken.
    if (junk.enabled(action))
        inUse.removeAll(junk.preset(action).combo());
    return offeredShortcutPresets(JunkHotKeys::presets(), junk.presetID(action), inUse);
}

} // namespace ShortcutChoices
