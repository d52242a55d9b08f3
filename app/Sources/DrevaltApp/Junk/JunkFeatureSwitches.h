#pragma once

#include <functional>
#include <optional>

#include "Junk/JunkSwitches.h"
#include "Updates/ManifestV2.h"

// The switches as the application has them: the "junk" flag of the current signed manifest
// and the user's JunkEnabledLocally setting, read afresh at every question.
class JunkFeatureSwitches final : public JunkSwitches
{
public:
    // Where the manifest comes from; by default the shared fetcher's current one.
    using ManifestSource = std::function<std::optional<ManifestV2>()>;

    explicit JunkFeatureSwitches(ManifestSource manifest = {});

    std::optional<bool> manifestJunkFlag() const override;
    std::optional<bool> junkEnabledLocally() const override;

private:
    ManifestSource m_manifest;
};
