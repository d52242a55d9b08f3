#pragma once

#include <QColor>
#include <QString>

class QCheckBox;
class QIcon;
class QLabel;
class QToolButton;
class QWidget;

// Small pieces of the Zozi Zore window's bands: symbols as labels, the header's separators and
// switches, and the capsule chips of the filter row.
namespace JunkWindowParts
{

QLabel *symbolLabel(const QString &symbol, int side, const QColor &tint, QWidget *parent);
// A rule 1 point wide and 16 high.
QWidget *separator(QWidget *parent);
// A small switch with a symbol and a title.
QCheckBox *headerSwitch(QWidget *parent);
// A capsule button; its look is set by styleChip.
QToolButton *chip(QWidget *parent);
// `fill` behind `text`; a disabled chip is drawn at 40 %.
void styleChip(QToolButton *chip, const QColor &fill, const QColor &text, bool enabled = true);
// A chip's symbol in `tint`, at 40 % for a disabled chip as styleChip draws it.
QIcon chipIcon(const QString &symbol, const QColor &tint, bool enabled);
// The CSS form of a colour, alpha included.
QString cssColor(const QColor &color);

} // namespace JunkWindowParts
