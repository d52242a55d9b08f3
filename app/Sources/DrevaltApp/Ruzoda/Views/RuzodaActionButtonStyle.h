#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>

// How a bridge command button looks for its state: tint, text colour, background and border
// strengths and scale. `hovering` follows the pointer.
struct RuzodaActionButtonStyle {
    bool destructive = false;
    qreal cornerRadius = 6;
    bool hovering = false;

    static constexpr int kFontPixels = 12;
    static QMargins margins();
    static QFont font(const QFont &base);
    static QColor red();

    QColor tint(const QPalette &palette) const;
    QColor textColour(const QPalette &palette, bool pressed) const;
    qreal backgroundOpacity(bool pressed) const;
    qreal borderOpacity(bool pressed) const;
    qreal scale(bool pressed) const;
};
