/*
 * Judges whether a window is really painted by looking at the screen's pixels rather than at what
 * the toolkit reports. The xwd program dumps the root window, the dump is decoded into an image,
 * and the brightness of the window's rectangle is measured in it. Window state and stacking come
 * from XServerFacts and are checked before the capture, since the pixels alone cannot tell whose
 * window they belong to. Failures travel up as a null image or false, with the reason in the
 * optional `why`.
 */
#include "Support/RootWindowPixels.h"

#include <algorithm>
#include <bit>

#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRootWindowDumpMs = 20000;
// A painted window of ours is light; a few dark pixels are text and borders.
constexpr double kRootWindowMostlyBlack = 0.5;

// The fields of an XWD file's header, each a big-endian 32-bit word, in file order.
enum XwdField {
    kHeaderSize,
    kFileVersion,
    kPixmapFormat,
    kPixmapDepth,
    kPixmapWidth,
    kPixmapHeight,
    kXOffset,
    kByteOrder,
    kBitmapUnit,
    kBitmapBitOrder,
    kBitmapPad,
    kBitsPerPixel,
    kBytesPerLine,
    kVisualClass,
    kRedMask,
    kGreenMask,
    kBlueMask,
    kBitsPerRgb,
    kColormapEntries,
    kColourCount,
    // Counts the whole fixed header, including trailing words that have no name here: 25 words, or
    // 100 bytes.
    kXwdFieldCount = 25,
};
constexpr quint32 kXwdVersion = 7;
constexpr quint32 kZPixmap = 2;
constexpr int kXwdColourBytes = 12;

// The colour of one channel given its mask, scaled to 8 bits.
int xwdChannel(quint32 pixel, quint32 mask)
{
    // A zero mask has no lowest set bit to shift to and would lead to a division by zero below.
    if (mask == 0)
        return 0;
    // A ten-bit mask 0x3FF00000 gives shift 20 and top 1023, so a channel value of 512 becomes 512
    // * 255 / 1023 = 127. An eight-bit channel comes out unchanged.
    const int shift = std::countr_zero(mask);
    const quint32 top = mask >> shift;
    return int(((pixel & mask) >> shift) * 255 / top);
}

QImage decodeXwd(const QByteArray &dump, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QImage();
    };
    // Must precede any use of field(), which reads the header without checking bounds.
    if (dump.size() < kXwdFieldCount * 4)
        return fail(u"xwd wrote %1 bytes"_s.arg(dump.size()));
    const auto field = [&dump](int index) { return qFromBigEndian<quint32>(dump.constData() + index * 4); };
    if (field(kFileVersion) != kXwdVersion || field(kPixmapFormat) != kZPixmap)
        return fail(u"not a ZPixmap dump of version 7"_s);
    const int width = int(field(kPixmapWidth));
    const int height = int(field(kPixmapHeight));
    const int bitsPerPixel = int(field(kBitsPerPixel));
    // Held in 64 bits so that multiplying by the height below does not overflow an int.
    const qint64 bytesPerLine = field(kBytesPerLine);
    if (bitsPerPixel != 32 && bitsPerPixel != 24)
        return fail(u"%1 bits a pixel"_s.arg(bitsPerPixel));
    // Pixels follow the header, whose stated size may exceed the fixed part, and the colour table.
    // A 112-byte header with 256 colours puts them at 112 + 256 * 12 = 3184.
    const qint64 start = qint64(field(kHeaderSize)) + qint64(field(kColourCount)) * kXwdColourBytes;
    if (width <= 0 || height <= 0 || start + bytesPerLine * height > dump.size())
        return fail(u"a truncated dump of %1x%2"_s.arg(width).arg(height));
    // The header is always read as big-endian, but the pixels have their own byte order, given by
    // this field.
    const bool mostSignificantFirst = field(kByteOrder) == 1;
    const quint32 red = field(kRedMask);
    const quint32 green = field(kGreenMask);
    const quint32 blue = field(kBlueMask);
    const int bytes = bitsPerPixel / 8;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Rows are found by the dump's own stride, since they may carry padding after the last
        // pixel.
        const auto *line = reinterpret_cast<const uchar *>(dump.constData() + start + bytesPerLine * y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uchar *at = line + x * bytes;
            quint32 pixel = 0;
            // With the least significant byte first, 33 22 11 00 (hex) becomes 0x00112233. With
            // the most significant first, three bytes are shifted by 16, 8 and 0.
            for (int i = 0; i < bytes; ++i)
                pixel |= quint32(at[i]) << (mostSignificantFirst ? 8 * (bytes - 1 - i) : 8 * i);
            out[x] = qRgb(xwdChannel(pixel, red), xwdChannel(pixel, green), xwdChannel(pixel, blue));
        }
    }
    return image;
}

// Runs the checks in order and reports the first that fails; `why` is left untouched on success.
bool shownPaintedAt(quint32 window, bool overAnother, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const XServerFacts::WindowState state = XServerFacts::windowState(window);
    if (!state.viewable)
        return fail(u"not viewable"_s);
    // Needed before looking at pixels, as the root capture would show the covering window's
    // content in this rectangle.
    if (!XServerFacts::showsOnTop(window))
        return fail(u"covered by another window"_s);
    if (overAnother && !XServerFacts::whollyOverAnother(window))
        return fail(u"not wholly over another window"_s);
    QString failure;
    const QImage root = RootWindowPixels::capture(&failure);
    if (root.isNull())
        return fail(failure);
    const RootWindowPixels::Brightness shown = RootWindowPixels::brightness(root, state.geometry);
    // Half or more pure black pixels means unpainted: a 400x300 window has 120000 pixels and fails
    // from 60000 black ones.
    if (shown.maximum == 0 || shown.blackShare >= kRootWindowMostlyBlack)
        return fail(u"black at %1,%2 %3x%4 on the root window: mean %5, maximum %6, %7% pure black"_s
                        .arg(state.geometry.x())
                        .arg(state.geometry.y())
                        .arg(state.geometry.width())
                        .arg(state.geometry.height())
                        .arg(shown.mean, 0, 'f', 1)
                        .arg(shown.maximum)
                        .arg(shown.blackShare * 100, 0, 'f', 0));
    return true;
}

} // namespace

namespace RootWindowPixels
{

QImage capture(QString *why)
{
    const QString xwd = QStandardPaths::findExecutable(u"xwd"_s);
    if (xwd.isEmpty()) {
        if (why)
            *why = u"xwd is not installed"_s;
        return {};
    }
    QProcess dump;
    // The dump arrives on standard output, so error text is kept out of it and passed on to the
    // test's own error stream.
    dump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dump.start(xwd, { u"-root"_s, u"-silent"_s });
    if (!dump.waitForFinished(kRootWindowDumpMs) || dump.exitStatus() != QProcess::NormalExit
        || dump.exitCode() != 0) {
        // After a timeout the program is still running; it is killed and waited for before the
        // QProcess goes away.
        dump.kill();
        dump.waitForFinished();
        if (why)
            *why = u"xwd -root failed"_s;
        return {};
    }
    return decodeXwd(dump.readAllStandardOutput(), why);
}

// Pixels of 0, 0, 100 and 200 give a mean of 75, a maximum of 200 and a black share of 0.5.
Brightness brightness(const QImage &image, const QRect &area)
{
    Brightness result;
    // Clipped because a window may reach past the screen; the parts outside do not count. An empty
    // result returns early, which also avoids dividing by zero.
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return result;
    qint64 total = 0;
    qint64 black = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // bounds.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = line[x];
            // The strongest channel decides, so a dark blue of (0, 0, 40) counts as 40 and not as
            // black.
            const int bright = std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
            total += bright;
            black += bright == 0;
            result.maximum = std::max(result.maximum, bright);
        }
    }
    const qint64 count = qint64(inside.width()) * inside.height();
    result.mean = double(total) / double(count);
    result.blackShare = double(black) / double(count);
    return result;
}

bool shownPainted(quint32 window, QString *why)
{
    return shownPaintedAt(window, false, why);
}

bool shownPaintedOverAnother(quint32 window, QString *why)
{
    return shownPaintedAt(window, true, why);
}

} // namespace RootWindowPixels
