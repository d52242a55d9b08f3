#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

class QImage;

// A still picture as the core handles it: decoded from file bytes, encoded as PNG, scaled
// down smoothly and compared by its pixels. The image itself stays behind this type, so core
// headers need no Qt Gui. Sizes are in pixels; a point is one pixel here. Any thread may
// use it; copies share the pixels.
class Picture
{
public:
    // A null picture: no pixels, encodes to nothing.
    Picture();
    ~Picture();
    Picture(const Picture &);
    Picture &operator=(const Picture &);

    // Nothing when the bytes are no picture any codec reads.
    static std::optional<Picture> decode(const QByteArray &bytes);
    static std::optional<Picture> load(const QString &path);
    // A picture of one colour (0xAARRGGBB), for callers that draw no pixels of their own.
    static Picture filled(int width, int height, quint32 argb);
    // A picture of `width` × `height` from straight (not premultiplied) 0xAARRGGBB pixels, row
    // by row from the top-left; null when the count does not match the size.
    static Picture fromPixels(int width, int height, const std::vector<quint32> &argb);

    bool isNull() const;
    int width() const;
    int height() const;

    // PNG bytes; empty when the picture is null or the encoder fails.
    QByteArray pngData() const;
    // The pixels in fromPixels()'s layout; empty for a null picture.
    std::vector<quint32> pixels() const;
    // Whether both are the very same pixels, not merely equal ones.
    bool isSameImage(const Picture &other) const;

    // The picture scaled smoothly so that its longer side is `longestSide`, when it is
    // larger than that; otherwise the picture itself (pictures are never enlarged).
    Picture scaledToFit(double longestSide) const;

    // SHA-256 over the size and the pixels in one fixed format: equal for pictures that look
    // the same pixel for pixel, whatever file format they came from.
    QByteArray pixelDigest() const;

private:
    explicit Picture(const QImage &image);

    std::shared_ptr<const QImage> m_image;
};
