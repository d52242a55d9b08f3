#pragma once

// The collaborative folder sync engine. The bridge manager's view of it.
class CollabSyncEngine
{
public:
    // The process's engine, created on first use.
    static CollabSyncEngine &shared();

    virtual ~CollabSyncEngine() = default;
    // One folder watcher per active sync pair, the others stopped.
    virtual void reconcileWatchers() = 0;
};
