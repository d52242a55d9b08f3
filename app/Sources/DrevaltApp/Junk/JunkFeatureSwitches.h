#pragma once

#include "Junk/JunkSwitches.h"

// The switches as the application has them: the current signed manifest's "junk" flag and the
// user's JunkEnabledLocally setting, read afresh at every question.
class JunkFeatureSwitches final : public JunkSwitches
{
public:
    std::optional<bool> manifestJunkFlag() const override;
    std::optional<bool> junkEnabledLocally() const override;
};
