#pragma once

#include <optional>
#include <vector>

#include <QRectF>
#include <QtGlobal>

#include "Platform/Picture.h"

// The image editor's picture operations: colour controls, quarter turns, mirroring and
// cropping to a unit rectangle (origin top-left). Each works on a copy of the pixels and
// renders a new picture whose points are its pixels; each gives back its input when it
// cannot do its work. Any thread; no state.

// Straight (not premultiplied) 0xAARRGGBB pixels, row by row from the top-left.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<quint32> argb;
};

// Pictures larger than this are scaled down to it before filtering, so a hostile or huge
// picture costs a bounded amount of memory; a 12-megapixel photo is well inside.
inline constexpr qint64 kMaxFilterPixels = 36'000'000;

// The picture's pixels, scaled down first when it has more than `maxPixels`; none for a
// null picture.
std::optional<PixelImage> pixelImageOf(const Picture &picture, qint64 maxPixels = kMaxFilterPixels);
// The picture on those pixels; none when the size is empty or does not match the pixels.
std::optional<Picture> renderPixelImage(const PixelImage &image);

// Brightness adds, contrast scales about mid-grey and saturation mixes with the Rec. 709
// luma, in that order, on straight colour; alpha stays. (0, 1, 1) gives the input itself.
Picture applyColorControls(const Picture &picture, double brightness, double contrast, double saturation);
// A quarter turn: clockwise is "Rotate right".
Picture rotatedImage(const Picture &picture, bool clockwise);
// horizontal swaps left and right; otherwise top and bottom swap.
Picture flippedImage(const Picture &picture, bool horizontal);
// The part inside `unit` (fractions of the width and height, origin top-left), its edges
// rounded to whole pixels; the input when that leaves no pixel.
Picture croppedImage(const Picture &picture, const QRectF &unit);
