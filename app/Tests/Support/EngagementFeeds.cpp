/*
 * Builds a feed whose other fields keep their defaults, and waits up to ten seconds for a store's
 * cache.
 */
#include "Support/EngagementFeeds.h"

#include <QTest>

#include "Engagement/EngagementStore.h"

EngagementFeed feedOfNudges(QList<Nudge> nudges)
{
    EngagementFeed feed;
    feed.nudges = std::move(nudges);
    return feed;
}

bool awaitCacheLoaded(EngagementStore &store)
{
    return QTest::qWaitFor([&] { return store.hasLoadedCache(); }, 10000);
}
