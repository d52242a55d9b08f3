#include "Ruzoda/Views/RuzodaActionButtonStyle.h"

QMargins RuzodaActionButtonStyle::margins()
{
    return { 9, 4, 9, 4 };
}

QFont RuzodaActionButtonStyle::font(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(kFontPixels);
    font.setWeight(QFont::Medium);
    return font;
}

QColor RuzodaActionButtonStyle::red()
{
    return QColor(0xff, 0x3b, 0x30);
}

QColor RuzodaActionButtonStyle::tint(const QPalette &palette) const
{
    return destructive ? red() : palette.color(QPalette::Active, QPalette::WindowText);
}

QColor RuzodaActionButtonStyle::textColour(const QPalette &palette, bool pressed) const
{
    if (destructive)
        return red();
    // The active colours even while the button cannot be clicked: a busy button is not dimmed,
    // and a disabled one is dimmed by its opacity alone.
    if (hovering && !pressed)
        return palette.color(QPalette::Active, QPalette::Highlight);
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

qreal RuzodaActionButtonStyle::backgroundOpacity(bool pressed) const
{
    return pressed ? 0.2 : (hovering ? 0.1 : 0.0);
}

qreal RuzodaActionButtonStyle::borderOpacity(bool pressed) const
{
    return hovering || pressed ? 0.22 : 0.0;
}

qreal RuzodaActionButtonStyle::scale(bool pressed) const
{
    return pressed ? 0.96 : 1.0;
}
