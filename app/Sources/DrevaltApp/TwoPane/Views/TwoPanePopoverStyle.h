#pragma once

#include <QColor>
#include <QString>

#include "TwoPane/TwoPaneWindowModel.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

// What the window's toolbar popovers share: their colours, small buttons and the Return key
// that closes them like Done.
namespace TwoPanePopoverStyle
{

QColor tint(TwoPaneWindowModel::ToastColor color, const QWidget *widget);
QColor tint(TwoPaneWindowModel::PairTint tint, const QWidget *widget);
// A small push button with an optional symbol before its title.
QPushButton *smallButton(const QString &title, const QString &symbol, const QString &objectName, QWidget *parent);
// One line of text cut in its middle to the label's width, the whole text in its tooltip and
// its "fullText" property.
QLabel *elidedLine(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
// The centred empty state of a popover's list: a faded symbol, a line and a wrapped note.
QWidget *emptyState(const QString &symbol, const QString &title, const QString &note, QWidget *parent);
// A popover's header row: its symbol in the accent colour and its title, inside the margins
// the popovers share; the caller adds the rest.
QHBoxLayout *headerRow(const QString &symbol, const QString &title, QWidget *parent);
// True for Return and Enter.
bool isDoneKey(const QKeyEvent *event);

} // namespace TwoPanePopoverStyle
