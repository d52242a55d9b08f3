#pragma once

// Whether collaborative folder sync is offered: false when the manifest flag "collab" is
// off, else the manifest flag "collab_sync" (true when absent).
class CollabSyncFeature
{
public:
    virtual ~CollabSyncFeature() = default;
    virtual bool collabSyncFeatureEnabled() const = 0;
};
