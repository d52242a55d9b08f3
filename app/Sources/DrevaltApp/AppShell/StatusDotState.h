#pragma once

#include <optional>

#include "Service/ServiceStatus.h"

// The condition the status dot on the tray icon shows.
enum class StatusDotState {
    Healthy,
    LowSpace,
    NeedsFullDiskAccess,
    CriticalSpace,
    DriveMissing,
    Paused,
    NoStatus,
    NotInstalled,
};

// First match wins: not installed, no status read, paused, then by free space on a mounted
// drive with its marker, else the drive is missing.
StatusDotState statusDotState(const std::optional<ServiceStatus> &status, bool serviceInstalled, bool fullDiskAccess);

// How the dot looks for a state: hidden (none), or a colour that blinks or stays steady.
struct StatusDotLook {
    enum class Colour { Green, Orange, Yellow, Red };
    Colour colour = Colour::Green;
    bool blinking = false;
    bool operator==(const StatusDotLook &) const = default;
};
std::optional<StatusDotLook> statusDotLook(StatusDotState state, bool busy);
