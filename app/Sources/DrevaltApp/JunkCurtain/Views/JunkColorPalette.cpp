/*
 * Maps a colour label to a fixed colour in a light or dark form, chosen by the caller or from the
 * application palette's window colour. Nothing is cached, so a changed palette counts from the
 * next call.
 */
#include "JunkCurtain/Views/JunkColorPalette.h"

#include <QGuiApplication>
#include <QPalette>

namespace JunkColorPalette
{

Appearance appearanceFor(const QColor &window)
{
    // Lightness runs from 0 to 255: 127 is still dark, 128 is light.
    return window.lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

Appearance currentAppearance()
{
    return appearanceFor(QGuiApplication::palette().color(QPalette::Window));
}

QColor color(JunkColor label, Appearance appearance)
{
    const bool dark = appearance == Appearance::Dark;
    switch (label) {
    case JunkColor::Red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case JunkColor::Orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case JunkColor::Yellow:
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case JunkColor::Green:
        return dark ? QColor(50, 215, 75) : QColor(40, 205, 65);
    case JunkColor::Blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case JunkColor::Purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case JunkColor::Gray:
        // Gray shares the return after the switch, which also gives a value outside the enum a
        // colour.
        break;
    }
    return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
}

QColor color(JunkColor label)
{
    return color(label, currentAppearance());
}

} // namespace JunkColorPalette
