/*
 * Supplies the fonts, colours and small widgets that the restore-points views are put together
 * from. Text sizes, primary() and secondary() start from a given widget, while the named colours
 * are constants. The label, symbol and box helpers return widgets owned by the parent passed in,
 * ready to be placed in a layout.
 */
#include "RestorePoints/Views/RestorePointsStyle.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace RestorePointsStyle
{

// Normal is the default weight and counts as "not specified" for the two heading styles: Headline
// with Normal becomes DemiBold, while Headline with Bold stays Bold. A heading therefore can't be
// had in normal weight through this function.
QFont font(const QWidget *widget, TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::Title2:
        return InspectorPalette::font(widget, 4, weight == QFont::Normal ? QFont::Bold : weight);
    case TextStyle::Headline:
        return InspectorPalette::font(widget, 0, weight == QFont::Normal ? QFont::DemiBold : weight);
    case TextStyle::Body:
        return InspectorPalette::font(widget, 0, weight);
    case TextStyle::Callout:
        return InspectorPalette::font(widget, -0.5, weight);
    case TextStyle::Caption:
        return InspectorPalette::font(widget, -1.5, weight);
    case TextStyle::Caption2:
        return InspectorPalette::font(widget, -2, weight);
    }
    // Reached only for a value outside the enumerators.
    return widget->font();
}

QColor primary(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

QColor secondary(const QWidget *widget)
{
    return InspectorPalette::secondary(widget);
}

// This and the three colours below are fixed, so they don't follow a change of palette.
QColor indigo()
{
    return QColor(88, 86, 214);
}

QColor green()
{
    return QColor(40, 167, 69);
}

QColor orange()
{
    return QColor(230, 126, 0);
}

QColor red()
{
    return QColor(215, 45, 40);
}

QColor badgeColour(TimeMachineWindowState::BadgeColour colour, const QWidget *widget)
{
    switch (colour) {
    case TimeMachineWindowState::BadgeColour::Secondary:
        return secondary(widget);
    case TimeMachineWindowState::BadgeColour::Green:
        return green();
    case TimeMachineWindowState::BadgeColour::Orange:
        return orange();
    case TimeMachineWindowState::BadgeColour::Red:
        return red();
    }
    // A value outside the enumerators gets the neutral colour.
    return secondary(widget);
}

QLabel *label(
    const QString &text, TextStyle style, const QColor &colour, QWidget *parent, bool wraps, QFont::Weight weight)
{
    auto *label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a path or message that looks like markup would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(parent, style, weight));
    QPalette palette = label->palette();
    // QLabel draws its text in the WindowText role, the same one primary() reads.
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(wraps);
    return label;
}

QLabel *symbol(const QString &name, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The parent must not be null: its pixel ratio is passed on for the pixmap. The pixmap is made
    // once, for the ratio at this moment.
    label->setPixmap(SymbolImage::pixmap(name, QSize(side, side), tint, parent->devicePixelRatioF()));
    label->setFixedSize(side, side);
    label->setProperty("symbol", name);
    return label;
}

QFrame *box(const QString &name, const QColor &fill, int spacing, int padding, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule would
    // also fill and round the labels inside the box.
    frame->setStyleSheet(
        u"QFrame#"_s + name + u" { background: "_s + InspectorPalette::css(fill) + u"; border-radius: 6px; }"_s);
    auto *column = new QVBoxLayout(frame);
    column->setSpacing(spacing);
    column->setContentsMargins(padding, padding, padding, padding);
    return frame;
}

QString fittedPath(const QString &path, const QFont &font, int width)
{
    return QFontMetrics(font).elidedText(path, Qt::ElideMiddle, width);
}

void markDestructive(QPushButton *button)
{
    QPalette palette = button->palette();
    // The Disabled group is left out, so a disabled button keeps its usual greyed text.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        palette.setColor(group, QPalette::ButtonText, red());
    button->setPalette(palette);
}

QFrame *divider(QWidget *parent)
{
    return InspectorPalette::separatorLine(parent);
}

} // namespace RestorePointsStyle
