#pragma once

#include <QColor>
#include <QPalette>

#include "AppsWindow/InstallLocation.h"

namespace AppsWindowColours
{

// The colour of an install location's mark.
QColor tint(InstallLocationTint tint, const QPalette &palette);

} // namespace AppsWindowColours
