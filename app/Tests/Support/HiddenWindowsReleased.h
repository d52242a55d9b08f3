#pragma once

#include "Platform/Views/HiddenWindowRelease.h"

// Hidden windows are released, as the application has them, for as long as this lives; off
// again after, so later tests of the same program keep theirs whole.
class HiddenWindowsReleased
{
public:
    HiddenWindowsReleased()
    {
        HiddenWindowRelease::install();
        HiddenWindowRelease::setEnabled(true);
    }
    ~HiddenWindowsReleased()
    {
        HiddenWindowRelease::setEnabled(false);
    }
    HiddenWindowsReleased(const HiddenWindowsReleased &) = delete;
    HiddenWindowsReleased &operator=(const HiddenWindowsReleased &) = delete;
};
