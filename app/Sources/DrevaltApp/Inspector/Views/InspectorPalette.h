#pragma once

#include <QColor>
#include <QFont>

class QFrame;
class QLabel;
class QString;
class QWidget;

// The colours, type sizes and small drawn pieces the inspector and Job Insights share, taken
// from the widget's palette and font where the system has them.
namespace InspectorPalette
{

// The widget's font `delta` points larger (negative: smaller), at `weight`.
QFont font(const QWidget *widget, qreal delta, QFont::Weight weight = QFont::Normal);
// A thin horizontal line in the separator colour.
QFrame *separatorLine(QWidget *parent);
// A label showing a symbol `side` pixels square in `tint`.
QLabel *symbolLabel(const QString &name, int side, const QColor &tint, QWidget *parent);

QColor accent(const QWidget *widget);
QColor secondary(const QWidget *widget);
QColor separator(const QWidget *widget);
// The palette's window colour is dark.
bool isDark(const QWidget *widget);

QColor blue();
QColor red();
QColor green();
QColor grey();
QColor orange();
// Lighter on a dark palette, so it stays readable there.
QColor amber(const QWidget *widget);

// `colour` at `opacity`.
QColor faded(QColor colour, qreal opacity);
// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor &colour);

} // namespace InspectorPalette
