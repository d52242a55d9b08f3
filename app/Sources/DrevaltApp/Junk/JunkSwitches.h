#pragma once

#include <optional>

#include "Junk/JunkFeatureGate.h"

// The two switches of the Junk feature; each is unset (nullopt) until someone sets it, and
// the feature is off when either is false.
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
