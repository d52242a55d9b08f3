/*
 * Supplies the fonts, colours and small labels the device views are drawn with, and the helpers
 * for layouts that are emptied and filled again. The label builders take font and colour from the
 * parent widget through textFont and colour, and applyTone puts the colour into the label's
 * palette. The layout helpers walk nested layouts recursively and are meant to be used in order:
 * buttonHeld before anything is removed, clearLayout to empty, showAddedNow once the new widgets
 * are in.
 */
#include "RuzodaViews/Views/DevicesTabParts.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>

#include "Charts/Views/ChartsPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace DevicesTabParts
{

namespace
{

// Re-elides its text on every resize.
class PartElidedLabel final : public QLabel
{
public:
    PartElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
        : QLabel(parent)
        , m_full(text)
        , m_mode(mode)
    {
        setTextFormat(Qt::PlainText);
        setProperty("fullText", text);
        // With the width ignored, the layout may make the label narrower than its text. Otherwise
        // a long text would hold the row wide and nothing would need cutting.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(24);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cut from m_full, not from text(): that may be cut already, and a label growing wider
        // could not get the lost characters back.
        setText(fontMetrics().elidedText(m_full, m_mode, width()));
    }

private:
    QString m_full;
    Qt::TextElideMode m_mode;
};

// Changes only WindowText, the role a QLabel draws plain text with. The "tint" property repeats
// the colour so it can be read without the palette.
void applyTone(QLabel *label, const QColor &tone)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, tone);
    label->setPalette(p);
    label->setProperty("tint", tone);
}

} // namespace

// The monospaced styles start from monospacedFont() and ignore the widget; the others derive from
// it.
QFont textFont(const QWidget &widget, TextStyle style)
{
    switch (style) {
    case TextStyle::Headline:
        return ChartsPalette::font(widget, 13, QFont::DemiBold);
    case TextStyle::Callout:
        return ChartsPalette::font(widget, 12);
    case TextStyle::CalloutMedium:
        return ChartsPalette::font(widget, 12, QFont::Medium);
    case TextStyle::Caption:
        return ChartsPalette::font(widget, 10);
    case TextStyle::CaptionMedium:
        return ChartsPalette::font(widget, 10, QFont::Medium);
    case TextStyle::Caption2:
        return ChartsPalette::font(widget, 10);
    case TextStyle::Small9:
        return ChartsPalette::font(widget, 9);
    case TextStyle::Title3Mono:
    case TextStyle::Title2Mono:
    case TextStyle::CalloutMono: {
        QFont mono = monospacedFont();
        // The three monospaced styles share this branch, so the size is chosen here: CalloutMono
        // fails both tests and gets 12 pixels.
        mono.setPixelSize(style == TextStyle::Title2Mono ? 17 : style == TextStyle::Title3Mono ? 15 : 12);
        mono.setWeight(QFont::DemiBold);
        return mono;
    }
    }
    return widget.font();
}

// Green, red and orange are fixed (green is about 51, 199, 89 out of 255); the other tones are
// asked of the palette for this widget.
QColor colour(const QWidget &widget, Colour tone)
{
    switch (tone) {
    case Colour::Primary:
        return ChartsPalette::primary(widget);
    case Colour::Secondary:
        return ChartsPalette::secondary(widget);
    case Colour::Green:
        return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    case Colour::Red:
        return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
    case Colour::Orange:
        return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
    case Colour::Accent:
        return ChartsPalette::accent(widget);
    }
    return ChartsPalette::primary(widget);
}

QLabel *partLabel(QWidget *parent, const QString &text, TextStyle style, Colour tone)
{
    auto *label = new QLabel(parent);
    // Qt would otherwise guess the format, and a device name or error that looks like markup would
    // be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textFont(*parent, style));
    applyTone(label, colour(*parent, tone));
    label->setText(text);
    return label;
}

QLabel *elidedLabel(QWidget *parent, const QString &text, TextStyle style, Colour tone, Qt::TextElideMode mode)
{
    auto *label = new PartElidedLabel(text, mode, parent);
    label->setFont(textFont(*parent, style));
    applyTone(label, colour(*parent, tone));
    return label;
}

// The row comes back without a parent layout, so the caller must add it to one. Its labels already
// belong to `parent`.
QHBoxLayout *headerRow(QWidget *parent, const QString &symbol, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *icon = new QLabel(parent);
    icon->setPixmap(SymbolImage::pixmap(symbol, QSize(16, 16), colour(*parent, Colour::Accent), parent->devicePixelRatioF()));
    row->addWidget(icon);
    auto *headline = partLabel(parent, title, TextStyle::Headline);
    headline->setWordWrap(false);
    row->addWidget(headline);
    row->addStretch(1);
    return row;
}

// May be called again on the same label: the icon is found by its object name among the direct
// children and reused, so symbols don't pile up.
void setSymbolText(QLabel *label, const QString &symbol, const QString &text, Colour tone)
{
    // The text is kept plain: the symbol goes on a child label in front of it.
    auto *icon = label->findChild<QLabel *>(u"Symbol"_s, Qt::FindDirectChildrenOnly);
    const QColor tint = colour(*label, tone);
    if (!icon) {
        icon = new QLabel(label);
        icon->setObjectName(u"Symbol"_s);
        icon->setProperty("symbol", symbol);
    }
    const int size = label->fontMetrics().height();
    icon->setPixmap(SymbolImage::pixmap(symbol, QSize(size, size), tint, label->devicePixelRatioF()));
    icon->setGeometry(0, 0, size, size);
    // Keeps the text clear of the icon, which lies over the label outside any layout. With a font
    // 13 pixels high the icon is 13 wide and the text starts at 17.
    label->setIndent(size + 4);
    label->setText(text);
}

FilledCircle::FilledCircle(QColor colour, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedSize(diameter, diameter);
    setProperty("tint", colour);
}

void FilledCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(QRectF(rect()));
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tab at once (a control of it may still be running its handler).
            w->hide();
            // Once it has no parent, the widget isn't deleted along with the tab, so deleteLater
            // is what frees it.
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        // takeAt handed the item over to us. For a nested layout the item is that layout itself,
        // so this deletes it after its own items are gone.
        delete item;
    }
}

void showAddedNow(QLayout &layout)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (QWidget *w = item->widget()) {
            // As the layout's own deferred show: a widget hidden on purpose stays hidden.
            if (!(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                w->show();
        } else if (QLayout *inner = item->layout()) {
            showAddedNow(*inner);
        }
    }
    // Comes after the shows because a layout gives no room to hidden widgets.
    layout.activate();
}

bool buttonHeld(const QLayout &layout)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (QWidget *w = item->widget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->isDown())
                return true;
            // findChildren searches every level below the widget but not the widget itself, hence
            // the separate test above. This finds the buttons inside a group box.
            const auto buttons = w->findChildren<QAbstractButton *>();
            if (std::any_of(buttons.cbegin(), buttons.cend(), [](const QAbstractButton *b) { return b->isDown(); }))
                return true;
        } else if (const QLayout *inner = item->layout(); inner && buttonHeld(*inner)) {
            return true;
        }
    }
    return false;
}

} // namespace DevicesTabParts
