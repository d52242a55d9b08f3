/*
 * Builds a caption and a row of round choice buttons, and works out which one matches the label
 * passed in. Each button paints its own swatch and hands its choice to the callback when clicked.
 * The row remembers the matching button and its colour and paints the ring itself, since a child
 * cannot draw outside its own rectangle. Nothing here changes after construction, so a new current
 * label needs a new popover.
 */
#include "JunkWindow/Views/ColorPickerPopover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "JunkWindow/Views/JunkCardContent.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// One choice: a 20-point swatch (or the "No colour" mark) with room for the 26-point ring.
class ColourChoiceButton final : public QAbstractButton
{
public:
    ColourChoiceButton(std::optional<JunkColor> colour, bool ringed, QWidget *parent)
        : QAbstractButton(parent)
        , m_colour(colour)
        , m_ringed(ringed)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(ColorPickerPopover::kSwatch, ColorPickerPopover::kSwatch);
        // ringed() finds the current choice through this property; without it the lookup would
        // return null.
        setProperty("ringed", ringed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, ColorPickerPopover::kSwatch, ColorPickerPopover::kSwatch);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        if (m_colour) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(JunkColorPalette::color(*m_colour));
            painter.drawEllipse(box);
        } else {
            QColor outline = secondary;
            outline.setAlphaF(0.5);
            painter.setPen(QPen(outline, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The 1.5-point pen is centred on the path, so an inset of half its width, 0.75, keeps
            // the whole stroke inside the 20-point box.
            painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
            SymbolImage::paint(painter, u"slash.circle"_s, box.adjusted(4, 4, -4, -4), secondary, Qt::white);
        }
    }

private:
    std::optional<JunkColor> m_colour;
    bool m_ringed;
};

// The ring sits 3 points outside the button, so the row draws it over its children.
class ColourChoiceRow final : public QWidget
{
public:
    using QWidget::QWidget;
    QAbstractButton *ringed = nullptr;
    QColor ringColour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!ringed)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ringColour, 2));
        // Geometry is already in the row's coordinates. The path lies 2 points out and the pen
        // adds 1 on either side, so a 20-point button gets a ring 26 points across with a 1-point
        // gap.
        painter.drawEllipse(QRectF(ringed->geometry()).adjusted(-2, -2, 2, 2));
    }
};

} // namespace

ColorPickerPopover::ColorPickerPopover(
    std::optional<JunkColor> current, std::function<void(std::optional<JunkColor>)> onPick, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"colorPickerPopover"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    column->addWidget(JunkCardContent::textLabel(
        u"Colour label"_s, JunkCardContent::font(JunkCardContent::TextStyle::Caption, true), secondary, this));
    auto *rowWidget = new ColourChoiceRow(this);
    auto *row = new QHBoxLayout(rowWidget);
    // Room for the ring outside the first and last buttons; the popover stays 240 wide.
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(8);
    QList<std::optional<JunkColor>> choices { std::nullopt };
    for (JunkColor colour : allJunkColors())
        choices.append(colour);
    for (const std::optional<JunkColor> &choice : choices) {
        // Two empty optionals compare equal, so a scrap without a label rings "No colour".
        const bool ringed = choice == current;
        auto *button = new ColourChoiceButton(choice, ringed, rowWidget);
        // Capitalises the first letter of the raw value: "red" would show as "Red".
        button->setToolTip(choice ? rawValueOf(*choice).left(1).toUpper() + rawValueOf(*choice).mid(1) : u"No colour"_s);
        // The callback is captured by value because the constructor's parameter is gone by the
        // time of a click.
        connect(button, &QAbstractButton::clicked, this, [onPick, choice] {
            if (onPick)
                onPick(choice);
        });
        row->addWidget(button);
        m_buttons.append(button);
        if (ringed) {
            rowWidget->ringed = button;
            rowWidget->ringColour = choice ? JunkColorPalette::color(*choice) : secondary;
        }
    }
    column->addWidget(rowWidget);
    setFixedWidth(kWidth);
}

QList<QAbstractButton *> ColorPickerPopover::buttons() const
{
    return m_buttons;
}

// Null when no button carries the mark, so callers must check.
QAbstractButton *ColorPickerPopover::ringed() const
{
    for (QAbstractButton *button : m_buttons) {
        if (button->property("ringed").toBool())
            return button;
    }
    return nullptr;
}
