/*
 * Turns an install location's tint into a colour; the Secondary tint alone takes it from the
 * palette passed in.
 */
#include "AppsWindow/Views/AppsWindowColours.h"

#include "Inspector/Views/InspectorPalette.h"

namespace AppsWindowColours
{

QColor tint(InstallLocationTint tint, const QPalette &palette)
{
    switch (tint) {
    case InstallLocationTint::Green:
        return InspectorPalette::green();
    case InstallLocationTint::Purple:
        return QColor(0xaf, 0x52, 0xde);
    case InstallLocationTint::Grey:
        return InspectorPalette::grey();
    case InstallLocationTint::Blue:
        return InspectorPalette::blue();
    case InstallLocationTint::Secondary:
        break;
    }
    // Reached by Secondary, and by a value outside the enumerators listed above.
    return palette.color(QPalette::PlaceholderText);
}

} // namespace AppsWindowColours
