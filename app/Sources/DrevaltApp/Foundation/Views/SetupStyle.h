#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The text styles and colours the setup windows share, sized as the desktop's body text is.
namespace SetupStyle
{

enum class TextStyle {
    LargeTitle, // 26
    Title2, // 17
    Headline, // 13, semibold
    Body, // 13
    Callout, // 12
    Caption, // 10
    Caption2, // 10, the smallest
};

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QColor accent();
QColor secondaryText();
QColor orange();
QColor red();
QColor green();

// A plain-text label in the style, wrapping onto more lines when `wraps`.
QLabel *label(const QString &text, TextStyle style, QWidget *parent, bool wraps = false);
QLabel *label(const QString &text, TextStyle style, QFont::Weight weight, QWidget *parent);
// A label in `secondaryText()`.
QLabel *secondaryLabel(const QString &text, TextStyle style, QWidget *parent, bool wraps = false);
// A symbol drawn in one colour at `side` pixels, as a label.
QLabel *symbol(const QString &name, int side, const QColor &tint, QWidget *parent);
// The window's default button, filled with the accent colour (paler while disabled).
QPushButton *prominentButton(const QString &text, QWidget *parent);
// A wizard page's column: padded 28, items 18 apart, anchored at the top left.
QVBoxLayout *pageColumn(QWidget *page);
// A one-pixel separator line across (horizontal) or up and down.
QWidget *divider(Qt::Orientation orientation, QWidget *parent);

// A wizard window's frame: its fixed size and own background, the header over a divider, the
// page area, a divider and the footer. Returns the page area's layout.
QVBoxLayout *wizardFrame(QWidget *window, int width, int height, QWidget *header, QWidget *footer);

// A wizard window's header: its symbol, the title (headline) over a caption, and one 8-point
// dot per step ("dot.<n>"), at the right.
struct WizardHeader {
    QWidget *widget = nullptr;
    QLabel *caption = nullptr;
    QList<QWidget *> dots;
};
WizardHeader wizardHeader(const QString &symbolName, int symbolSide, const QColor &tint, const QString &title,
    int steps, QWidget *parent);
// Dots up to and including `current` in `reached`, the rest in `rest`; each "reached" property set.
void markDots(const QList<QWidget *> &dots, int current, const QColor &reached, const QColor &rest);

} // namespace SetupStyle
