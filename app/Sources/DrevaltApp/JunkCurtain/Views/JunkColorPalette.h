#pragma once

#include <QColor>

#include "Junk/JunkItem.h"

// The display colour of a scrap's colour label: the system colour of the same name, in its
// light or dark form. Qt 6.4 cannot ask the desktop for its colour scheme, so the form follows
// the lightness of the window colour of the application's palette.
namespace JunkColorPalette
{

enum class Appearance { Light, Dark };

// Dark when `window` is darker than mid-grey.
Appearance appearanceFor(const QColor &window);
// The appearance of the application's palette now.
Appearance currentAppearance();

QColor color(JunkColor label, Appearance appearance);
QColor color(JunkColor label);

} // namespace JunkColorPalette
