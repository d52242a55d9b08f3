#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

// The screen as a screenshot tool reads it from the X server: the root window's image as
// `xwd -root` dumps it, run as its own process on the current DISPLAY. A widget's grab() or
// an image of the window itself can read painted while the root window's image shows black
// there, so these checks never look at the window's own pixels.
namespace RootWindowPixels
{

// The root window's image; null, with the reason, when xwd is missing or fails.
QImage capture(QString *why = nullptr);

struct Brightness {
    // Of the brightest channel of each pixel, 0 to 255.
    double mean = 0.0;
    int maximum = 0;
    // The share (0 to 1) of pixels that are pure black.
    double blackShare = 1.0;
};
// Of `area` of `image` (clipped to it); all zero with blackShare 1 for an empty area.
Brightness brightness(const QImage &image, const QRect &area);

// Whether the top-level X window `window` (a client window; its window manager frame counts
// as itself) shows painted on the screen: viewable, uppermost near its middle, and its place on
// the root window's image not mostly pure black. Otherwise false with what was wrong.
bool shownPainted(quint32 window, QString *why = nullptr);

// As shownPainted(), and the window lies wholly over another viewable window lower in the
// stack (the case where a black window goes unnoticed against a black desktop).
bool shownPaintedOverAnother(quint32 window, QString *why = nullptr);

} // namespace RootWindowPixels
