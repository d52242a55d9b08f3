#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The colours and fonts of the storage charts and the home storage card.
namespace ChartsPalette
{

// The internal disk.
QColor blue();
// The external drive.
QColor teal();
QColor withOpacity(QColor colour, double opacity);
// Secondary text: the widget's text colour, faded.
QColor secondary(const QWidget &widget);
// The widget's font at `pixels` in `weight`.
QFont font(const QWidget &widget, int pixels, QFont::Weight weight = QFont::Normal);

} // namespace ChartsPalette
