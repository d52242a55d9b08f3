/*
 * Builds and styles widgets under the caller's parent and keeps nothing itself. toolbar leaves the
 * row open at its end for the caller's controls, and text returns an empty area ready to be
 * filled.
 */
#include "CleanupRules/Views/TextPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>

#include "CleanupRules/Views/PlainLabel.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"

using namespace Qt::StringLiterals;

namespace TextPane
{

QHBoxLayout *toolbar(QWidget *row, const QString &symbol, const QString &caption)
{
    // A plain child QWidget doesn't fill its background by default; this makes it paint the
    // palette's Window colour.
    row->setAutoFillBackground(true);
    row->setBackgroundRole(QPalette::Window);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->addWidget(InspectorPalette::symbolLabel(symbol, 16, InspectorPalette::secondary(row), row));
    QLabel *label = PlainLabel::make(caption, row->font(), row);
    label->setObjectName(u"caption"_s);
    PlainLabel::setSecondary(label);
    line->addWidget(label);
    return line;
}

QPlainTextEdit *text(QWidget *parent)
{
    auto *area = new QPlainTextEdit(parent);
    area->setReadOnly(true);
    // Keyboard selection is named as well, so text can be copied without a mouse.
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setFrameShape(QFrame::NoFrame);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font = monospacedFont();
    font.setPointSizeF(11);
    area->setFont(font);
    area->document()->setDocumentMargin(10);
    return area;
}

} // namespace TextPane
