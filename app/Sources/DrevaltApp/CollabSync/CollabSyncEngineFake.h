#pragma once

#include "CollabSync/CollabSyncEngine.h"

// Stands in until the engine is built: records each call in NeighbourCallLog.
class CollabSyncEngineFake final : public CollabSyncEngine
{
public:
    void reconcileWatchers() override;
};
