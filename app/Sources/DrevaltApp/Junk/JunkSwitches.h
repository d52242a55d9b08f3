#pragma once

#include <optional>

#include "Junk/JunkFeatureGate.h"

// The two switches of the Junk feature, each unset (nullopt), true or false; the feature is
// off when either is false, the manifest's flag asked first.
class JunkSwitches
{
public:
    virtual ~JunkSwitches() = default;
    // The signed manifest's flag.
    virtual std::optional<bool> manifestJunkFlag() const = 0;
    // The user's own switch.
    virtual std::optional<bool> junkEnabledLocally() const = 0;

    bool junkAllowed() const
    {
        return junkInEffect([this] { return manifestJunkFlag(); }, [this] { return junkEnabledLocally(); });
    }
};
