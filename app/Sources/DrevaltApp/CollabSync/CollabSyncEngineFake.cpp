/*
 * Makes the shared engine one function-local instance whose reconcileWatchers call is logged by
 * name and watches nothing.
 */
#include "CollabSync/CollabSyncEngineFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

CollabSyncEngine &CollabSyncEngine::shared()
{
    static CollabSyncEngineFake engine;
    return engine;
}

void CollabSyncEngineFake::reconcileWatchers()
{
    NeighbourCallLog::record(u"CollabSyncEngine.reconcileWatchers()"_s);
}
