#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QWidget;

// The pieces the add and edit sheets and the set-up guide share: their header row, the text
// styles they name, and the selectable monospaced box that shows rclone's words.
namespace AccountSheetParts
{

constexpr int kTitleSymbolSide = 22;

QFont headline(const QWidget *widget);
QFont callout(const QWidget *widget);
QFont caption(const QWidget *widget);
QFont subheadline(const QWidget *widget);
// The system's monospaced face at `pointSize`.
QFont mono(qreal pointSize, QFont::Weight weight = QFont::Normal);

// A plain-text label, wrapping when `wrap`.
QLabel *text(const QString &name, const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
    bool wrap = true);
// A label that renders inline Markdown (bold, italic, code spans), wrapping.
QLabel *markdown(const QString &name, const QString &text, const QFont &font, const QColor &colour, QWidget *parent);

// The header row: the red close control running `close` ("closeButton"), the title symbol in
// the accent colour, the title ("sheetTitle") over the subtitle ("sheetSubtitle"), then space.
QWidget *header(const std::function<void()> &close, const QString &symbol, const QString &title,
    const QString &subtitle, int spacing, QWidget *parent);
// A row of a symbol at the title size and a headline, both in `colour`.
QHBoxLayout *titleRow(const QString &symbol, const QString &title, const QColor &colour, QWidget *parent);

// `text` selectable in the monospaced face, on the text background with rounded corners, at
// most `maxHeight` high and scrolling beyond.
QScrollArea *textBox(
    const QString &name, const QString &text, qreal pointSize, int maxHeight, int padding, QWidget *parent);

} // namespace AccountSheetParts
