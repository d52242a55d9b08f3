/*
 * Builds the name-and-value rows and the tinted notice boxes of a confirmation sheet. Fonts and
 * secondary colours are taken from the parent passed in, which also owns the new widgets. A value
 * row goes straight into the caller's grid, while a notice is returned for the caller to place.
 */
#include "Inspector/Views/ConfirmSheetParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"

using namespace Qt::StringLiterals;

namespace ConfirmSheetParts
{

QLabel *addValueRow(QGridLayout *grid, int row, const QString &name, const QString &value, bool mono, QWidget *parent)
{
    auto *label = new QLabel(name, parent);
    label->setFont(InspectorPalette::font(parent, -2, QFont::Medium));
    label->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(parent)));
    // A fixed width ends the names at the same edge even in separate grids.
    label->setFixedWidth(60);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *text = new QLabel(value, parent);
    // Values are shown literally, so a path with angle brackets is not taken for markup.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    if (mono) {
        QFont font = monospacedFont();
        font.setPointSizeF(parent->font().pointSizeF() - 2);
        text->setFont(font);
    } else {
        text->setFont(InspectorPalette::font(parent, -1));
    }
    grid->addWidget(label, row, 0);
    grid->addWidget(text, row, 1);
    return text;
}

QWidget *notice(
    const QString &symbol, const QColor &tint, const QString &title, const QString &detail, QWidget *parent, QLabel **titleLabel)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"sheetNotice"_s);
    box->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the background off the labels inside the box.
    box->setStyleSheet(u"#sheetNotice { background: "_s + InspectorPalette::css(InspectorPalette::faded(tint, 0.08))
        + u"; border-radius: 6px; }"_s);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(InspectorPalette::symbolLabel(symbol, 16, tint, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = new QLabel(title, box);
    titleText->setTextFormat(Qt::PlainText);
    titleText->setFont(InspectorPalette::font(parent, -1, QFont::Medium));
    auto *detailText = new QLabel(detail, box);
    detailText->setTextFormat(Qt::PlainText);
    detailText->setWordWrap(true);
    detailText->setFont(InspectorPalette::font(parent, -2));
    detailText->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(parent)));
    texts->addWidget(titleText);
    texts->addWidget(detailText);
    // The texts take the spare width, so the symbol keeps its size and the detail wraps as late as
    // it can.
    row->addLayout(texts, 1);
    // Handed out only when asked for; the label belongs to the box, so the pointer is good only
    // while the box lives.
    if (titleLabel)
        *titleLabel = titleText;
    return box;
}

} // namespace ConfirmSheetParts
