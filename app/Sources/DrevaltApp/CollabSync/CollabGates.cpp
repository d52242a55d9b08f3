/*
 * Decides whether collaborative sync is on by looking up two named flags in a manifest. The
 * argument-free functions and the default gate pass the shared fetcher's manifest into the same
 * checks.
 */
#include "CollabSync/CollabGates.h"

#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

// Only a flag that is present and false turns a feature off.
bool flagOn(const std::optional<ManifestV2> &manifest, const QString &name)
{
    if (!manifest)
        return true;
    const auto &flags = manifest->behaviour.featureFlags;
    const auto found = flags.find(name);
    return found == flags.end() || found->second;
}

} // namespace

bool collabFeatureEnabled(const std::optional<ManifestV2> &manifest)
{
    return flagOn(manifest, u"collab"_s);
}

bool collabSyncFeatureEnabled(const std::optional<ManifestV2> &manifest)
{
    return collabFeatureEnabled(manifest) && flagOn(manifest, u"collab_sync"_s);
}

bool collabFeatureEnabled()
{
    return collabFeatureEnabled(ManifestFetcherV2::shared().manifest());
}

bool collabSyncFeatureEnabled()
{
    return collabSyncFeatureEnabled(ManifestFetcherV2::shared().manifest());
}

CollabSyncFeatureGate::CollabSyncFeatureGate()
    : CollabSyncFeatureGate([] { return ManifestFetcherV2::shared().manifest(); })
{
}

CollabSyncFeatureGate::CollabSyncFeatureGate(ManifestSource manifest)
    : m_manifest(std::move(manifest))
{
}

bool CollabSyncFeatureGate::collabSyncFeatureEnabled() const
{
    // The leading colons reach the free function; the bare name would find this member, which
    // takes no manifest.
    return ::collabSyncFeatureEnabled(m_manifest());
}
