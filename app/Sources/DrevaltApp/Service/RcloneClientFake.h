#pragma once

#include <optional>

#include <QString>

// Stands in for the cloud subsystem's rclone client until it exists: only the locator.
class RcloneClient
{
public:
    // An executable rclone: the bundle's bin/rclone, then the usual installation paths, then
    // the search path; none when the machine has no usable one.
    static std::optional<QString> locateRclone();
};
