#pragma once

#include <QString>

#include "CollabSync/SyncEnums.h"

// A direction, which is always told from side A, as this Mac sees the flow: "This Mac → other
// Mac", "Other Mac → this Mac" or "Both ways". Every view that names a direction uses it.
QString directionLabel(SyncDirection direction, bool localIsSideA);
