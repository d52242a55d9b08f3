#pragma once

#include <QColor>
#include <QString>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The shape the start-up prompts share: a hero (a symbol on a pale accent disc, a title and a
// centred explanation) over a scrolling column of points.
namespace PromptLayout
{

// The hero; its parts are named "headerIcon", "title" and "subtitle". The symbol is drawn in
// `primary` with any filled backdrop in `secondary`.
QWidget *hero(const QString &symbol, const QColor &primary, const QColor &secondary, const QString &title,
    const QString &subtitle, QWidget *parent);
// A borderless vertical scroll area named `name`; `*column` is its content's column.
QScrollArea *scrollingBody(const QString &name, QWidget *parent, QVBoxLayout **column);
// The footer under the body, named "footer"; `*row` holds its buttons.
QWidget *footer(QWidget *parent, QHBoxLayout **row);

} // namespace PromptLayout
