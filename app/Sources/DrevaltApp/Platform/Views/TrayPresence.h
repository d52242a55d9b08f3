#pragma once

#include <functional>

// Whether the desktop shows tray icons, and of which kind: a StatusNotifierItem host on the
// session bus (KDE, GNOME with its extension, most panels) or an X11 system tray holding its
// selection. Asked without creating a tray icon: Qt settles on the kind when the first icon is
// made, for the rest of the process.
namespace TrayPresence
{

enum class Kind { None, Embedded, Notifier };

// What the desktop has now.
Kind probe();
// A probe of the caller's own in place of the desktop's; an empty one restores it.
void setProbe(std::function<Kind()> probe);
// The probe in force.
Kind current();

} // namespace TrayPresence
