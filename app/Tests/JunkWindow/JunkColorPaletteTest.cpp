// The label colours: light or dark form by the lightness of the window colour, and the form
// the application's palette calls for reaching the swatches a user sees on the X server and
// the colour button of a card already shown.
#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "JunkWindow/Views/ColorPickerPopover.h"
#include "JunkWindow/Views/JunkCard.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using Appearance = JunkColorPalette::Appearance;

namespace
{

// The labels that the light and dark comparison runs through, so that each is checked in both
// forms.
constexpr JunkColor kPaletteLabels[] = { JunkColor::Red, JunkColor::Orange, JunkColor::Yellow, JunkColor::Green,
    JunkColor::Blue, JunkColor::Purple, JunkColor::Gray };

// Restores the application's palette when a test ends, whatever it set.
struct PaletteRestorer {
    // Taken when the object is made, so it must be declared before the first setPalette of a test.
    // The destructor also runs when a failed ASSERT leaves the test early.
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

// Changes only the window colour, in all colour groups, and leaves the other roles as the
// application has them. The result is not applied until a test sets it.
QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

TEST(JunkColorPaletteTest, TheFormFollowsTheWindowLightness)
{
    // The border lies between the HSL lightness values 127 and 128, where lightness is the mean of
    // the largest and the smallest channel. For (0, 0, 139) that is about 70, so dark; for (255,
    // 255, 200) it is about 228, so light.
    const struct {
        QColor window;
        Appearance expected;
    } cases[] = {
        { QColor(Qt::white), Appearance::Light },
        { QColor(236, 236, 236), Appearance::Light },
        { QColor::fromHsl(0, 0, 128), Appearance::Light },
        { QColor::fromHsl(0, 0, 127), Appearance::Dark },
        { QColor(30, 30, 30), Appearance::Dark },
        { QColor(Qt::black), Appearance::Dark },
        // Saturated colours count by lightness, not by one channel.
        { QColor(0, 0, 139), Appearance::Dark },
        { QColor(255, 255, 200), Appearance::Light },
    };
    for (const auto &c : cases)
        EXPECT_EQ(JunkColorPalette::appearanceFor(c.window), c.expected) << c.window.name().toStdString();

    const QColor red = JunkColorPalette::color(JunkColor::Red, Appearance::Light);
    EXPECT_EQ(red, QColor(255, 59, 48));
    EXPECT_EQ(JunkColorPalette::color(JunkColor::Red, Appearance::Dark), QColor(255, 69, 58));
    // The two forms of a label must differ, or a test that changes the palette could pass without
    // anything being redrawn.
    for (const JunkColor label : kPaletteLabels) {
        const QColor light = JunkColorPalette::color(label, Appearance::Light);
        const QColor dark = JunkColorPalette::color(label, Appearance::Dark);
        EXPECT_NE(light, dark) << rawValueOf(label).toStdString();
        EXPECT_TRUE(light.isValid() && dark.isValid());
        if (label != JunkColor::Red) {
            EXPECT_NE(light, red) << "each label has its own colour: " << rawValueOf(label).toStdString();
        }
    }
}

TEST(JunkColorPaletteTest, EachPaletteReachesTheSwatchesOnScreen)
{
    PaletteRestorer restorer;
    ColorPickerPopover popover(std::nullopt, {});
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, 30000));
    // Red and blue are first and fifth in kPaletteLabels, and their buttons have just these
    // indexes because one other button comes before the labels at 0.
    QAbstractButton *redSwatch = popover.buttons().at(1);
    QAbstractButton *blueSwatch = popover.buttons().at(5);
    const auto onScreen = [](const QWidget &swatch) {
        // Reads a single pixel of the screen at the swatch's centre, so it tells what the X server
        // shows and not what the widget would paint.
        const QPoint centre = swatch.mapToGlobal(swatch.rect().center());
        return QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // Dark, light and dark again: after the first, each step changes the form, including the way
    // back. The last one has no name for a picture and takes none.
    const struct {
        QColor window;
        Appearance appearance;
        const char *shot;
    } cases[] = {
        { QColor(30, 30, 30), Appearance::Dark, "junk-colour-popover-dark" },
        { QColor(236, 236, 236), Appearance::Light, "junk-colour-popover-light" },
        { QColor(20, 20, 24), Appearance::Dark, nullptr },
    };
    for (const auto &c : cases) {
        QApplication::setPalette(paletteWithWindow(c.window));
        EXPECT_EQ(JunkColorPalette::currentAppearance(), c.appearance);
        const QColor red = JunkColorPalette::color(JunkColor::Red, c.appearance);
        const QColor blue = JunkColorPalette::color(JunkColor::Blue, c.appearance);
        // Without an appearance, the colour follows the application's current palette, so it must
        // agree with the explicit form.
        EXPECT_EQ(JunkColorPalette::color(JunkColor::Red), red);
        // Repainting happens later in the event loop, so the pixels are polled until both match
        // exactly. On a timeout the message gives the colours that were seen.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return onScreen(*redSwatch) == red && onScreen(*blueSwatch) == blue; }, 30000))
            << c.window.name().toStdString() << ": red shows " << onScreen(*redSwatch).name().toStdString()
            << ", blue " << onScreen(*blueSwatch).name().toStdString();
        if (c.shot)
            WidgetChecks::saveScreenImage(QString::fromLatin1(c.shot), popover.frameGeometry());
    }
}

TEST(JunkColorPaletteTest, AShownCardFollowsAPaletteChange)
{
    PaletteRestorer restorer;
    // Built by hand, as there is no store here. The expiry and ttlSeconds both say one day, so
    // they agree.
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = JunkKind::Text;
    item.plainText = u"labelled"_s;
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.expiresAt = item.createdAt.addDays(1);
    item.ttlSeconds = 86400;
    item.color = JunkColor::Purple;
    // Created before any palette is set: the colour button has to follow changes that come after
    // it was built.
    JunkCard card(item, item.createdAt, 260, {}, {});
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, 30000));
    auto *button = card.findChild<QToolButton *>(u"colourButton"_s);
    ASSERT_NE(button, nullptr);
    // Takes the middle pixel of the button's icon, not of the screen. A coloured item has a filled
    // circle, so the middle holds the label's colour.
    const auto iconCentre = [button] {
        const QImage image = button->icon().pixmap(button->iconSize()).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // Lightness 29, 240 and 10: the second and third each cross the border between the forms, so a
    // button that kept its old icon would fail.
    for (const QColor window : { QColor(28, 28, 30), QColor(240, 240, 240), QColor(10, 10, 10) }) {
        QApplication::setPalette(paletteWithWindow(window));
        const QColor expected = JunkColorPalette::color(JunkColor::Purple, JunkColorPalette::appearanceFor(window));
        // rgb() compares the red, green and blue bytes only, so a difference in alpha or in how
        // the QColor is stored does not matter.
        EXPECT_TRUE(QTest::qWaitFor([&] { return iconCentre().rgb() == expected.rgb(); }, 30000))
            << window.name().toStdString() << " shows " << iconCentre().name().toStdString();
    }
}
