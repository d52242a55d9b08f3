/*
 * Checks that pictures keep their exact pixels through PNG data, files and raw pixel lists, and
 * that scaling only reduces. Comparisons go through pixelDigest() or pixels(), whereas
 * isSameImage() tells copies of one picture from a separately decoded equal one. Bad input has to
 * give no picture or a null one, and a null picture has to stay usable.
 */
#include "Platform/Picture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace
{

TEST(PictureTest, PngRoundTripKeepsEveryPixel)
{
    const Picture picture = Picture::filled(37, 11, 0x80336699);
    const QByteArray png = picture.pngData();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const std::optional<Picture> back = Picture::decode(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 37);
    EXPECT_EQ(back->height(), 11);
    EXPECT_EQ(back->pixelDigest(), picture.pixelDigest());
    // One step in the blue channel must change the digest, and so must swapped sides, although 37
    // x 11 and 11 x 37 hold the same 407 equal pixels.
    EXPECT_NE(Picture::filled(37, 11, 0x80336698).pixelDigest(), picture.pixelDigest());
    EXPECT_NE(Picture::filled(11, 37, 0x80336699).pixelDigest(), picture.pixelDigest());

    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.png"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    // Closing writes out the buffered bytes before load() reads the file by its path.
    file.close();
    const std::optional<Picture> loaded = Picture::load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixelDigest(), picture.pixelDigest());
}

TEST(PictureTest, PixelsComeBackStraightAndInRowOrder)
{
    // Half-transparent and fully transparent colours survive as they were, not premultiplied.
    const std::vector<quint32> argb = { 0x80ff0000u, 0x0012abcdu, 0xff00ff00u, 0x01020304u, 0x7f7f7f7fu, 0xffffffffu };
    // Rows follow each other: with width 3, index 3 (0x01020304) is the first pixel of the second
    // row.
    const Picture picture = Picture::fromPixels(3, 2, argb);
    ASSERT_EQ(picture.width(), 3);
    ASSERT_EQ(picture.height(), 2);
    EXPECT_EQ(picture.pixels(), argb);
    const std::optional<Picture> decoded = Picture::decode(picture.pngData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels(), argb);
    // Equal pixels are not enough; only a copy counts as the same image.
    EXPECT_FALSE(decoded->isSameImage(picture));
    const Picture copy = picture;
    EXPECT_TRUE(copy.isSameImage(picture));
    // The list has six pixels, but these sizes ask for 4, 0 and -6.
    for (const auto &[width, height] : { std::pair { 2, 2 }, std::pair { 0, 6 }, std::pair { 6, -1 } }) {
        SCOPED_TRACE(width);
        EXPECT_TRUE(Picture::fromPixels(width, height, argb).isNull());
    }
    EXPECT_TRUE(Picture().pixels().empty());
    // A null picture is not the same image even as another null one.
    EXPECT_FALSE(Picture().isSameImage(Picture()));
}

TEST(PictureTest, WhatIsNoPictureGivesNothing)
{
    EXPECT_FALSE(Picture::decode("not a picture"));
    EXPECT_FALSE(Picture::decode(QByteArray()));
    // The PNG signature and header chunk take 33 bytes, so 40 bytes keep a valid start but no
    // complete pixel data.
    EXPECT_FALSE(Picture::decode(Picture::filled(8, 8, 0xffffffff).pngData().left(40)));
    EXPECT_FALSE(Picture::load(u"/nonexistent/p.png"_s));
    const Picture null;
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.pngData().isEmpty());
    EXPECT_TRUE(null.scaledToFit(10).isNull());
    EXPECT_TRUE(Picture::filled(0, 5, 0xff000000).isNull());
}

TEST(PictureTest, ScalingOnlyEverShrinks)
{
    // The longer side is brought down to the given one: 1000 x 500 at 320 scales by 0.32 to 320 x
    // 160. For 3000 x 1 the height would be about 0.1 and is held at 1. A side of 0 leaves the
    // size alone.
    const struct {
        int width, height;
        double side;
        int expectedWidth, expectedHeight;
    } rows[] = {
        { 1000, 500, 320, 320, 160 },
        { 500, 1000, 320, 160, 320 },
        { 200, 100, 320, 200, 100 },
        { 320, 10, 320, 320, 10 },
        { 3000, 1, 320, 320, 1 },
        { 100, 100, 0, 100, 100 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const Picture picture = Picture::filled(row.width, row.height, 0xff112233);
        const Picture scaled = picture.scaledToFit(row.side);
        EXPECT_EQ(scaled.width(), row.expectedWidth);
        EXPECT_EQ(scaled.height(), row.expectedHeight);
    }
    const Picture small = Picture::filled(200, 100, 0xff445566);
    // A picture that fits already keeps its pixels too, not just its size.
    EXPECT_EQ(small.scaledToFit(320).pixelDigest(), small.pixelDigest());
}

} // namespace
