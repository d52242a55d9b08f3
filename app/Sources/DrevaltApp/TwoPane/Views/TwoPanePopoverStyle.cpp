/*
 * Builds the pieces the window's popovers are put together from, as free functions that create a
 * widget or layout, style it and hand it back, keeping no state between calls. New widgets get the
 * caller's parent, which then owns them, and theme-dependent colours are worked out at the moment
 * of the call. The one piece with behaviour of its own is a label that cuts its text again on each
 * resize; callers see it as a plain QLabel.
 */
#include "TwoPane/Views/TwoPanePopoverStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Keeps its whole text and shows as much of it as fits, the middle left out.
class ElidedLabel final : public QLabel
{
public:
    ElidedLabel(const QString &text, QWidget *parent)
        : QLabel(parent)
        , m_text(text)
    {
        // Left to itself, QLabel would guess the format and render a name that looks like HTML as
        // rich text.
        setTextFormat(Qt::PlainText);
        setProperty("fullText", text);
        // Names come from disks and remotes: markup in them is shown, never followed.
        setToolTip(u"<p style='white-space:pre'>"_s + text.toHtmlEscaped() + u"</p>"_s);
        setMinimumWidth(40);
        // Ignored keeps the text's width out of the layout's sums, so a long name can't widen the
        // popover and the label takes whatever width is left, down to the minimum above.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    // Cuts from m_text, not from text(), which may already be shortened. A 300-pixel name in a
    // 200-pixel label loses its middle; when the label grows to 320 pixels the whole name returns.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_text, Qt::ElideMiddle, event->size().width()));
    }

private:
    QString m_text;
};

} // namespace

namespace TwoPanePopoverStyle
{

QColor tint(TwoPaneWindowModel::ToastColor color, const QWidget *widget)
{
    using Color = TwoPaneWindowModel::ToastColor;
    switch (color) {
    case Color::Green:
        return InspectorPalette::green();
    case Color::Orange:
        return InspectorPalette::orange();
    case Color::Red:
        return InspectorPalette::red();
    case Color::Blue:
        return InspectorPalette::blue();
    case Color::Accent:
        return InspectorPalette::accent(widget);
    case Color::Secondary:
        // Leaves the switch for the return below. With no default case, compilers can warn when a
        // new colour isn't handled.
        break;
    }
    return InspectorPalette::secondary(widget);
}

QColor tint(TwoPaneWindowModel::PairTint tint, const QWidget *widget)
{
    using Tint = TwoPaneWindowModel::PairTint;
    switch (tint) {
    case Tint::Green:
        return InspectorPalette::green();
    case Tint::Red:
        return InspectorPalette::red();
    case Tint::Indigo:
        return QColor(0x58, 0x56, 0xd6);
    case Tint::Purple:
        return QColor(0xaf, 0x52, 0xde);
    case Tint::Accent:
        break;
    }
    return InspectorPalette::accent(widget);
}

QPushButton *smallButton(const QString &title, const QString &symbol, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    if (!symbol.isEmpty())
        button->setIcon(SymbolImage::icon(symbol, InspectorPalette::secondary(parent)));
    button->setFont(InspectorPalette::font(parent, -2));
    return button;
}

QLabel *elidedLine(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new ElidedLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget *emptyState(const QString &symbol, const QString &title, const QString &note, QWidget *parent)
{
    const QColor secondary = InspectorPalette::secondary(parent);
    auto *empty = new QWidget(parent);
    auto *column = new QVBoxLayout(empty);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(
        InspectorPalette::symbolLabel(symbol, 28, InspectorPalette::faded(secondary, 0.6), empty), 0, Qt::AlignHCenter);
    column->addWidget(DrivesStyle::text(title, InspectorPalette::font(parent, -1), secondary, empty), 0, Qt::AlignHCenter);
    QLabel *hint = DrivesStyle::text(note, InspectorPalette::font(parent, -2), secondary, empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setContentsMargins(24, 0, 24, 0);
    // Added without an alignment so that it fills the column's width, which word wrap needs; the
    // label centres its own text.
    column->addWidget(hint);
    column->addStretch(1);
    return empty;
}

// The labels belong to parent at once, but the layout has no owner until the caller adds it to a
// layout of that same widget. The parent must not be null, as its palette is read here.
QHBoxLayout *headerRow(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 6);
    header->addWidget(InspectorPalette::symbolLabel(symbol, 16, InspectorPalette::accent(parent), parent));
    header->addWidget(DrivesStyle::text(title, InspectorPalette::font(parent, 0, QFont::DemiBold),
        parent->palette().color(QPalette::WindowText), parent));
    return header;
}

bool isDoneKey(const QKeyEvent *event)
{
    // Qt reports the main key as Return and the keypad's as Enter. Modifiers aren't checked, so
    // Shift+Return counts too.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace TwoPanePopoverStyle
