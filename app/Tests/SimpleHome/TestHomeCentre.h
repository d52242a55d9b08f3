#pragma once

#include "Notifications/NotificationCenterStore.h"
#include "Support/ManualCareClock.h"

// A notification centre on the test's clock that keeps nothing in the user's defaults.
inline NotificationCenterStore::Options testCentreOptions(const ManualCareClock &clock)
{
    NotificationCenterStore::Options options = NotificationCenterStore::Options::standard();
    options.clock = [&clock] {
        return clock.now();
    };
    options.defaults = nullptr;
    return options;
}
