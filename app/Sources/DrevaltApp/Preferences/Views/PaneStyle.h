#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The common shape of the preference panes: a vertically scrolling column inset 20 points,
// a bold title, then group boxes with a headline-size title.
namespace PaneStyle
{

// A wheel over a picker, slider or stepper inside `pane` that has no focus scrolls the pane
// instead of changing the value.
void guardWheel(QWidget *pane);
// Fills `pane` with a scroll area (named "paneScroll", wheel-guarded) and returns the column
// inside it, items `spacing` apart.
QVBoxLayout *scrollingColumn(QWidget *pane, int spacing);
// The pane's bold title; `pointSize` 17 for the second title size, 15 for the third.
QLabel *title(const QString &text, int pointSize, QWidget *parent);
// A group box titled `text` (with `symbol` before it when given) holding a column `spacing`
// apart and padded `padding`.
QGroupBox *groupBox(const QString &text, const QString &symbol, int spacing, int padding, QWidget *parent,
    QVBoxLayout **column);

// Empties a list column rebuilt from a store: its widgets leave at once and are deleted later,
// since one of them may be the sender of the change that rebuilds the list.
void clearColumn(QVBoxLayout *column);

} // namespace PaneStyle
