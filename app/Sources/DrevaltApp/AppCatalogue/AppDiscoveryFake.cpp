/*
 * Logs refresh and discovery calls and answers from values a test sets, discovery through the
 * event queue and the cache getters at once.
 */
#include "AppCatalogue/AppDiscoveryFake.h"

#include <QMetaObject>
#include <QPointer>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

AppDiscovery &AppDiscovery::shared()
{
    return AppDiscoveryFake::instance();
}

AppDiscoveryFake &AppDiscoveryFake::instance()
{
    static AppDiscoveryFake discovery;
    return discovery;
}

void AppDiscoveryFake::refreshCachedDiscovery()
{
    NeighbourCallLog::record(u"AppDiscovery.refreshCachedDiscovery()"_s);
}

void AppDiscoveryFake::discoverApps(QObject *context, std::function<void(std::vector<AppEntry>)> done)
{
    NeighbourCallLog::record(u"AppDiscovery.discoverApps()"_s);
    QPointer<QObject> receiver(context);
    // Queued even on the same thread, so `done` runs after this method returns. The list is copied
    // now; later changes to `installed` do not show.
    QMetaObject::invokeMethod(
        context,
        [receiver, apps = installed, done = std::move(done)] {
            if (receiver)
                done(apps);
        },
        Qt::QueuedConnection);
}

std::optional<std::vector<AppEntry>> AppDiscoveryFake::cachedApps() const
{
    return cached;
}

std::optional<QDateTime> AppDiscoveryFake::cachedAppsAt() const
{
    return cachedAt;
}
