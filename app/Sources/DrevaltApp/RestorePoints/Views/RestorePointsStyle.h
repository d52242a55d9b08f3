#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "RestorePoints/TimeMachineWindowState.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The restore-points window's type sizes and named colours, mapped onto the widget's own
// font and palette, and its small drawn parts.
namespace RestorePointsStyle
{

enum class TextStyle { Title2, Headline, Body, Callout, Caption, Caption2 };

QFont font(const QWidget *widget, TextStyle style, QFont::Weight weight = QFont::Normal);
QColor primary(const QWidget *widget);
QColor secondary(const QWidget *widget);
QColor indigo();
QColor green();
QColor orange();
QColor red();
QColor badgeColour(TimeMachineWindowState::BadgeColour colour, const QWidget *widget);

// A plain-text label; `wraps` lets it take as many lines as it needs.
QLabel *label(const QString &text,
    TextStyle style,
    const QColor &colour,
    QWidget *parent,
    bool wraps = false,
    QFont::Weight weight = QFont::Normal);
// A symbol `side` pixels square in `tint`; the label's "symbol" property names it.
QLabel *symbol(const QString &name, int side, const QColor &tint, QWidget *parent);
// A rounded box filled with `fill`, holding a column `spacing` apart and padded by `padding`.
QFrame *box(const QString &name, const QColor &fill, int spacing, int padding, QWidget *parent);
QFrame *divider(QWidget *parent);
// `path` shortened in its middle to fit `width` pixels in `font`, whole when it fits.
QString fittedPath(const QString &path, const QFont &font, int width);
// A button whose action destroys or undoes: its text red while it is enabled.
void markDestructive(QPushButton *button);

} // namespace RestorePointsStyle
