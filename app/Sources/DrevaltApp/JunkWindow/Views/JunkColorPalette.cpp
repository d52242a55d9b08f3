/*
 * Maps each colour label of a scrap to the fixed RGB value that paints it, the same in light and
 * dark.
 */
#include "JunkWindow/Views/JunkColorPalette.h"

namespace JunkColorPalette
{

QColor color(JunkColor label)
{
    switch (label) {
    case JunkColor::Red:
        return QColor(255, 59, 48);
    case JunkColor::Orange:
        return QColor(255, 149, 0);
    case JunkColor::Yellow:
        return QColor(255, 204, 0);
    case JunkColor::Green:
        return QColor(40, 205, 65);
    case JunkColor::Blue:
        return QColor(0, 122, 255);
    case JunkColor::Purple:
        return QColor(175, 82, 222);
    case JunkColor::Gray:
        return QColor(142, 142, 147);
    }
    // A value outside the cases above gets the same grey as Gray.
    return QColor(142, 142, 147);
}

} // namespace JunkColorPalette
