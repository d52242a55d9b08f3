#pragma once

#include <functional>

class QWidget;

// Gives back what a window kept after it closes holds only to be on screen. A close destroys the
// platform window but keeps the window object and its backing store (on X11 a shared-memory image
// the size of the window). Once such a window has stayed hidden for a moment, both go; the next
// show makes them anew at the same place, size and state, and the widgets, with all the user put
// in them, stay as they were. Then the heap the allocator can return goes back to the system.
// Windows deleted on close, popups, tooltips and minimized windows are left alone; a window
// with a dialog of its own still shown is released once the dialog has gone.
namespace HiddenWindowRelease
{

// Watches every window of the application from now on, and has worker threads share a few
// allocator arenas; once is enough.
void install();

// Whether hidden windows are released (on after install); off keeps them whole, as a
// comparison with what they held.
void setEnabled(bool enabled);

// Runs `release` each time the window holding `widget` is released while hidden, before its
// native window goes: for what the widget shows that it makes anew on its next show (a
// document, a model). Ends with the widget. Nothing runs while release is off or before
// install().
void whenReleased(QWidget *widget, std::function<void()> release);

} // namespace HiddenWindowRelease
