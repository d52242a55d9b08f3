/*
 * Edits pictures by turning them into a flat, row-by-row array of 32-bit ARGB pixels, building a
 * changed copy and rendering that back. The colour, rotate, flip and crop functions each pass a
 * lambda to transformedPicture, which handles both conversions. If any stage yields nothing, the
 * caller gets the input picture back, so a failed edit looks the same as one that changed nothing.
 */
#include "JunkCurtain/ImageOperations.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

// Runs `operation` on the converted pixels and renders its result, or gives the input.
Picture transformedPicture(const Picture &picture, const std::function<std::optional<PixelImage>(const PixelImage &)> &operation)
{
    const std::optional<PixelImage> source = pixelImageOf(picture);
    if (!source)
        return picture;
    const std::optional<PixelImage> result = operation(*source);
    if (!result)
        return picture;
    return renderPixelImage(*result).value_or(picture);
}

quint8 colourChannelByte(double value)
{
    // Clamping comes before the narrowing cast, which would otherwise wrap: 1.1 would become 281
    // and then 25.
    return quint8(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

std::optional<PixelImage> pixelImageOf(const Picture &picture, qint64 maxPixels)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;
    Picture source = picture;
    // Multiplied as doubles, since the product of two large int sides could overflow.
    const double count = double(picture.width()) * double(picture.height());
    if (maxPixels > 0 && count > double(maxPixels)) {
        // The square root shares the reduction between both sides: 4000 by 3000 under a limit of 3
        // million gives 0.5, so the longer side asked for is 2000. A limit of 0 or less means no
        // scaling.
        const double scale = std::sqrt(double(maxPixels) / count);
        source = picture.scaledToFit(std::floor(std::max(picture.width(), picture.height()) * scale));
    }
    PixelImage image { source.width(), source.height(), source.pixels() };
    // The pixel loops below index without bounds checks, so they rely on exactly width times
    // height entries.
    if (image.argb.size() != std::size_t(image.width) * std::size_t(image.height))
        return std::nullopt;
    return image;
}

std::optional<Picture> renderPixelImage(const PixelImage &image)
{
    if (image.width <= 0 || image.height <= 0 || image.argb.size() != std::size_t(image.width) * std::size_t(image.height))
        return std::nullopt;
    Picture picture = Picture::fromPixels(image.width, image.height, image.argb);
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

Picture applyColorControls(const Picture &picture, double brightness, double contrast, double saturation)
{
    // Neutral settings skip the round trip through pixels altogether.
    if (brightness == 0 && contrast == 1 && saturation == 1)
        return picture;
    return transformedPicture(picture, [&](const PixelImage &source) -> std::optional<PixelImage> {
        PixelImage out = source;
        for (quint32 &pixel : out.argb) {
            const double channels[3] = { ((pixel >> 16) & 0xff) / 255.0, ((pixel >> 8) & 0xff) / 255.0, (pixel & 0xff) / 255.0 };
            // The weights add up to 1, so a grey pixel's luma equals its channels and saturation
            // leaves it alone.
            const double luma = 0.2125 * channels[0] + 0.7154 * channels[1] + 0.0721 * channels[2];
            // Keeps alpha and clears the colour bits, so that each channel can be OR-ed in.
            quint32 adjusted = pixel & 0xff000000u;
            for (int c = 0; c < 3; ++c) {
                // The order matters: saturation, brightness, then contrast around 0.5, with no
                // clamping in between. For a value of 0.5, brightness 0.25 and contrast 1.5 give
                // 0.75, then 0.875, so 223; contrast first would end at 0.75.
                double value = luma + (channels[c] - luma) * saturation;
                value += brightness;
                value = (value - 0.5) * contrast + 0.5;
                adjusted |= quint32(colourChannelByte(value)) << (16 - 8 * c);
            }
            pixel = adjusted;
        }
        return out;
    });
}

Picture rotatedImage(const Picture &picture, bool clockwise)
{
    return transformedPicture(picture, [&](const PixelImage &source) -> std::optional<PixelImage> {
        const int w = source.width;
        const int h = source.height;
        // Width and height trade places, which is why the writes below use h as the row length.
        PixelImage out { h, w, std::vector<quint32>(source.argb.size()) };
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Clockwise, the left column becomes the top row; counter-clockwise the right one.
                const int nx = clockwise ? h - 1 - y : y;
                // In a picture 3 wide and 2 high turned clockwise, the bottom-left pixel (0, 1)
                // lands at (0, 0) and the top-left one at (1, 0).
                const int ny = clockwise ? x : w - 1 - x;
                out.argb[std::size_t(ny) * h + nx] = source.argb[std::size_t(y) * w + x];
            }
        }
        return out;
    });
}

Picture flippedImage(const Picture &picture, bool horizontal)
{
    return transformedPicture(picture, [&](const PixelImage &source) -> std::optional<PixelImage> {
        const int w = source.width;
        const int h = source.height;
        PixelImage out { w, h, std::vector<quint32>(source.argb.size()) };
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Each target pixel reads its mirrored source: in a row 3 wide, x = 0 reads 2, and
                // the middle column reads itself.
                const int sx = horizontal ? w - 1 - x : x;
                const int sy = horizontal ? y : h - 1 - y;
                out.argb[std::size_t(y) * w + x] = source.argb[std::size_t(sy) * w + sx];
            }
        }
        return out;
    });
}

Picture croppedImage(const Picture &picture, const QRectF &unit)
{
    return transformedPicture(picture, [&](const PixelImage &source) -> std::optional<PixelImage> {
        // lround has no defined result for NaN or infinity, so such a crop gives the picture back
        // unchanged.
        if (!std::isfinite(unit.x()) || !std::isfinite(unit.y()) || !std::isfinite(unit.width())
            || !std::isfinite(unit.height()))
            return std::nullopt;
        const auto edge = [](double fraction, int length) {
            return int(std::clamp(std::lround(fraction * length), 0L, long(length)));
        };
        const int left = edge(unit.left(), source.width);
        // Rounds the far edge itself rather than the width, so neighbouring crops meet without gap
        // or overlap. On a length of 10, a start of 0.25 and width of 0.5 give edges 3 and 8.
        const int right = edge(unit.left() + unit.width(), source.width);
        const int top = edge(unit.top(), source.height);
        const int bottom = edge(unit.top() + unit.height(), source.height);
        // A crop that rounds to no pixels, or lies wholly outside the picture, is refused; one
        // partly outside is trimmed by the clamping.
        if (right <= left || bottom <= top)
            return std::nullopt;
        PixelImage out { right - left, bottom - top, {} };
        out.argb.reserve(std::size_t(out.width) * std::size_t(out.height));
        for (int y = top; y < bottom; ++y) {
            // Rows lie end to end, so each one is copied as a single run that stops before
            // `right`.
            const auto row = source.argb.begin() + std::ptrdiff_t(y) * source.width;
            out.argb.insert(out.argb.end(), row + left, row + right);
        }
        return out;
    });
}
