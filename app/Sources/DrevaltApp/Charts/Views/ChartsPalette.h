#pragma once

#include <QColor>
#include <QFont>

#include "Foundation/TransferEvent.h"

class QWidget;

// The colours and fonts of the storage charts and the home storage card.
namespace ChartsPalette
{

// The internal disk.
QColor blue();
// The external drive.
QColor teal();
// The external drive in the storage charts window.
QColor green();
// A feature's colour in the transfer charts.
QColor serviceColour(TransferService service);
QColor withOpacity(QColor colour, double opacity);
// The user's accent colour.
QColor accent(const QWidget &widget);
// Primary text.
QColor primary(const QWidget &widget);
// Secondary text: the widget's text colour, faded.
QColor secondary(const QWidget &widget);
// The widget's font at `pixels` in `weight`.
QFont font(const QWidget &widget, int pixels, QFont::Weight weight = QFont::Normal);

} // namespace ChartsPalette
