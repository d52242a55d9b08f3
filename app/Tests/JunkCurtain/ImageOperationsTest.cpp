/*
 * Checks the picture operations in two ways: turns, flips and crops against the output of
 * ImageMagick's convert program, and colour controls, odd input and scaling against values worked
 * out by hand. The shared source is a small picture with distinct pixels, which goes both through
 * the operation under test and through a PNG file to convert. The two results are then compared by
 * size and pixel by pixel. Other tests look at identity instead, expecting the input picture
 * itself back when there is nothing to do.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "JunkCurtain/ImageOperations.h"

using namespace Qt::StringLiterals;

namespace
{

// Every pixel different, alpha included, so a misplaced pixel shows.
Picture distinctPixels(int width, int height)
{
    // Rows run top to bottom, packed as alpha, red, green, blue. Keep to 13 columns and 9 rows: at
    // x = 13 red reaches 261 and at y = 9 green reaches 272, which spill into the next channel.
    // Pixel (3, 2) is alpha 246, red 61, green 62, blue 17.
    std::vector<quint32> argb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            argb.push_back(quint32(0xff - 3 * x) << 24 | quint32(20 * x + 1) << 16 | quint32(30 * y + 2) << 8 | quint32(x + 7 * y));
    }
    return Picture::fromPixels(width, height, argb);
}

// ImageMagick's answer for `arguments` on `picture`, read back as a picture.
std::optional<Picture> imageMagick(const Picture &picture, const QStringList &arguments)
{
    // The directory and its files are deleted on return, including after a failure.
    QTemporaryDir dir;
    const QString in = dir.filePath(u"in.png"_s);
    const QString out = dir.filePath(u"out.png"_s);
    QFile file(in);
    // A count of 0 is refused as well as -1, so an empty encoding never reaches convert.
    if (!file.open(QIODevice::WriteOnly) || file.write(picture.pngData()) <= 0)
        return std::nullopt;
    // Closing flushes the buffered bytes; otherwise convert could read a truncated file.
    file.close();
    QProcess convert;
    // Lets convert's own error messages appear in the test output.
    convert.setProcessChannelMode(QProcess::ForwardedChannels);
    // PNG32 keeps the alpha channel and the colours exactly as they were.
    convert.start(u"convert"_s, QStringList { in } + arguments + QStringList { u"PNG32:"_s + out });
    // The wait is in milliseconds and also fails if the program could not start. The exit code
    // means something only after a normal exit, hence the order.
    if (!convert.waitForFinished(60000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0)
        return std::nullopt;
    return Picture::load(out);
}

quint32 channel(quint32 pixel, int shift)
{
    // The shift is 24 for alpha, 16 for red, 8 for green and 0 for blue.
    return (pixel >> shift) & 0xff;
}

TEST(ImageOperationsTest, TurnsMirrorsAndCropsEqualImageMagick)
{
    // Without convert on the search path the test fails at once instead of skipping the
    // comparison.
    ASSERT_FALSE(QStandardPaths::findExecutable(u"convert"_s).isEmpty());
    struct Case {
        const char *name;
        QStringList arguments;
        std::function<Picture(const Picture &)> operation;
    };
    // Crop rectangles are fractions of the picture. For the 10 by 6 source the inner box starts at
    // 0.2 × 10 = 2 and 6 / 3 = 2 and measures 6 by 3. After a turn the picture is 6 by 10, so its
    // lower right quarter is 3x5+3+5. The +repage drops the canvas offset that a crop leaves
    // behind.
    const Case cases[] = {
        { "rotate right", { u"-rotate"_s, u"90"_s }, [](const Picture &p) { return rotatedImage(p, true); } },
        { "rotate left", { u"-rotate"_s, u"-90"_s }, [](const Picture &p) { return rotatedImage(p, false); } },
        { "flip horizontal", { u"-flop"_s }, [](const Picture &p) { return flippedImage(p, true); } },
        { "flip vertical", { u"-flip"_s }, [](const Picture &p) { return flippedImage(p, false); } },
        { "whole", { u"-crop"_s, u"10x6+0+0"_s, u"+repage"_s },
            [](const Picture &p) { return croppedImage(p, QRectF(0, 0, 1, 1)); } },
        { "upper half", { u"-crop"_s, u"10x3+0+0"_s, u"+repage"_s },
            [](const Picture &p) { return croppedImage(p, QRectF(0, 0, 1, 0.5)); } },
        { "inner box", { u"-crop"_s, u"6x3+2+2"_s, u"+repage"_s },
            [](const Picture &p) { return croppedImage(p, QRectF(0.2, 1.0 / 3, 0.6, 0.5)); } },
        { "turn then crop", { u"-rotate"_s, u"90"_s, u"-crop"_s, u"3x5+3+5"_s, u"+repage"_s },
            [](const Picture &p) { return croppedImage(rotatedImage(p, true), QRectF(0.5, 0.5, 0.5, 0.5)); } },
    };
    // Unequal sides make a mix-up of width and height visible.
    const Picture source = distinctPixels(10, 6);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Picture> expected = imageMagick(source, c.arguments);
        ASSERT_TRUE(expected);
        const Picture ours = c.operation(source);
        // This is about identity, not content: the "whole" crop has the same pixels as the source
        // but must still be a new picture.
        EXPECT_FALSE(ours.isSameImage(source));
        // Sizes need their own check, because 10 by 6 and 6 by 10 give pixel lists of equal
        // length.
        EXPECT_EQ(ours.width(), expected->width());
        EXPECT_EQ(ours.height(), expected->height());
        EXPECT_EQ(ours.pixels(), expected->pixels());
    }
}

TEST(ImageOperationsTest, TurnsSwapTheSidesAndFourTurnsComeBack)
{
    const Picture source = distinctPixels(7, 3);
    for (const bool clockwise : { true, false }) {
        Picture turned = source;
        for (int turn = 1; turn <= 4; ++turn) {
            turned = rotatedImage(turned, clockwise);
            // Odd turns give 3 by 7, even turns 7 by 3.
            EXPECT_EQ(turned.width(), turn % 2 ? 3 : 7);
            EXPECT_EQ(turned.height(), turn % 2 ? 7 : 3);
        }
        EXPECT_EQ(turned.pixels(), source.pixels());
    }
    EXPECT_EQ(rotatedImage(rotatedImage(source, true), false).pixels(), source.pixels());
}

TEST(ImageOperationsTest, ColourControlsFollowTheFilterOnStraightColour)
{
    struct Case {
        const char *name;
        quint32 pixel;
        double brightness, contrast, saturation;
        quint32 red, green, blue;
    };
    // Saturation mixes with the luma (0.2125, 0.7154, 0.0721), then brightness adds, then
    // contrast scales about 0.5; alpha is never touched.
    const Case cases[] = {
        { "grey red", 0xffff0000u, 0, 1, 0, 54, 54, 54 },
        { "grey green", 0x8000ff00u, 0, 1, 0, 182, 182, 182 },
        { "brighter", 0xff404040u, 0.25, 1, 1, 128, 128, 128 },
        { "darker clamps at black", 0xff202020u, -0.5, 1, 1, 0, 0, 0 },
        { "more contrast", 0xffc04000u, 0, 1.5, 1, 224, 32, 0 },
        { "less contrast", 0xffff0000u, 0, 0.5, 1, 191, 64, 64 },
        { "oversaturated clamps", 0xffff8000u, 0, 1, 2, 255, 110, 0 },
        { "transparent keeps alpha", 0x00ff0000u, 0, 1, 0, 54, 54, 54 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture in = Picture::fromPixels(1, 1, { c.pixel });
        // For "more contrast", red 192 is 0.753, and (0.753 - 0.5) × 1.5 + 0.5 = 0.879, or 224.
        // Blue 0 would land at -0.25 and is clamped to 0.
        const Picture out = applyColorControls(in, c.brightness, c.contrast, c.saturation);
        ASSERT_EQ(out.pixels().size(), 1u);
        const quint32 p = out.pixels()[0];
        // Alpha must match exactly, while the colours may be one step off through rounding. The
        // fully transparent case also shows that colour is not lost by multiplying it with alpha.
        EXPECT_EQ(channel(p, 24), channel(c.pixel, 24));
        EXPECT_NEAR(double(channel(p, 16)), double(c.red), 1.0);
        EXPECT_NEAR(double(channel(p, 8)), double(c.green), 1.0);
        EXPECT_NEAR(double(channel(p, 0)), double(c.blue), 1.0);
    }
}

TEST(ImageOperationsTest, SaturationZeroGivesGreyEverywhere)
{
    // Brightness and contrast treat the three channels alike, so a grey pixel stays grey under
    // them.
    const Picture grey = applyColorControls(distinctPixels(9, 9), 0.1, 1.2, 0);
    // Guards the loop, which would pass without checking anything on an empty picture.
    ASSERT_EQ(grey.width(), 9);
    for (const quint32 p : grey.pixels()) {
        EXPECT_EQ(channel(p, 16), channel(p, 8));
        EXPECT_EQ(channel(p, 8), channel(p, 0));
    }
}

TEST(ImageOperationsTest, DefaultsAndImpossibleWorkGiveTheInputItself)
{
    const Picture source = distinctPixels(4, 4);
    EXPECT_TRUE(applyColorControls(source, 0, 1, 1).isSameImage(source));
    EXPECT_FALSE(applyColorControls(source, 0.01, 1, 1).isSameImage(source));
    // No width, wholly outside the picture, negative width, not a number, and infinite height:
    // each leaves nothing sensible to crop, so the input comes back.
    for (const QRectF &unit : { QRectF(0, 0, 0, 1), QRectF(2, 2, 1, 1), QRectF(0.5, 0.5, -0.4, 0.3),
             QRectF(qQNaN(), 0, 1, 1), QRectF(0, 0, qInf(), 1) }) {
        SCOPED_TRACE(unit.width());
        EXPECT_TRUE(croppedImage(source, unit).isSameImage(source));
    }
    const Picture null;
    EXPECT_TRUE(rotatedImage(null, true).isNull());
    EXPECT_TRUE(flippedImage(null, false).isNull());
    EXPECT_TRUE(croppedImage(null, QRectF(0, 0, 1, 1)).isNull());
    EXPECT_TRUE(applyColorControls(null, 0.2, 1, 1).isNull());
    // Two by two needs four pixels but three are given; the next line has no area at all.
    EXPECT_FALSE(renderPixelImage(PixelImage { 2, 2, { 1, 2, 3 } }));
    EXPECT_FALSE(renderPixelImage(PixelImage { 0, 0, {} }));
}

TEST(ImageOperationsTest, OnePixelPicturesWork)
{
    const Picture dot = Picture::fromPixels(1, 1, { 0xff336699u });
    EXPECT_EQ(rotatedImage(dot, true).pixels(), dot.pixels());
    EXPECT_EQ(flippedImage(dot, true).pixels(), dot.pixels());
    EXPECT_EQ(croppedImage(dot, QRectF(0, 0, 1, 1)).pixels(), dot.pixels());
    EXPECT_EQ(applyColorControls(dot, 0, 1, 0).width(), 1);
}

TEST(ImageOperationsTest, HugePicturesAreScaledDownBeforeFiltering)
{
    const Picture big = Picture::filled(400, 100, 0xff808080u);
    // The limit counts pixels, not a side. 400 × 100 is 40,000, four times the limit, so each side
    // is halved to 200 by 50.
    const std::optional<PixelImage> capped = pixelImageOf(big, 10'000);
    ASSERT_TRUE(capped);
    // Widened before multiplying so that the product cannot overflow an int.
    EXPECT_LE(qint64(capped->width) * capped->height, 10'000);
    EXPECT_EQ(capped->width, 200);
    EXPECT_EQ(capped->height, 50);
    // A picture exactly at the limit keeps its size.
    const std::optional<PixelImage> whole = pixelImageOf(big, 40'000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 400);
    EXPECT_FALSE(pixelImageOf(Picture()));
}

} // namespace
