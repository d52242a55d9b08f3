#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QBrush;
class QLabel;
class QPainter;
class QPointF;
class QPushButton;
class QRectF;
class QWidget;

// The text, colours and buttons the Home tab's cards share. Texts are always plain: a note or
// a plan's sentence with markup shows its markup as written.
namespace HomeCardStyle
{

QColor blue();
QColor teal();
QColor orange();
QColor green();
QColor secondary();
QColor withAlpha(QColor colour, double alpha);

QFont font(double pixels, QFont::Weight weight = QFont::Normal);
// A plain-text label; `wraps` lets it grow downwards instead of eliding.
QLabel *text(const QString &text, double pixels, QFont::Weight weight, const QColor &colour, QWidget *parent, bool wraps = false);
void setColour(QLabel *label, const QColor &colour);
// A symbol drawn in one colour, `side` pixels square.
QLabel *symbol(const QString &name, int side, const QColor &tint, QWidget *parent);
// A filled button in `tint` (paler while disabled); bordered is the plain framed one.
QPushButton *prominentButton(const QString &text, const QColor &tint, QWidget *parent);
QPushButton *borderedButton(const QString &text, QWidget *parent);
// A continuous rounded rectangle filled and stroked inside its edge.
void paintRounded(QPainter &painter, const QRectF &rect, double radius, const QBrush &fill, const QColor &border, double borderWidth);
// A round shadow or glow: a disc of `radius` about `centre` blurred by `blur`, in `colour`.
void paintSoftDisc(QPainter &painter, const QPointF &centre, double radius, double blur, const QColor &colour);

} // namespace HomeCardStyle
