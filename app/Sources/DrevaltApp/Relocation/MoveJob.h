#pragma once

#include <QString>

#include "Relocation/MoveManifest.h"

// A folder move in flight, as the mover publishes it: its manifest, identified by its id.
struct MoveJob {
    MoveManifest manifest;

    QUuid id() const
    {
        return manifest.id;
    }
    // The status message when there is one (an empty one included), else the phase's title.
    QString statusTitle() const;
};
