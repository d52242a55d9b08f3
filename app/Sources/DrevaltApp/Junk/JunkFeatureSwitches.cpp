#include "Junk/JunkFeatureSwitches.h"

#include "Junk/JunkFeatureGate.h"

JunkFeatureSwitches::JunkFeatureSwitches(ManifestSource manifest)
    : m_manifest(std::move(manifest))
{
}

std::optional<bool> JunkFeatureSwitches::manifestJunkFlag() const
{
    return m_manifest ? ::manifestJunkFlag(m_manifest()) : ::manifestJunkFlag();
}

std::optional<bool> JunkFeatureSwitches::junkEnabledLocally() const
{
    return ::junkEnabledLocally();
}
