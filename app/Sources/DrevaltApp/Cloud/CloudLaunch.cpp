/*
 * Forwards calls to the shared cloud objects and holds no state, so its instances are
 * interchangeable. The refreshes return without waiting for the work; the overloads that take a
 * callback attach it to the refresh's result.
 */
#include "Cloud/CloudLaunch.h"

#include <QCoreApplication>

#include "Cloud/CloudMountManager.h"
#include "Cloud/CloudRoots.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/ThenWhileAlive.h"

void CloudLaunch::refreshRemotes(std::function<void()> done)
{
    // The context is the application and the callback captures no this, so it doesn't depend on
    // the CloudLaunch outliving the refresh.
    thenWhileAlive(RemoteManager::shared().refresh(), QCoreApplication::instance(), [done = std::move(done)] {
        // Calling an empty std::function throws, so this check lets a caller pass none.
        if (done)
            done();
    });
}

void CloudLaunch::startIfEnabled(bool forceNFS)
{
    CloudMountManager::shared().startIfEnabled(forceNFS);
}

bool CloudLaunch::enabled() const
{
    return CloudMountManager::shared().enabled();
}

void CloudLaunch::enableAtLaunchIfPreferred()
{
    FileProviderRuzoda::shared().enableAtLaunchIfPreferred();
}

void CloudLaunch::disableForTerminate(std::function<void()> completion)
{
    FileProviderRuzoda::shared().disableForTerminate(std::move(completion));
}

void CloudLaunch::shutdownNow()
{
    CloudMountManager::shared().shutdownNow();
}

void CloudLaunch::refreshRemoteManager()
{
    // The result is dropped here, so the caller can't tell when the refresh ends.
    RemoteManager::shared().refresh();
}

void CloudLaunch::refreshCloudRoots()
{
    CloudRoots::shared().refresh();
}

void CloudLaunch::refreshCloudRoots(std::function<void()> done)
{
    thenWhileAlive(CloudRoots::shared().refresh(), QCoreApplication::instance(), [done = std::move(done)] {
        if (done)
            done();
    });
}

bool CloudLaunch::remounting() const
{
    return CloudMountManager::shared().remounting();
}

void CloudLaunch::setRemounting(bool remounting)
{
    CloudMountManager::shared().setRemounting(remounting);
}

void CloudLaunch::remountRepair()
{
    CloudMountManager::shared().remountRepair();
}
