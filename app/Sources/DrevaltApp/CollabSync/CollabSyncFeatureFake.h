#pragma once

#include "CollabSync/CollabSyncFeature.h"

// Stands in until the subsystem is built: on unless a test turns it off.
class CollabSyncFeatureFake final : public CollabSyncFeature
{
public:
    bool collabSyncFeatureEnabled() const override;

    bool enabled = true;
};
