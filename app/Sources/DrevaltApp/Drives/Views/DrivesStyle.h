#pragma once

#include <QColor>
#include <QFont>

#include "Drives/DriveSelectorModel.h"

class QFrame;
class QLabel;
class QProgressBar;
class QString;
class QWidget;
struct Drive;

// The drive chooser's colours and small drawn pieces, over the inspector's palette.
namespace DrivesStyle
{

QColor toneColour(DriveSelectorModel::Tone tone, const QWidget *widget);
// A verdict card's backdrop: its tone faded, the control background for an unknown verdict.
QColor verdictBackground(const QString &verdict, const QWidget *widget);
QColor controlBackground(const QWidget *widget);
// The drive's symbol colour: secondary for an internal disk, the accent colour otherwise.
QColor driveTint(const Drive &drive, const QWidget *widget);

// A frame named `name` filled with `fill`, corners rounded by `radius`.
QFrame *card(const QString &name, const QColor &fill, int radius, QWidget *parent);
QLabel *text(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
// A small busy indicator, as a spinner would show it.
QProgressBar *busy(QWidget *parent);

// Takes a rebuilt part out of the window at once and deletes it once its events are done.
void retire(QWidget *widget);

} // namespace DrivesStyle
