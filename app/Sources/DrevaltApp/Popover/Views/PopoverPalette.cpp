#include "Popover/Views/PopoverPalette.h"

#include <QLabel>
#include <QPalette>

#include "Platform/Views/MonospacedFont.h"

namespace PopoverPalette
{

namespace
{

const QColor kBlue(0x00, 0x7a, 0xff);
const QColor kOrange(0xff, 0x95, 0x00);
const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kRed(0xff, 0x3b, 0x30);
const QColor kIndigo(0x58, 0x56, 0xd6);

} // namespace

QColor colour(PopoverColour role, const QPalette &palette)
{
    switch (role) {
    case PopoverColour::Primary:
        return palette.color(QPalette::WindowText);
    case PopoverColour::Secondary: {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(0.55f);
        return c;
    }
    case PopoverColour::Accent:
        return kBlue;
    case PopoverColour::Blue:
        return kBlue;
    case PopoverColour::Orange:
        return kOrange;
    case PopoverColour::Green:
        return kGreen;
    case PopoverColour::Red:
        return kRed;
    case PopoverColour::Indigo:
        return kIndigo;
    }
    return palette.color(QPalette::WindowText);
}

QColor controlBackground(const QPalette &palette)
{
    // The fill of controls set on the window's colour: the light text-field colour.
    return palette.color(QPalette::Base);
}

QColor textBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor quaternaryLabel(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.1f);
    return c;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

QLabel *plainLabel(const QString &text, const QFont &font, PopoverColour role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour(role, label->palette()));
    return label;
}

QFont systemFont(int pixelSize, QFont::Weight weight, bool monospaced)
{
    QFont f = monospaced ? monospacedFont() : QFont();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style)
{
    switch (style) {
    case TextStyle::Caption:
        return systemFont(11);
    case TextStyle::Callout:
        return systemFont(12);
    case TextStyle::Headline:
        return systemFont(13, QFont::DemiBold);
    case TextStyle::Body:
        return systemFont(13);
    }
    return systemFont(13);
}

} // namespace PopoverPalette
