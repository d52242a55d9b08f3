#pragma once

#include <QString>
#include <QStringList>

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
    Rm,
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

// The system places a usable GNU rsync may live, in the order to try them (the bundle's
// own comes before these). On Linux that includes the distribution's /usr/bin/rsync.
QStringList rsyncCandidates();

} // namespace PlatformTools
