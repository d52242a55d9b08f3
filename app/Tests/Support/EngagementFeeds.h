#pragma once

#include <QList>

#include "Engagement/EngagementFeed.h"

class EngagementStore;

// A feed holding only these nudges, as a reply or the cache would bring them.
EngagementFeed feedOfNudges(QList<Nudge> nudges);
// Waits (turning the event loop) until the store's cache loader has ended; false on time-out.
bool awaitCacheLoaded(EngagementStore &store);
