#pragma once

#include "Junk/JunkSwitches.h"

// Stands in until the subsystem is built: both switches unset unless a test sets them.
class JunkSwitchesFake final : public JunkSwitches
{
public:
    std::optional<bool> manifestJunkFlag() const override;
    std::optional<bool> junkEnabledLocally() const override;

    std::optional<bool> manifestFlag;
    std::optional<bool> localFlag;
};
