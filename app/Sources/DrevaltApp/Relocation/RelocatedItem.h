#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Relocation/MoveManifest.h"

// One folder of this computer that lives on the drive now: the record of its move (read from
// the manifest store, or made up by the drive walk) and the verdict on its copy.
struct RelocatedItem {
    enum class Integrity {
        Intact, // a non-empty folder where the drive layout expects it (or no layout can be worked out)
        Orphaned, // the walk found the copy and nothing but at most a plain file at its source location
        Missing, // finalDst is not there or not a folder
        Empty, // finalDst holds nothing but possibly a .DS_Store
        LayoutMismatch, // a non-empty folder, elsewhere than the layout expects
    };

    MoveManifest manifest;
    Integrity integrity = Integrity::Intact;
    // Files of a relinked folder with a copy on the drive but no path left at the source (a
    // relink stopped between its steps): whole as the folder looks, the item is not intact.
    int linksMissing = 0;

    QUuid id() const
    {
        return manifest.id;
    }
    // Orphaned, missing or empty: only those may be deleted.
    bool isBroken() const;

    // Identity and verdict only.
    friend bool operator==(const RelocatedItem &a, const RelocatedItem &b)
    {
        return a.id() == b.id() && a.integrity == b.integrity && a.linksMissing == b.linksMissing;
    }
};

// intact, orphaned, missing, empty, layoutMismatch.
QString rawValue(RelocatedItem::Integrity integrity);
