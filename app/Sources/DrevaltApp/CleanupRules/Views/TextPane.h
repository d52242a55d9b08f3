#pragma once

class QHBoxLayout;
class QPlainTextEdit;
class QString;
class QWidget;

// The pieces the log and configuration windows share: a toolbar row that opens with a
// symbol and a caption, and the read-only text area under it.
namespace TextPane
{

// An 8-point-margin row on the window colour holding the symbol and the caption in the
// secondary colour; the caller adds a stretch and its controls to the returned layout.
QHBoxLayout *toolbar(QWidget *row, const QString &symbol, const QString &caption);
// Read-only, selectable plain text (never markup) in an 11-point fixed-pitch font with a
// 10-point margin, wrapped to the area's width.
QPlainTextEdit *text(QWidget *parent);

} // namespace TextPane
