#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QString>

#include "Foundation/AppNotification.h"

class QLabel;
class QPainter;
class QPainterPath;
class QPointF;
class QRectF;
class QWidget;

// Colours, fonts and symbols shared by the home screen's bubbles and chips. Sizes are design
// points, which the simple window's scaled scene maps to pixels.
namespace CardPalette
{

// Green, blue, orange, red by raw value; none is the secondary colour.
QColor severityColour(std::optional<NotifSeverity> severity, const QWidget &widget);
// The widget's text colour at the label levels: primary, secondary, tertiary.
QColor primary(const QWidget &widget);
QColor secondary(const QWidget &widget);
QColor tertiary(const QWidget &widget);
QColor withAlpha(QColor colour, double alpha);

QFont font(double points, QFont::Weight weight);
// A label that shows `text` as typed, never as markup; wrapping ones grow in height.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, bool wraps, QWidget *parent);

// A soft shadow of `path` moved by `offset`, spreading `radius`; paint the shape over it.
void paintSoftShadow(QPainter &painter, const QPainterPath &path, const QColor &colour, double radius, const QPointF &offset);
// `colour` moved `amount` of the way to black.
QColor blendedToBlack(const QColor &colour, double amount);

// A symbol in one colour, filled parts included.
void paintSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour);

} // namespace CardPalette
