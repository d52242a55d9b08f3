/*
 * Starts a refresh of the shared list and turns the event loop until its future finishes.
 */
#include "Support/CloudRootsRefresh.h"

#include <QFuture>
#include <QTest>

#include "Cloud/CloudRoots.h"

bool refreshSharedCloudRoots(int timeoutMs)
{
    const QFuture<void> refreshed = CloudRoots::shared().refresh();
    return QTest::qWaitFor([&refreshed] { return refreshed.isFinished(); }, timeoutMs);
}
