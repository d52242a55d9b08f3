#pragma once

#include <QString>

// What the desktop session lets the application do. A Wayland compositor keeps key grabs,
// clipboard changes of other programs and the pointer outside our windows to itself; through
// XWayland they work as under X11. So where the session has both, the application runs through
// XWayland unless the user named a platform (QT_QPA_PLATFORM).
namespace DesktopSession
{

// Before the application object exists: QT_QPA_PLATFORM=xcb for a Wayland session that has an
// X server too and no platform chosen. Returns whether it chose XWayland.
bool choosePlatform();
// After the choice has been taken up: our children see the environment as it was.
void restoreEnvironment();

// Once the application object exists: running as a native Wayland client.
bool isNativeWayland();

// The sentences the settings show where a feature can't work on this desktop; empty where it can.
QString hotKeysUnavailableText();
QString clipboardUnavailableText();
QString edgeCurtainUnavailableText();

} // namespace DesktopSession
