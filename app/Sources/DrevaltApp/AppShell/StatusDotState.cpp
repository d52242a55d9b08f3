/*
 * Reduces the service status to one condition, then maps that condition to the dot's look or to no
 * dot at all.
 */
#include "AppShell/StatusDotState.h"

StatusDotState statusDotState(const std::optional<ServiceStatus> &status, bool serviceInstalled, bool fullDiskAccess)
{
    if (!serviceInstalled)
        return StatusDotState::NotInstalled;
    if (!status)
        return StatusDotState::NoStatus;
    if (status->paused)
        return StatusDotState::Paused;
    if (status->mounted && status->markerOk) {
        // Critical is tested first because such a value usually meets the warning limit too. With
        // limits of 10 and 50, 30 GB free gives LowSpace and exactly 10 gives CriticalSpace.
        if (status->lowSpaceCriticalGb >= status->internalFreeGb)
            return StatusDotState::CriticalSpace;
        if (status->lowSpaceWarnGb >= status->internalFreeGb)
            return StatusDotState::LowSpace;
        // Missing disk access therefore shows only when space is sufficient.
        return fullDiskAccess ? StatusDotState::Healthy : StatusDotState::NeedsFullDiskAccess;
    }
    return StatusDotState::DriveMissing;
}

std::optional<StatusDotLook> statusDotLook(StatusDotState state, bool busy)
{
    using Colour = StatusDotLook::Colour;
    switch (state) {
    case StatusDotState::Healthy:
    case StatusDotState::NoStatus:
        // Only these two states react to busy; the others keep their look during work.
        if (!busy)
            return std::nullopt;
        return StatusDotLook { Colour::Green, true };
    case StatusDotState::LowSpace:
    case StatusDotState::Paused:
        return StatusDotLook { Colour::Orange, false };
    case StatusDotState::NeedsFullDiskAccess:
        return StatusDotLook { Colour::Yellow, false };
    case StatusDotState::CriticalSpace:
    case StatusDotState::DriveMissing:
        return StatusDotLook { Colour::Red, false };
    case StatusDotState::NotInstalled:
        return std::nullopt;
    }
    return std::nullopt;
}
