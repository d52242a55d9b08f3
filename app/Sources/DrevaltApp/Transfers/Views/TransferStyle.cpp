/*
 * Supplies fonts, state colours, labels and buttons built the same way wherever they are used. The
 * functions keep no state: each call reads the application font, or the font, palette or accent of
 * the widget passed in. The two button builders give the new button that widget as parent and turn
 * off its auto-default behaviour, and the caller adds the layout and the click handler.
 */
#include "Transfers/Views/TransferStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace TransferStyle
{

QFont headline(const QWidget *widget)
{
    return InspectorPalette::font(widget, 1, QFont::DemiBold);
}

QFont caption(const QWidget *widget)
{
    return InspectorPalette::font(widget, -2);
}

QFont callout(const QWidget *widget)
{
    return InspectorPalette::font(widget, -1);
}

QFont sized(qreal points, QFont::Weight weight)
{
    // The sizes are those of a 1x display, one point a pixel.
    QFont font = QApplication::font();
    // A pixel size is an integer, so fractions are rounded: 12.5 becomes 13. Once it is set,
    // pointSizeF() of the font returns -1.
    font.setPixelSize(qRound(points));
    font.setWeight(weight);
    return font;
}

QFont monospaced(qreal points)
{
    QFont font = monospacedFont();
    font.setPixelSize(qRound(points));
    return font;
}

// The switch has no default, which lets the compiler warn when a new state lacks a case. The grey
// after it covers a value outside the enum.
QColor stateColour(JobState state, const QWidget *widget)
{
    switch (state) {
    case JobState::Queued:
        return InspectorPalette::blue();
    case JobState::Preparing:
    case JobState::Running:
        return InspectorPalette::accent(widget);
    case JobState::Paused:
        return InspectorPalette::orange();
    case JobState::Completed:
        return InspectorPalette::green();
    case JobState::Failed:
        return InspectorPalette::red();
    case JobState::Canceled:
        return InspectorPalette::secondary(widget);
    case JobState::WaitingForDrive:
        return InspectorPalette::grey();
    }
    return InspectorPalette::grey();
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, as a label's default format guesses and would render a name such as
    // "<b>x</b>" as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QPushButton *symbolButton(const QString &title, const QString &symbol, QWidget *parent, bool small)
{
    auto *button = new QPushButton(title, parent);
    button->setIcon(SymbolImage::icon(symbol, parent->palette().color(QPalette::ButtonText)));
    // Inside a dialog a push button is auto-default, so Enter could press it while another field
    // is being edited.
    button->setAutoDefault(false);
    if (small) {
        button->setFont(caption(parent));
        button->setIconSize(QSize(12, 12));
    }
    return button;
}

QPushButton *prominentButton(const QString &title, QWidget *parent, const QString &symbol)
{
    auto *button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    const QColor c = InspectorPalette::accent(parent);
    if (!symbol.isEmpty()) {
        // White disc, accent glyph: the filled symbol reads on the accent fill.
        button->setIcon(QIcon(PaintedPixmap::draw(QSize(32, 32), 1.0, [&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            SymbolImage::paint(painter, symbol, QRectF(0, 0, 32, 32), c, Qt::white);
        })));
    }
    // A style sheet background replaces the native drawing, so the disabled look needs its own
    // rule: the same accent faded by 0.35.
    button->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                          " padding: 5px 14px; }"
                          " QPushButton:disabled { background: %2; color: rgba(255, 255, 255, 0.8); }"_s.arg(
                              c.name(), InspectorPalette::css(InspectorPalette::faded(c, 0.35))));
    return button;
}

} // namespace TransferStyle
