#include "Junk/JunkFeatureSwitches.h"

#include "Junk/JunkFeatureGate.h"

std::optional<bool> JunkFeatureSwitches::manifestJunkFlag() const
{
    return ::manifestJunkFlag();
}

std::optional<bool> JunkFeatureSwitches::junkEnabledLocally() const
{
    return ::junkEnabledLocally();
}
