/*
 * Supplies the charts' colours and fonts, either as fixed RGB values or derived from a widget's
 * current palette and font. Results are copies, so a caller that stores one must ask again after
 * the palette or font changes.
 */
#include "Charts/Views/ChartsPalette.h"

#include <QWidget>

namespace ChartsPalette
{

QColor blue()
{
    return QColor(0, 122, 255);
}

QColor teal()
{
    return QColor(48, 176, 199);
}

QColor green()
{
    return QColor(52, 199, 89);
}

QColor serviceColour(TransferService service)
{
    switch (service) {
    case TransferService::StorageInspector:
        return blue();
    case TransferService::Tier:
        return QColor(88, 86, 214);
    case TransferService::AppsRelocator:
        return green();
    case TransferService::AutoSync:
        return teal();
    case TransferService::CloudSync:
        return QColor(175, 82, 222);
    case TransferService::FreeUpSpace:
        return QColor(255, 149, 0);
    case TransferService::Unknown:
        break;
    }
    // Unknown and any value outside the enumerators end up in this grey.
    return QColor(142, 142, 147);
}

QColor accent(const QWidget &widget)
{
    return widget.palette().color(QPalette::Highlight);
}

QColor primary(const QWidget &widget)
{
    return widget.palette().color(QPalette::WindowText);
}

QColor withOpacity(QColor colour, double opacity)
{
    // Replaces the alpha the colour had rather than multiplying it; the caller's colour is
    // untouched, being passed by value.
    colour.setAlphaF(float(opacity));
    return colour;
}

QColor secondary(const QWidget &widget)
{
    return withOpacity(widget.palette().color(QPalette::WindowText), 0.55);
}

QFont font(const QWidget &widget, int pixels, QFont::Weight weight)
{
    QFont font = widget.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace ChartsPalette
