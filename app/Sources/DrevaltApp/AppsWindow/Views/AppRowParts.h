#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "AppCatalogue/AppClassifier.h"
#include "AppsWindow/AppRowRules.h"

class ElidedLabel;
class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The small pieces the Internal, Moved and Offloaded rows share.
namespace AppRowParts
{

QColor colour(AppRowRules::ColourRole role, const QWidget *widget);
// One line of text, cut with an ellipsis at `mode`; `delta` on the widget's point size.
ElidedLabel *line(const QString &text, qreal delta, QFont::Weight weight, const QColor &colour, QWidget *parent,
    Qt::TextElideMode mode = Qt::ElideRight, bool monospaced = false);
// A name that keeps its width (up to `widest`) beside the marks after it, and elides past it.
QLabel *nameLabel(const QString &text, QWidget *parent, int widest = 320);
// A size or count that always shows whole.
QLabel *fixedText(const QString &text, qreal delta, const QColor &colour, QWidget *parent);
// A rounded chip: the text on the colour at `fillOpacity`.
QWidget *chip(const QString &text, int pointSize, QFont::Weight weight, const QColor &colour, qreal fillOpacity,
    QWidget *parent);
// The symbol of the bundle's applications folder in its tint, on a faint circle, with its
// description on hover.
QWidget *installLocationMark(const QString &path, QWidget *parent);
QWidget *tierBadge(const AppClassificationResult &classification, QWidget *parent);
// A symbol and a text in the tint on the tint at 15 %, with the given horizontal padding.
QWidget *pillLabel(const QColor &tint, int horizontalPadding, const QString &symbol, const QString &text,
    QWidget *parent);
// A small button with a title and a symbol; destructive ones are red.
QPushButton *button(const QString &title, const QString &symbol, const QString &help, QWidget *parent,
    bool destructive = false);
// The busy look of a button: a small spinner beside its text.
void setBusy(QPushButton *button, const QString &busyTitle);
// The bundle's icon, or the symbol in the secondary colour.
QLabel *icon(const QIcon &icon, int side, QWidget *parent);
QLabel *symbolIcon(const QString &symbol, int side, QWidget *parent);
// A small spinner and the text, 4 points apart.
QWidget *progressLine(const QString &text, qreal delta, QWidget *parent);

} // namespace AppRowParts
