#pragma once

#include <QHashFunctions>
#include <QString>

#include "Platform/GlobalHotKeys.h"

// A global key combination: a key code and modifier mask as GlobalHotKeys takes them. Two
// shortcuts clash when their combinations are equal.
struct HotKeyCombo {
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    bool operator==(const HotKeyCombo &) const = default;
};

inline size_t qHash(const HotKeyCombo &combo, size_t seed = 0)
{
    return qHashMulti(seed, combo.keyCode, combo.modifiers);
}

// One row of a shortcut table: the id stored in the settings and the label shown in pickers
// and log lines.
struct HotKeyPreset {
    int id = 0;
    QString label;
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    bool operator==(const HotKeyPreset &) const = default;

    // Labelled with the keys that press it here.
    static HotKeyPreset of(int id, quint32 keyCode, quint32 modifiers)
    {
        return { id, GlobalHotKeys::label(keyCode, modifiers), keyCode, modifiers };
    }

    HotKeyCombo combo() const
    {
        return { keyCode, modifiers };
    }
};
