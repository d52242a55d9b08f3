#pragma once

#include <functional>
#include <optional>

#include "CollabSync/CollabSyncFeature.h"
#include "Updates/ManifestV2.h"

// The remote switches of collaborative sync, read from the verified manifest at every call.
// A missing manifest or flag counts as on.

// The flag "collab" of the manifest's behaviour.feature_flags.
bool collabFeatureEnabled(const std::optional<ManifestV2> &manifest);
// Off with "collab"; else the flag "collab_sync".
bool collabSyncFeatureEnabled(const std::optional<ManifestV2> &manifest);

// The same for the shared fetcher's manifest of this moment.
bool collabFeatureEnabled();
bool collabSyncFeatureEnabled();

// The shell's gate over a manifest source (the shared fetcher's by default).
class CollabSyncFeatureGate final : public CollabSyncFeature
{
public:
    using ManifestSource = std::function<std::optional<ManifestV2>()>;

    CollabSyncFeatureGate();
    explicit CollabSyncFeatureGate(ManifestSource manifest);

    bool collabSyncFeatureEnabled() const override;

private:
    ManifestSource m_manifest;
};
