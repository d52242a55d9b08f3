/*
 * Answers the feature question from a plain settable field.
 */
#include "CollabSync/CollabSyncFeatureFake.h"

bool CollabSyncFeatureFake::collabSyncFeatureEnabled() const
{
    return enabled;
}
