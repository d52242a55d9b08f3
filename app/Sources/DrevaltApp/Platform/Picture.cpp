/*
 * Holds an immutable QImage through a shared pointer, so copying a Picture copies only the
 * pointer. Factories build an image and wrap it, and scaling returns a new Picture or the same
 * one. Functions that expose or hash pixels first convert to ARGB32, so the stored format does not
 * affect their layout.
 */
#include "Platform/Picture.h"

#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(const Picture &) = default;
Picture &Picture::operator=(const Picture &) = default;

// A null image is stored as a null pointer, so the other methods need to test only the pointer.
Picture::Picture(const QImage &image)
    : m_image(image.isNull() ? nullptr : std::make_shared<const QImage>(image))
{
}

std::optional<Picture> Picture::decode(const QByteArray &bytes)
{
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull())
        return std::nullopt;
    return Picture(image);
}

std::optional<Picture> Picture::load(const QString &path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return Picture(image);
}

Picture Picture::filled(int width, int height, quint32 argb)
{
    if (width <= 0 || height <= 0)
        return Picture();
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return Picture(image);
}

Picture Picture::fromPixels(int width, int height, const std::vector<quint32> &argb)
{
    // The sides are checked for sign before the cast to size_t, where a negative would turn huge.
    // The product is taken in size_t because it could overflow an int.
    if (width <= 0 || height <= 0 || argb.size() != std::size_t(width) * std::size_t(height))
        return Picture();
    QImage image(width, height, QImage::Format_ARGB32);
    // QImage comes back null when its memory cannot be allocated, and scanLine would then give
    // nothing to copy into.
    if (image.isNull())
        return Picture();
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), argb.data() + std::size_t(y) * width, std::size_t(width) * 4);
    return Picture(image);
}

std::vector<quint32> Picture::pixels() const
{
    if (!m_image)
        return {};
    // Also turns premultiplied pixels into straight ones, as fromPixels expects.
    const QImage straight = m_image->convertToFormat(QImage::Format_ARGB32);
    const int w = straight.width();
    std::vector<quint32> argb(std::size_t(w) * std::size_t(straight.height()));
    for (int y = 0; y < straight.height(); ++y)
        std::memcpy(argb.data() + std::size_t(y) * w, straight.constScanLine(y), std::size_t(w) * 4);
    return argb;
}

bool Picture::isSameImage(const Picture &other) const
{
    // Compares pointers: two pictures decoded from the same bytes differ, and a null picture is
    // not the same as another null one.
    return m_image && m_image == other.m_image;
}

bool Picture::isNull() const
{
    return !m_image;
}

int Picture::width() const
{
    return m_image ? m_image->width() : 0;
}

int Picture::height() const
{
    return m_image ? m_image->height() : 0;
}

QByteArray Picture::pngData() const
{
    if (!m_image)
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !m_image->save(&buffer, "PNG"))
        return {};
    return bytes;
}

Picture Picture::scaledToFit(double longestSide) const
{
    if (!m_image)
        return *this;
    const int w = m_image->width();
    const int h = m_image->height();
    // Written as a negated comparison so that NaN is turned away along with zero and negatives.
    if (w <= 0 || h <= 0 || !(longestSide > 0))
        return *this;
    const double scale = longestSide / double(std::max(w, h));
    if (!(scale < 1))
        return *this;
    // 4000 × 1000 fitted to 500 has scale 0.125 and gives 500 × 125. For 3000 × 2 the height would
    // round from 0.33 to 0, so each side is kept at 1 or more.
    const int scaledWidth = std::max(1, int(std::lround(w * scale)));
    const int scaledHeight = std::max(1, int(std::lround(h * scale)));
    // A 1-bit or indexed picture scaled as it is keeps its few colours: the smoothed edges and
    // fine patterns come out dithered. In full colour first, they come out as smooth greys.
    const QImage source = m_image->depth() <= 8 ? m_image->convertToFormat(QImage::Format_ARGB32) : *m_image;
    return Picture(source.scaled(scaledWidth, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QByteArray Picture::pixelDigest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Null pictures share one digest, the hash of no input.
    if (!m_image)
        return hash.result();
    const QImage pixels = m_image->convertToFormat(QImage::Format_ARGB32);
    // The size goes in first, so a 2 × 3 and a 3 × 2 picture of one colour get different digests.
    const qint32 size[2] = { pixels.width(), pixels.height() };
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(size), sizeof(size)));
    // Only the pixel bytes of each row are hashed, four per pixel.
    const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(pixels.constScanLine(y)), rowBytes));
    return hash.result();
}
