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

QColor withOpacity(QColor colour, double opacity)
{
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
