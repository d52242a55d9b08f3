#pragma once

#include <QColor>

#include "Junk/JunkItem.h"

// The display colour of a scrap's colour label: the system colour of the same name.
namespace JunkColorPalette
{

QColor color(JunkColor label);

} // namespace JunkColorPalette
