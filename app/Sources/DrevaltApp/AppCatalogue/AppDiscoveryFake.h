#pragma once

#include "AppCatalogue/AppDiscovery.h"

// Stands in until the subsystem is built: records each call in NeighbourCallLog, discovers
// the apps a test lists and caches what a test sets.
class AppDiscoveryFake final : public AppDiscovery
{
public:
    // The instance AppDiscovery::shared() hands out.
    static AppDiscoveryFake &instance();

    void refreshCachedDiscovery() override;
    void discoverApps(QObject *context, std::function<void(std::vector<AppEntry>)> done) override;
    std::optional<std::vector<AppEntry>> cachedApps() const override;
    std::optional<QDateTime> cachedAppsAt() const override;

    // What discoverApps() finds, and the cache as the catalogue's own pre-scan would leave it.
    std::vector<AppEntry> installed;
    std::optional<std::vector<AppEntry>> cached;
    std::optional<QDateTime> cachedAt;
};
