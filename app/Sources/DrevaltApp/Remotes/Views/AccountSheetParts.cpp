/*
 * Supplies the fonts, labels, header row, title row and scrolling text box that the account sheets
 * assemble their screens from. Nothing is kept between calls: colours and fonts are read from the
 * widget passed in, at the time of the call. Labels go through text(), which sets the object name,
 * plain-text format and wrapping, and markdown() then changes the format alone. The object names
 * matter, because callers find parts again by them.
 */
#include "Remotes/Views/AccountSheetParts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Remotes/Views/MacTrafficLightCloseButton.h"

using namespace Qt::StringLiterals;

namespace AccountSheetParts
{

QFont headline(const QWidget *widget)
{
    return InspectorPalette::font(widget, 0, QFont::DemiBold);
}

QFont callout(const QWidget *widget)
{
    return InspectorPalette::font(widget, -1);
}

QFont caption(const QWidget *widget)
{
    return InspectorPalette::font(widget, -3);
}

QFont subheadline(const QWidget *widget)
{
    return InspectorPalette::font(widget, -2, QFont::DemiBold);
}

QFont mono(qreal pointSize, QFont::Weight weight)
{
    // `pointSize` is absolute and must be above zero, unlike the styles above, which are sized
    // from a widget.
    QFont face = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    face.setPointSizeF(pointSize);
    face.setWeight(weight);
    return face;
}

QLabel *text(const QString &name, const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
    bool wrap)
{
    QLabel *label = DrivesStyle::text(text, font, colour, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QLabel *markdown(const QString &name, const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    // Qualified because the parameter `text` hides the function of that name.
    QLabel *label = AccountSheetParts::text(name, text, font, colour, parent);
    label->setTextFormat(Qt::MarkdownText);
    return label;
}

// `parent` must not be null, since its palette is read for the title colour.
QWidget *header(const std::function<void()> &close, const QString &symbol, const QString &title,
    const QString &subtitle, int spacing, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(u"sheetHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(spacing);
    auto *closeButton = new MacTrafficLightCloseButton(close, header);
    closeButton->setObjectName(u"closeButton"_s);
    row->addWidget(closeButton);
    row->addWidget(
        InspectorPalette::symbolLabel(symbol, kTitleSymbolSide, InspectorPalette::accent(parent), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(text(u"sheetTitle"_s, title, headline(parent), parent->palette().color(QPalette::WindowText),
        header, false));
    titles->addWidget(
        text(u"sheetSubtitle"_s, subtitle, caption(parent), InspectorPalette::secondary(parent), header));
    row->addLayout(titles, 1);
    return header;
}

QHBoxLayout *titleRow(const QString &symbol, const QString &title, const QColor &colour, QWidget *parent)
{
    // The layout is returned without an owner; the caller has to add it to another layout, while
    // its labels already belong to `parent`.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(InspectorPalette::symbolLabel(symbol, kTitleSymbolSide, colour, parent));
    row->addWidget(text(u"screenTitle"_s, title, headline(parent), colour, parent, false));
    row->addStretch();
    return row;
}

QScrollArea *textBox(
    const QString &name, const QString &text, qreal pointSize, int maxHeight, int padding, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    // The label follows the viewport's width, so long lines wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(maxHeight);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QColor fill = parent->palette().color(QPalette::Base);
    // `name` goes into the selector, so it has to be a plain identifier without dots or spaces.
    scroll->setStyleSheet(u"QScrollArea#%1 { background: %2; border-radius: 6px; }"_s.arg(name, InspectorPalette::css(fill)));
    auto *label = new QLabel(text, scroll);
    // For example "logBox" gives "logBoxText", the name addLogBox() searches for.
    label->setObjectName(name + u"Text"_s);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(mono(pointSize));
    label->setContentsMargins(padding, padding, padding, padding);
    label->setAutoFillBackground(true);
    // A scroll area makes its widget fill its own background with the Window colour; setting that
    // role to `fill` keeps the label from painting a different shade over the box.
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, fill);
    label->setPalette(colours);
    scroll->setWidget(label);
    return scroll;
}

} // namespace AccountSheetParts
