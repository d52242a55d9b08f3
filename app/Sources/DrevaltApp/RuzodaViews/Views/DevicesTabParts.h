#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLayout;
class QWidget;

// The text styles, colours and small widgets the Devices tab's parts and the device details share.
namespace DevicesTabParts
{

enum class TextStyle { Headline, Callout, CalloutMedium, Caption, CaptionMedium, Caption2, Small9, Title3Mono, Title2Mono, CalloutMono };
enum class Colour { Primary, Secondary, Green, Red, Orange, Accent };

QFont textFont(const QWidget &widget, TextStyle style);
QColor colour(const QWidget &widget, Colour colour);
// A plain-text, word-wrapped label in that style and colour.
QLabel *partLabel(QWidget *parent, const QString &text, TextStyle style, Colour tone = Colour::Primary);
// A one-line plain-text label cut at its width ("fullText" keeps the whole text).
QLabel *elidedLabel(QWidget *parent, const QString &text, TextStyle style, Colour tone, Qt::TextElideMode mode = Qt::ElideRight);
// A symbol in the accent colour, then a headline.
QHBoxLayout *headerRow(QWidget *parent, const QString &symbol, const QString &title);
// A label showing a symbol before its text, both in the tone; the text stays plain.
void setSymbolText(QLabel *label, const QString &symbol, const QString &text, Colour tone);
// A filled circle `diameter` points across; "tint" holds its colour.
class FilledCircle final : public QWidget
{
public:
    FilledCircle(QColor colour, int diameter, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

// Removes and deletes every item of the layout, nested layouts included.
void clearLayout(QLayout *layout);
// Shows the widgets just added to the layout and places them now: Qt does both only on a later
// pass of the event loop, and a click in between lands on the empty space where the old ones were.
void showAddedNow(QLayout &layout);
// A button among the layout's widgets is held down. Drawing them afresh then takes the press
// away from it, and the release reaches a new button that never saw it: the click is lost.
bool buttonHeld(const QLayout &layout);
// How soon a redraw a held-down button put off is tried again.
inline constexpr int kHeldRedrawMs = 50;

} // namespace DevicesTabParts
