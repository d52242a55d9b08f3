#pragma once

class QWidget;

// Window manager hints Qt has no interface for.
namespace WindowHints
{

// Asks the window manager to show `window` on every virtual desktop. Call before each show:
// a window whose native window is re-created loses the hint. Nothing on platforms other than X11.
void showOnAllDesktops(QWidget *window);

} // namespace WindowHints
