/*
 * Shows a symbol with a text in one colour, and hides itself while there is no text to show.
 * setNote makes every change after construction, and the getters report what it last set.
 */
#include "Preferences/Views/StatusNote.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

namespace
{
constexpr int kNoteSymbolSide = 12;
}

StatusNote::StatusNote(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(kNoteSymbolSide, kNoteSymbolSide);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_text = SetupStyle::label(QString(), SetupStyle::TextStyle::Caption, this, true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    setVisible(false);
}

void StatusNote::setNote(const std::optional<QString> &text, const QString &symbol, const QColor &colour)
{
    // The name also records whether a note is set: text() goes by it, so a note given an empty
    // symbol name would show its text but report none.
    m_symbolName = text ? symbol : QString();
    m_text->setText(text.value_or(QString()));
    if (text) {
        m_symbol->setPixmap(
            SymbolImage::pixmap(symbol, QSize(kNoteSymbolSide, kNoteSymbolSide), colour, devicePixelRatioF()));
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::WindowText, colour);
        m_text->setPalette(palette);
    }
    // Goes by whether a text is set, so an empty but set one still shows the note.
    setVisible(text.has_value());
}

QString StatusNote::text() const
{
    return m_symbolName.isEmpty() ? QString() : m_text->text();
}

QString StatusNote::symbol() const
{
    return m_symbolName;
}
