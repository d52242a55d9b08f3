#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "Cloud/SyncJob.h"

class QLabel;
class QPushButton;
class QWidget;

// The pieces the Transfers window and the New Transfer sheet share: text styles, the state
// colours and the button kinds.
namespace TransferStyle
{

// Named text styles, from the widget's font.
QFont headline(const QWidget *widget);
QFont caption(const QWidget *widget);
QFont callout(const QWidget *widget);
// The system font at `points`, with `weight`.
QFont sized(qreal points, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal points);

// The row's colour of a state.
QColor stateColour(JobState state, const QWidget *widget);

// A label that never reads its text as markup.
QLabel *plainLabel(const QString &text, QWidget *parent);
// A button with a symbol before its title; `small` for the small control size.
QPushButton *symbolButton(const QString &title, const QString &symbol, QWidget *parent, bool small = true);
// Filled with the accent colour.
QPushButton *prominentButton(const QString &title, QWidget *parent, const QString &symbol = {});

} // namespace TransferStyle
