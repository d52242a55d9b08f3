#include "Platform/Views/SymbolImage.h"

#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "Platform/Symbols.h"

using namespace Qt::StringLiterals;

namespace
{

struct Coverage {
    int primary = 0;
    int secondary = 0;
    int other = 0;
};

// Counts the opaque pixels near each of the two colours, on a transparent ground, and those
// of a colour neither gives: with pure red and pure blue, any mix of the two (where a line
// crosses a backdrop) has no green.
Coverage coverageOf(const QString &name, const QColor &primary, const QColor &secondary)
{
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolImage::paint(painter, name, QRectF(0, 0, 96, 96), primary, secondary);
    }
    Coverage coverage;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 250)
                continue;
            const auto near = [&pixel](const QColor &c) {
                return std::abs(pixel.red() - c.red()) + std::abs(pixel.green() - c.green())
                    + std::abs(pixel.blue() - c.blue())
                    < 24;
            };
            if (near(primary))
                ++coverage.primary;
            else if (near(secondary))
                ++coverage.secondary;
            else if (pixel.green() > 24)
                ++coverage.other;
        }
    }
    return coverage;
}

} // namespace

// Every drawing shows something, in the caller's colours only.
TEST(SymbolImageTest, EveryDrawingPaintsInTheGivenColours)
{
    const QColor primary(255, 0, 0);
    const QColor secondary(0, 0, 255);
    const QStringList names = Symbols::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const Coverage coverage = coverageOf(name, primary, secondary);
        EXPECT_GT(coverage.primary + coverage.secondary, 150);
        EXPECT_EQ(coverage.other, 0);
    }
}

TEST(SymbolImageTest, AMissingNameIsDrawnVisiblyAsTheFallback)
{
    const Coverage missing = coverageOf(u"no.such.symbol"_s, Qt::red, Qt::blue);
    const Coverage fallback = coverageOf(Symbols::fallbackName(), Qt::red, Qt::blue);
    EXPECT_GT(missing.primary, 150);
    EXPECT_EQ(missing.primary, fallback.primary);
}

// One tint: a filled symbol is the tint with a white glyph; a line symbol is the tint.
TEST(SymbolImageTest, OneTintPixmaps)
{
    const QColor tint(20, 160, 60);
    const QImage filled = SymbolImage::pixmap(u"checkmark.circle.fill"_s, QSize(48, 48), tint).toImage();
    EXPECT_EQ(filled.size(), QSize(48, 48));
    // The centre of the disc's glyph is white, its rim the tint.
    EXPECT_EQ(filled.pixelColor(24, 8).rgb(), tint.rgb());
    bool sawWhite = false;
    for (int x = 14; x < 34 && !sawWhite; ++x)
        sawWhite = filled.pixelColor(x, 26).red() > 240 && filled.pixelColor(x, 26).green() > 240
            && filled.pixelColor(x, 26).blue() > 240;
    EXPECT_TRUE(sawWhite);
    const QImage line = SymbolImage::pixmap(u"folder"_s, QSize(48, 48), tint, 2.0).toImage();
    EXPECT_EQ(line.size(), QSize(96, 96));
    EXPECT_FALSE(SymbolImage::icon(u"trash"_s, tint).isNull());
}

// An icon draws its symbol at the size it is painted at: the small sizes of lists and buttons,
// one between the usual ones, and one larger than any of them, each as the pixmap of that
// size, centred in a rectangle that is not square; the disabled look is the style's grey.
TEST(SymbolImageTest, AnIconPaintsItsSymbolAtEverySizeItIsAskedFor)
{
    const QColor tint(20, 160, 60);
    for (const QString &name : { u"checkmark.circle.fill"_s, u"folder"_s }) {
        const QIcon icon = SymbolImage::icon(name, tint);
        for (const int side : { 16, 40, 128 }) {
            SCOPED_TRACE((name + u' ' + QString::number(side)).toStdString());
            QImage painted(side + 20, side, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            {
                QPainter painter(&painted);
                icon.paint(&painter, painted.rect());
            }
            const QImage expected = SymbolImage::pixmap(name, QSize(side, side), tint)
                                        .toImage()
                                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(painted.copy(10, 0, side, side), expected);
            for (int y = 0; y < side; ++y) {
                for (const int x : { 0, 9, side + 10, side + 19 })
                    ASSERT_EQ(painted.pixelColor(x, y).alpha(), 0) << x << ',' << y;
            }
            EXPECT_EQ(icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                expected);
        }
        const QImage normal = icon.pixmap(QSize(32, 32)).toImage();
        const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
        ASSERT_EQ(disabled.size(), normal.size());
        int tinted = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QColor before = normal.pixelColor(x, y);
                const QColor after = disabled.pixelColor(x, y);
                if (before.alpha() < 250 || before.green() < 150)
                    continue;
                ++tinted;
                EXPECT_LT(std::abs(after.red() - after.green()), 40) << x << ',' << y;
            }
        }
        EXPECT_GT(tinted, 5);
    }
}

#ifdef __GLIBC__
// The pictures labels and buttons keep for as long as their window lives hold their pixels,
// not the paint engine they were drawn with and its buffers, as large as the symbol's paths.
TEST(SymbolImageTest, AKeptPictureHoldsLittleMoreThanItsPixels)
{
    const QColor tint(20, 160, 60);
    const QStringList names = Symbols::names();
    ASSERT_FALSE(names.isEmpty());
    constexpr int kSide = 16;
    constexpr qsizetype kKept = 64;
    // Drawn once first: what Qt keeps once for any drawing (fonts, renderers) is not the
    // pictures'.
    for (qsizetype i = 0; i < kKept; ++i)
        SymbolImage::pixmap(names.at(i % names.size()), QSize(kSide, kSide), tint);
    const std::size_t before = mallinfo2().uordblks;
    std::vector<QPixmap> kept;
    kept.reserve(kKept);
    for (qsizetype i = 0; i < kKept; ++i)
        kept.push_back(SymbolImage::pixmap(names.at(i % names.size()), QSize(kSide, kSide), tint));
    const std::size_t held = mallinfo2().uordblks - before;
    const std::size_t pixels = std::size_t(kKept) * kSide * kSide * 4;
    // A pixmap's own bookkeeping is a few hundred bytes.
    EXPECT_LT(held, pixels * 2) << held << " bytes held for " << pixels << " bytes of pixels";
}
#endif
