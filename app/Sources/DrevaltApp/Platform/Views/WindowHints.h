#pragma once

class QWidget;

// Window manager hints Qt has no interface for.
namespace WindowHints
{

// Asks the window manager to show `window` on every virtual desktop. Call before each show:
// a window whose native window is re-created loses the hint. Nothing on platforms other than X11.
void showOnAllDesktops(QWidget *window);

// Gives `window` a taskbar entry or takes it away (the EWMH skip-taskbar state), without
// touching its window type: changing the type re-creates a shown native window, which leaves
// it unpainted on screen and takes a docked tray icon out of its tray. On a shown window the
// window manager is asked; on one not yet shown the state is set for its next show. Nothing
// for a window without a native window yet, nor on platforms other than X11.
void setSkipsTaskbar(QWidget *window, bool skip);

// Whether a compositing manager runs on the application's screen (an owner of the
// _NET_WM_CM_S<screen> selection), so translucent windows show what lies behind them.
// False without an X display.
bool compositingActive();

} // namespace WindowHints
