#pragma once

#include <QColor>
#include <QFont>

#include "Popover/PopoverStatusRules.h"

class QLabel;
class QPalette;
class QWidget;

// The popover's named colours and text styles, in the platform's values.
namespace PopoverPalette
{

enum class TextStyle { Caption, Callout, Headline, Body };

QColor colour(PopoverColour role, const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor textBackground(const QPalette &palette);
QColor quaternaryLabel(const QPalette &palette);
QFont font(TextStyle style);
// The colour a widget draws its text in.
void setTextColour(QWidget *widget, const QColor &colour);
// A label showing `text` as plain text, in a font and a colour role.
QLabel *plainLabel(const QString &text, const QFont &font, PopoverColour role, QWidget *parent);
// The system font at a pixel size and weight; monospaced when asked.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

} // namespace PopoverPalette
