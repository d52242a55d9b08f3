#pragma once

#include <QRect>
#include <QStringList>
#include <QtGlobal>

class QWidget;

// What the X server itself holds for the test display, read over a connection of the test's
// own: window geometry and map state, window manager hints and the pixels on screen. A
// widget's own grab() paints it afresh, so it cannot tell what the user sees; these can.
namespace XServerFacts
{

struct WindowState {
    bool exists = false;
    // Mapped, with every ancestor mapped: the user can see it (unless it is covered).
    bool viewable = false;
    // Where it is on the root window, in pixels.
    QRect geometry;
    // Its parent is not the root: a tray or another client embedded it.
    bool embedded = false;
};

WindowState windowState(quint32 window);
// The window that has the keyboard focus (0 for none, 1 for the pointer root).
quint32 inputFocus();
// Whether `window` (or the frame a window manager put around it) is the uppermost viewable
// window at `point` of the root window: nothing else covers it there.
bool uppermostAt(quint32 window, const QPoint &point);
// Whether the window (or its frame) lies wholly over another viewable window lower in the stack.
bool whollyOverAnother(quint32 window);
// Whether the window is uppermost at its centre or near one of its corners: shown to the user,
// even with a sheet of its own over its middle.
bool showsOnTop(quint32 window);
// Whether the user sees the top-level window of `widget` painted: mapped, shown on top as
// above, and its place on the root window not mostly pure black.
bool shownPainted(QWidget *widget);
// The atoms of its _NET_WM_STATE property, by name.
QStringList netWmState(quint32 window);
// The share (0 to 1) of the pixels of `area` in the root window's image (RootWindowPixels) that
// are pure black.
double blackShare(const QRect &area);
// The share (0 to 1) of sampled pixels where the root window shows `widget` as it paints itself
// now: low when the screen still holds an older picture of it, or another window covers it.
double sameAsPainted(QWidget *widget);

} // namespace XServerFacts
