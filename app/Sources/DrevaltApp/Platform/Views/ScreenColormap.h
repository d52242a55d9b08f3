#pragma once

class QWindow;

// Puts the application's X windows in the default visual on the screen's default colormap.
// Qt gives every window a colormap of its own, even in the root's visual; screen readers that
// take the root window's image group by visual and colormap (xwd -root and kin) and read such a
// group from its lowest window, whose parts under our other windows are undefined, so a window
// wholly over another of ours came out black (or as the window below under a compositor).
namespace ScreenColormap
{

// Watches every window the application creates, from now on, and gives it the default
// colormap when its visual is the root's. Nothing without an X display; once is enough.
void install();

// Gives `window`'s native window the default colormap when its visual is the root's.
void apply(QWindow *window);

} // namespace ScreenColormap
