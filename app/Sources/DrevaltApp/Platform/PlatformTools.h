#pragma once

#include <QString>

// The system tools the application runs by path. On macOS these are the
// system's own; elsewhere our stand-ins from the bundle or the distribution's.
enum class Tool {
    Launchctl,
    Open,
    Sh,
    Bash,
    Kill,
    Lsof,
    Du,
    // Administrator commands where there are no Authorization Services.
    Pkexec,
    Sudo,
    Askpass,
    // Also the service script's choices, in its own platform block.
    Diskutil,
    Scutil,
    Ioreg,
    Pmset,
    Osascript,
};

namespace PlatformTools {

QString path(Tool tool);

} // namespace PlatformTools
